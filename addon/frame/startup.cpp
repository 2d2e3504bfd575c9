// Start-up, greeting, daily state, main loop, and the sysop's line of how
// the visit ended; the traps are armed here around the reads they cover.
#include "addon/frame/startup.h"

#include <exception>
#include <string>
#include <vector>

#include "addon/area/commands.h"
#include "addon/area/conversation.h"
#include "addon/area/locations.h"
#include "addon/frame/history.h"
#include "addon/frame/messages.h"
#include "addon/frame/port_config.h"
#include "addon/frame/status.h"
#include "addon/frame/traps.h"
#include "addon/hostdata/host_config.h"
#include "addon/hostdata/items.h"
#include "addon/hostdata/namelist.h"
#include "addon/hostdata/player.h"
#include "addon/terminal/input.h"
#include "addon/terminal/output.h"
#include "addon/terminal/screen_emulator.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/text.h"

namespace {

const char* const divider_line =
    "`8--=---=---=---=---=---=---=---=---=---=---=---=---=---=---=---=---=---=--";

// The credit after the version text is ours; the rest of the title is fixed.
const char* const greeting_narrative[] = {
    "`6  The elevator begins to slowly rise, but then suddenly lurches violently.",
    "`6  It shudders, stops dead, starts again, races upward and then crawls, over",
    "`6  and over, until the cafeteria meal you had earlier very nearly comes back",
    "`6  up.  At last the car jolts to a halt and its door rattles open.",
};

const char* const usage_lines[] = {
    "Note: You must now pass a node number to Krazium, in the",
    "      form Nx.  such as KRAZIUM N0 (for a single-node bbs) or",
    "      KRAZIUM N1, KRAZIUM N2, KRAZIUM N3, KRAZIUM N18 and",
    "      so on.  Read the .docs for info on setting this up.",
};

// The words of each way a visit ends, as the sysop's log shows them.
struct visit_end_word {
    visit_end how;
    const char* words;
};
const visit_end_word visit_end_words[] = {
    {visit_end::none, "way not named"},
    {visit_end::usage, "no node number"},
    {visit_end::driver_refused, "connection not taken"},
    {visit_end::not_in_name_list, "caller not in the name list"},
    {visit_end::no_player_record, "no player record"},
    {visit_end::left, "left"},
    {visit_end::knocked_out, "knocked out"},
    {visit_end::beaten, "beaten by Dr. Brix"},
    {visit_end::caught, "caught in the trash can"},
    {visit_end::time_up, "time up"},
    {visit_end::idle_time_out, "idle time-out"},
    {visit_end::line_dropped, "hang-up or dropped line"},
    {visit_end::signal, "signal"},
    {visit_end::console_gone, "local console hung up"},
    {visit_end::error_report, "error report"},
    {visit_end::fatal_error, "fatal error"},
};

std::string visit_end_words_of(visit_end how) {
    for (const visit_end_word& w : visit_end_words)
        if (w.how == how) return w.words;
    return "way not named";
}

[[noreturn]] void show_usage() {
    note_visit_end(visit_end::usage);
    screen_clear();
    screen_colour(15, -1);
    std::string plain;
    for (const char* line : usage_lines) {
        screen_put(std::string(line) + "\r");
        plain += std::string(line) + "\n";
    }
    screen_put("\r\r");
    platform_print_plain(plain + "\n\n");
    display_refresh();
    throw visit_over{};
}

[[noreturn]] void death_path() {
    note_visit_end(visit_end::knocked_out);
    set_flag(records.player.flag_string, knockout_mark, '^');
    print_message(message::knocked_out);
    print_newline();
    delay(2);
    quit_sequence();
}

// The directory a file name's file lies in, as the name gives it.
std::string directory_of(const std::string& name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : name.substr(0, slash + 1);
}

// What the rest of the visit still opens: the node's files in the current
// directory, the shared files of the data directory, the news file. Each
// file the visit goes on using is named too, so that one a link leads
// elsewhere (and the rule of links follows) stays where it really is.
void confine_the_visit() {
    const unsigned read_write = confine_read | confine_write;
    const std::string& data = host_files.data_dir;
    const std::vector<confine_path> allowed = {
        {".", read_write, confine_kind::tree},
        {directory_of(data + "x"), read_write, confine_kind::tree},
        {directory_of(host_files.news_path), read_write, confine_kind::tree},
        {data + "PLAYERS.DAT", read_write, confine_kind::file},
        {data + "NAMELIST.DAT", confine_read, confine_kind::file},
        {data + "Quillane.Dte", read_write, confine_kind::rewritten_file},
        {data + "Quillane.Trs", read_write, confine_kind::rewritten_file},
        {host_files.news_path, read_write, confine_kind::file},
        {time_left_file_name(), read_write, confine_kind::rewritten_file},
        {history_file_name(run.node), read_write, confine_kind::rewritten_file},
    };
    platform_confine(allowed, "the node, data and news directories");
}

// Start-up up to the greeting. Values that only start fresh (the player name
// "IGM", the chat not allowed, the record not loaded ...) are set by
// reset_program_state; what is left here is order that matters.
void start_up(const std::string& command_line) {
    // Without a node number no node file can be named: only the usage text.
    if (!node_from_command_line(command_line, run.node)) show_usage();
    run.started = clock_monotonic();
    run.started_text = history_time_text();
    // The sysop's viewers find the node by its number.
    console_serve(run.node);
    arm_trap(trap::general);
    // The clock counts from here, but held: no tick runs before the time
    // left is read, and one that falls due meanwhile is kept for later.
    clock_set_up();
    // Every data file is under the data directory named here.
    host_files = read_host_config(run.node);
    open_communications();
    read_time_left();
    // Before the item tables: their trap reports with a message text.
    open_message_texts();
    err.context = "STUFF.DAT is i/c.";
    arm_trap(trap::item_table);
    load_item_tables();
    err.context = "Unknown.";
    // Back to the trap the start-up runs under.
    arm_trap(trap::general);
    random_seed(-clock_time_of_day());
    // Released while the status line is still off, so a tick kept during the
    // reads only counts down: it can neither draw nor end the visit.
    clock_release();
    clk.status_on = true;
    clear_screen_status();
    // From the first status-line draw on, a text sent into a dropped line is
    // passed over instead of cut short; the carrier checks of the output and
    // input routines end the visit.
    port_set_watch(1);
    // Everything only the start needs is open by now: the node's files, the
    // caller's line, the local console (chosen at that first draw), the
    // console socket, the message texts, the time zone.
    confine_the_visit();
    arm_trap(trap::name_list);
    run.player_name = lookup_game_name(run.caller_name);
    arm_trap(trap::general);
    if (run.player_name.empty()) {
        note_visit_end(visit_end::not_in_name_list);
        return_to_host();
    }
    // A caller without a record leaves with nothing written: the record is
    // not loaded yet, so the return to the host saves nothing.
    const found_player caller = load_caller_record(run.player_name);
    if (caller.name.empty()) {
        note_visit_end(visit_end::no_player_record);
        return_to_host();
    }
    run.record_number = caller.record_number;
    records.at_load = records.at_save = figures_of(records.player);
    // On file at once, so the host sees the player inside the area.
    set_flag(records.player.flag_string, in_area_mark, '+');
    records.loaded = true;
    save_player();
    // Again, now with the player's name on the status line.
    clear_screen_status();
    // Raised after that first save: a stored level 0 goes back to the file
    // as "0" once, and as "1" from the next save on.
    if (records.skill_level < 1) records.skill_level = 1;
    std::string sex = records.player.sex.substr(0, 1);
    run.nurse = (sex == "M" || sex == "m") ? "Brisa" : "Fenn";
    greeting();
    press_any_key();
    // Needs the record number: it tells whether this player dug today.
    daily_state();
}

}  // namespace

void reset_program_state() {
    if (err.message_file >= 0) file_close(err.message_file);
    run = run_state{};
    host_files = host_paths{};
    clk = clock_state{};
    described = described_state{};
    err = error_state{};
    emu = emulator_state{};
    input = input_state{};
    records = records_state{};
    items = item_tables{};
    area = area_state{};
    // The viewers see where a visit starts until the first screen is shown.
    run.location_title = location_title(location::hall);
    talk = conversation_state{};
    screen_reset();
    rng = random_state{};
}

int quillane_program(const std::string& command_line) {
    reset_program_state();
    platform_init();
    try {
        try {
            start_up(command_line);
            main_loop();
        } catch (const run_time_error& error) {
            handle_run_time_error(error);
        } catch (const std::exception& error) {
            // Anything else the standard library raises is a run-time error too.
            handle_run_time_error(run_time_error{error.what()});
        }
    } catch (const visit_over&) {
    }
    // The usage message is no visit: it gets no line (nor history).
    if (run.end != visit_end::usage) {
        write_visit_history();
        platform_report(visit_end_line());
    }
    if (err.message_file >= 0) {
        file_close(err.message_file);
        err.message_file = -1;
    }
    platform_shutdown();
    return 0;
}

bool node_from_command_line(const std::string& command_line, int& node) {
    std::string text = trim_left_blanks(command_line);
    text = ascii_upper(text) + "  ";
    std::size_t at = text.find('N');
    if (at == std::string::npos) return false;
    // Only the two characters after the N count; blanks among them are ignored.
    std::string digits;
    for (char c : text.substr(at + 1, 2))
        if (c != ' ') digits += c;
    node = static_cast<int>(round_whole(numeric_value(digits)));
    return true;
}

void greeting() {
    print_coded(std::string(divider_line) + crlf);
    print_coded("`#  The Quillane `5(A Krazium IGM) `7Version " + run.version +
                " `2- kept by the Quillane staff" + crlf);
    print_coded(std::string(divider_line) + crlf);
    print_coded(std::string(crlf) + crlf + crlf);
    print_coded(std::string(divider_line) + crlf);
    for (const char* line : greeting_narrative) print_coded(std::string(line) + crlf);
    print_coded(std::string(divider_line) + crlf);
    print_coded(std::string(crlf) + crlf + crlf);
}

void daily_state() {
    const std::string date_file = host_files.data_dir + "Quillane.Dte";
    const std::string trash_file = host_files.data_dir + "Quillane.Trs";
    // A blank line appended creates a missing date file, which then reads as
    // no date at all.
    file_append(date_file, std::string(" ") + crlf);
    text_reader dates = text_open(date_file);
    std::string stored = text_eof(dates) ? std::string() : trim_left_blanks(text_read_line(dates));
    stored = trim_right_of(stored);
    const std::string today = clock_date();
    // The trash list is emptied before the new date goes on file: a node
    // that already finds today's date there must also find today's list,
    // not yesterday's (which would turn its player away from the dig).
    file_append(trash_file, "");   // creates a missing list
    if (stored != today) file_replace(trash_file, std::string(" ") + crlf);
    file_replace(date_file, today + crlf);
    text_reader trash = text_open(trash_file);
    bool dug = false;
    while (!text_eof(trash))
        if (numeric_value(text_read_line(trash)) == run.record_number) dug = true;
    set_flag(records.player.flag_string, trash_dug_mark, dug ? 'i' : ' ');
}

void main_loop() {
    location here = location::hall;
    for (;;) {
        clear_screen_status();
        here = show_location(here);
        for (;;) {
            // The record on file follows the visit command by command, so a
            // visit that is killed loses at most the command in progress.
            save_player();
            const command_result result = command_step(here);
            // Before the result is looked at: a player beaten by any command
            // goes down, even one on the way out.
            if (numeric_value(records.player.hit_points) < 1) death_path();
            switch (result.next) {
            case next_step::prompt_again:
                continue;
            case next_step::unrecognised:
                print_newline();
                print_message(message::unknown_command);
                continue;
            case next_step::leave_area:
                note_visit_end(visit_end::left);
                quit_sequence();
            case next_step::move:
                here = result.to;
                break;
            case next_step::redraw:
                break;
            }
            break;   // a new screen
        }
    }
}

std::string visit_end_line() {
    std::string way = visit_end_words_of(run.end);
    if (run.end == visit_end::error_report) way += ", message " + std::to_string(run.end_message);
    if (run.end == visit_end::signal) way += " " + run.end_signal;
    // A hang-up signal marks the line dropped: the log says which it was.
    if (run.end == visit_end::line_dropped && run.end_signal == "SIGHUP") way = "signal SIGHUP (hang-up)";
    const std::string caller = run.caller_name.empty() ? "caller unknown" : "caller " + run.caller_name;
    std::string player = trim_right_of(strip_codes(run.player_name));
    // "IGM" stands in for the name until the player is identified.
    if (player.empty() || (player == "IGM" && !records.loaded)) player = "no player";
    else player = "player " + player;
    long long minutes = 0;
    if (run.started >= 0) minutes = static_cast<long long>((clock_monotonic() - run.started) / 60.0);
    const std::string in_area = std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") + " in the area";
    return "Visit ended: " + way + " (" + caller + ", " + player + ", " + in_area + ")";
}
