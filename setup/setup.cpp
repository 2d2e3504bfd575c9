// The console side of setup: main menu, menu selector, path entry,
// confirmation and the update screens, on the local screen and keyboard.
// Colours are PC colour numbers set directly; there are no colour codes here.
#include "setup/setup.h"

#include <algorithm>

#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/text.h"

namespace {

constexpr char key_enter = 13;
constexpr char key_line_feed = 10;
constexpr char key_escape = 27;
constexpr char key_backspace = 8;
constexpr char key_delete = 127;

void put(int colour, const std::string& text) {
    screen_colour(colour, 0);
    screen_put(text);
}
void end_row() { screen_put("\r"); }
void put_row(int colour, const std::string& text) {
    put(colour, text);
    end_row();
}

// Blocks until a key arrives; the end of the process ends the program.
std::string wait_key() {
    for (;;) {
        display_refresh();
        std::string key = keyboard_read();
        if (!key.empty()) return key;
        if (platform_end_requested()) throw setup_quit{};
        platform_wait(60);
    }
}

bool is_enter(const std::string& key) {
    return key.size() == 1 && (key[0] == key_enter || key[0] == key_line_feed);
}

void wait_enter() {
    while (!is_enter(wait_key())) {
    }
}

// A line typed on the local keyboard, echoed in `colour`; Backspace takes
// back the last character, special keys are ignored, Enter ends the line.
// Every character is kept, however many: a path too long for the system is
// refused whole by the caller, never cut here. A long line runs on over the
// next rows.
std::string read_local_line(int colour) {
    std::string line;
    for (;;) {
        std::string key = wait_key();
        if (key.size() != 1) continue;
        char c = key[0];
        if (c == key_enter || c == key_line_feed) break;
        if (c == key_backspace || c == key_delete) {
            if (line.empty()) continue;
            line.pop_back();
            // Step back over a row boundary when the path ran on.
            int row = screen_row(), column = screen_column() - 1;
            if (column < 1) {
                row -= 1;
                column = 80;
            }
            screen_locate(row, column);
            put(colour, " ");
            screen_locate(row, column);
            continue;
        }
        if (static_cast<unsigned char>(c) < 32) continue;
        line += c;
        put(colour, std::string(1, c));
    }
    end_row();
    return line;
}

struct menu_row {
    int colour;
    const char* text;
};
const menu_row menu_head[] = {
    {14, "                -------------------------------------------------"},
    {15, "                                  THE QUILLANE"},
    {12, "                                  A Krazium IGM"},
    {9, ""},
    {9, "                     Sysop's setup for The Quillane area"},
    {9, "               Lists it in IGM.DAT for the host, or takes it out"},
    {14, "                -------------------------------------------------"},
    {7, ""},
    {7, ""},
};

struct menu_item {
    const char* number;
    const char* label;
};
const menu_item menu_items[] = {
    {"1)", " Install The Quillane"},
    {"2)", " Un-Install The Quillane"},
    {"3)", " Exit from Setup"},
};
// Item numbers as select_menu_item gives them; 0 is ESC.
constexpr int install_item = 1, uninstall_item = 2;
constexpr int menu_item_count = static_cast<int>(std::size(menu_items));
// The row above the first item: the head fills the rows before it.
constexpr int menu_top_row = static_cast<int>(std::size(menu_head));

const int marker_cycle[] = {14, 10, 12, 13};
constexpr double marker_step_seconds = 0.1;
constexpr int marker_column = 26;

struct header_part {
    int colour;
    const char* text;
};
const header_part header_before[] = {{15, "          -----"}, {7, "-----"}, {8, "-----"}};
const header_part header_after[] = {{8, "-----"}, {7, "-----"}, {15, "-----"}};

struct path_question {
    int colour;
    const char* lines[3];
};
const path_question host_question = {14,
                                     {"        Complete path to MASTER KRAZIUM directory.",
                                      "        The final / may be left out.",
                                      "        Example is /home/bbs/krazium/"}};
const path_question addon_question = {10,
                                      {"        Complete path to MASTER QUILLANE directory.",
                                       "        The final / may be left out.",
                                       "        Example is /usr/lib/quillane/"}};

// Tells the sysop why the path typed is not taken; the screen is asked again.
void refuse_path(const std::string& text, const std::string& reason) {
    put_row(12, "        " + text);
    if (!reason.empty()) put_row(12, "      " + reason_line(reason));
    put(12, "        Press <enter> to continue: ");
    wait_enter();
}

// The directory as it is used (see directory_as_used), or false when it
// names no directory or is longer than `longest`: then the sysop is told so
// and the path is not taken.
bool ask_path(const path_question& question, std::size_t longest, std::string& path) {
    for (const char* line : question.lines) put_row(question.colour, line);
    put(15, "        ----> ");
    path = directory_as_used(read_local_line(12));
    end_row();
    if (path.size() > longest) {
        refuse_path("That path is too long: at most " + std::to_string(longest) + " characters.", "");
        return false;
    }
    std::string reason;
    if (!names_a_directory(path, reason)) {
        refuse_path(no_such_directory, reason);
        return false;
    }
    return true;
}

void show_error(const std::string& text, const std::string& reason) {
    screen_clear();
    put(15, "  ERROR: ");
    put_row(7, text);
    if (!reason.empty()) put_row(7, reason_line(reason));
    end_row();
    put(12, "Press <enter> to continue:");
    wait_enter();
}

void end_screen() {
    screen_colour(7, 0);
    screen_clear();
    display_refresh();
}

}  // namespace

void draw_main_menu() {
    screen_colour(7, 0);
    screen_clear();
    for (const menu_row& row : menu_head) put_row(row.colour, row.text);
    for (const menu_item& item : menu_items) {
        put(15, std::string(27, ' ') + item.number);
        put_row(11, item.label);
    }
}

int select_menu_item(int item_count, int top_row) {
    int item = 1;
    std::size_t colour_index = 0;
    double last_change = clock_monotonic();
    for (;;) {
        screen_locate(top_row + item, marker_column);
        double now = clock_monotonic();
        if (now - last_change > marker_step_seconds) {
            colour_index = (colour_index + 1) % std::size(marker_cycle);
            last_change = now;
        }
        put(marker_cycle[colour_index], "$");
        display_refresh();

        std::string key = keyboard_read();
        if (key.empty()) {
            if (platform_end_requested()) return 0;
            // Wake for the next colour step or a key, whichever comes first.
            platform_wait(std::max(0.0, last_change + marker_step_seconds - now) + 0.001);
            continue;
        }
        // A special key is byte 0 and its scan code: the scan code's letter counts.
        char c = key.back();
        if (c == key_enter || c == key_line_feed || c == ' ') return item;
        if (c == key_escape) return 0;
        char letter = ascii_upper(c);
        if (letter >= 'A' && letter <= 'Z' && letter - 'A' + 1 <= item_count) return letter - 'A' + 1;
        if (c == 'H' || c == 'P') {
            screen_locate(top_row + item, marker_column);
            put(marker_cycle[colour_index], " ");
            if (c == 'H') item = item == 1 ? item_count : item - 1;
            else item = item == item_count ? 1 : item + 1;
        }
    }
}

bool ask_paths(setup_pass& pass) {
    const bool installing = pass.installing;
    for (;;) {
        screen_colour(7, 0);
        screen_clear();
        for (const header_part& part : header_before) put(part.colour, part.text);
        if (installing) put(9, "Installing Quillane IGM ");
        else put(10, "Un-Installing Quillane ");
        for (const header_part& part : header_after) put(part.colour, part.text);

        screen_locate(4, 1);
        pass.addon_directory.clear();
        if (!ask_path(host_question, longest_host_directory(), pass.host_directory)) continue;
        if (installing && !ask_path(addon_question, longest_addon_directory(), pass.addon_directory)) continue;

        end_row();
        put(12, "       Krazium: ");
        put_row(14, pass.host_directory);
        if (installing) {
            put(12, "     Quillane: ");
            put_row(14, pass.addon_directory);
            std::string warning = addon_program_warning(pass.addon_directory);
            if (!warning.empty()) put_row(13, warning);
        }
        end_row();
        put(3, installing ? "      Are these paths correct? " : "      Is this path correct? ");
        put(11, "(Y/N) ");
        put(3, "<ESC> to cancel: ");

        for (;;) {
            std::string key = wait_key();
            if (key.size() != 1) continue;
            char c = ascii_upper(key[0]);
            if (c == key_escape) throw setup_quit{};
            if (c == 'Y') return true;
            if (c == 'N') break;
        }
    }
}

void run_update(const setup_pass& pass) {
    const bool installing = pass.installing;
    end_row();
    list_result result = update_igm_list(installing, pass.host_directory, pass.addon_directory);
    if (outcome_is_error(result)) {
        show_error(error_message(result), result.reason);
        return;
    }
    end_row();
    for (const setup_line& line : pass_messages(installing, result)) put_row(line.colour, line.text);
    std::string note = record_host(pass.host_directory, installing);
    if (!note.empty()) put_row(7, note);
    end_row();
    put(12, "       Press <enter> to continue: ");
    wait_enter();
}

void run_setup_menu() {
    platform_init();
    try {
        for (;;) {
            draw_main_menu();
            int choice = select_menu_item(menu_item_count, menu_top_row);
            if (choice != install_item && choice != uninstall_item) break;
            setup_pass pass;
            pass.installing = choice == install_item;
            if (ask_paths(pass)) run_update(pass);
        }
    } catch (const setup_quit&) {
    }
    end_screen();
    platform_shutdown();
}

namespace {

const char* const usage_text =
    "usage: quillane-setup                             the menu on this console\n"
    "       quillane-setup --install HOSTDIR ADDONDIR  list The Quillane in HOSTDIR's IGM.DAT\n"
    "       quillane-setup --uninstall HOSTDIR         take it out of HOSTDIR's IGM.DAT\n"
    "       quillane-setup --uninstall-all             take it out of every host it was installed into\n"
    "       quillane-setup --help | --version\n";

std::string with_reason(const std::string& reason) {
    return reason.empty() ? "" : reason_line(reason) + "\n";
}

// "" when `directory` names a directory, else the lines that say it does not.
std::string directory_refusal(const char* label, const std::string& directory) {
    std::string reason;
    if (names_a_directory(directory, reason)) return "";
    return std::string(label) + directory + "\n  ERROR: " + no_such_directory + "\n" + with_reason(reason);
}

}  // namespace

std::string menu_needs_terminal(const std::string& why) {
    return "quillane-setup: the menu needs a terminal that can place the cursor, and " + why + ".\n"
           "Run it in one, or without the menu: quillane-setup --install HOSTDIR ADDONDIR, --uninstall HOSTDIR\n";
}

namespace {

// The update without the menu; its messages as plain lines. A directory
// that is none, or a failed update, ends with status 1 so that a script
// sees it.
int run_plain(bool installing, const std::string& host_directory, const std::string& addon_directory) {
    std::string refused = directory_refusal("  Krazium: ", host_directory);
    if (refused.empty() && installing) refused = directory_refusal("  Quillane: ", addon_directory);
    if (!refused.empty()) {
        platform_print_plain(refused);
        return 1;
    }
    std::string text;
    if (installing) {
        std::string warning = addon_program_warning(addon_directory);
        if (!warning.empty()) text += warning + "\n";
    }
    list_result result = update_igm_list(installing, host_directory, addon_directory);
    for (const setup_line& line : pass_messages(installing, result)) text += line.text + "\n";
    if (outcome_is_error(result)) {
        text += "  ERROR: " + error_message(result) + "\n" + with_reason(result.reason);
    } else {
        std::string note = record_host(host_directory, installing);
        if (!note.empty()) text += note + "\n";
    }
    platform_print_plain(text);
    return outcome_is_error(result) ? 1 : 0;
}

// Takes the add-on out of every recorded host, each named first; status 1
// when any of them failed.
int run_uninstall_all() {
    const std::vector<std::string> hosts = recorded_hosts();
    if (hosts.empty()) {
        platform_print_plain("     No host directory is recorded in " + host_record_path() + ".\n");
        return 0;
    }
    int status = 0;
    for (const std::string& host : hosts) {
        // A directory that is gone names itself in its refusal.
        std::string reason;
        if (names_a_directory(host, reason)) platform_print_plain("  Krazium: " + host + "\n");
        status = std::max(status, run_plain(false, host, ""));
    }
    return status;
}

bool any_empty(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.empty(); });
}

}  // namespace

int setup_main(const std::vector<std::string>& args) {
    if (args.empty()) {
        // Without a terminal the menu would wait for keys that never come.
        const std::string refusal = console_menu_refusal();
        if (!refusal.empty()) {
            platform_print_error(menu_needs_terminal(refusal));
            return 2;
        }
        run_setup_menu();
        return 0;
    }
    // An empty directory (an unset variable in a script) is a usage error,
    // never the current directory.
    if (args[0] == "--install" && args.size() == 3 && !any_empty(args))
        return run_plain(true, directory_as_used(args[1]), directory_as_used(args[2]));
    if (args[0] == "--uninstall" && args.size() == 2 && !any_empty(args))
        return run_plain(false, directory_as_used(args[1]), "");
    if (args[0] == "--uninstall-all" && args.size() == 1) return run_uninstall_all();
    if (args[0] == "--help" && args.size() == 1) {
        platform_print_plain(usage_text);
        return 0;
    }
    if (args[0] == "--version" && args.size() == 1) {
        platform_print_plain(std::string("quillane-setup ") + QUILLANE_VERSION + "\n");
        return 0;
    }
    platform_print_plain(usage_text);
    return 2;
}
