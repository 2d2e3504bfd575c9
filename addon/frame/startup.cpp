// Start-up, host configuration, greeting, daily state, main loop and the
// return to the host.
#include "addon/frame/startup.h"

#include <exception>

#include "addon/area/commands.h"
#include "addon/area/conversation.h"
#include "addon/area/locations.h"
#include "addon/frame/messages.h"
#include "addon/frame/port_config.h"
#include "addon/frame/status.h"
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

run_state run;

namespace {

const char* const crlf = "\r\n";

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

[[noreturn]] void show_usage() {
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
    set_flag(records.player.flag_string, knockout_mark, '^');
    print_message(99);
    print_newline();
    delay(2);
    quit_sequence();
}

// The start-up steps up to the greeting, in their fixed order.
void start_up(const std::string& command_line) {
    // Step 1: line break, status line off and last SGR state none are the
    // fresh state set by reset_program_state.
    // Step 2.
    if (!node_from_command_line(command_line, run.node)) show_usage();
    arm_trap(trap::general);                                 // step 3
    run.player_name = "IGM";                                 // step 4
    run.record_loaded = false;
    talk.insult_count = 0;
    clock_set_up();                                          // step 5
    host_files = read_host_config(run.node);                 // step 6
    open_communications();                                   // step 7
    read_time_left();                                        // step 8
    open_message_texts();                                    // step 9
    run.version = "1.2b";                                    // step 10
    input.chat = 0;
    run.currency = "Crazy Bucks";
    load_item_tables();                                      // step 11
    random_seed(-clock_time_of_day());                       // step 12
    clock_release();                                         // step 13
    clk.status_on = true;                                    // step 14
    clear_screen_status();
    run.location = 1;                                        // step 15
    port_set_watch(1);
    run.player_name = lookup_game_name(run.caller_name);     // step 16
    if (run.player_name.empty()) return_to_host();
    const found_player caller = load_caller_record(run.player_name);  // steps 17, 18
    if (caller.name.empty()) return_to_host();
    run.record_number = caller.record_number;
    set_flag(records.player.flag_string, in_area_mark, '+');  // step 19
    run.record_loaded = true;
    save_player();
    clear_screen_status();                                   // step 20
    if (records.skill_level < 1) records.skill_level = 1;    // step 21
    std::string sex = records.player.sex.substr(0, 1);       // step 22
    run.nurse = (sex == "M" || sex == "m") ? "Brisa" : "Fenn";
    greeting();                                              // step 23
    press_any_key();
    daily_state();                                           // step 24
}

}  // namespace

void reset_program_state() {
    if (err.message_file >= 0) file_close(err.message_file);
    run = run_state{};
    host_files = host_paths{};
    clk = clock_state{};
    err = error_state{};
    emu = emulator_state{};
    input = input_state{};
    records = records_state{};
    items = item_tables{};
    area = area_state{};
    talk = conversation_state{};
    output = output_state{};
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
    file_append(date_file, std::string(" ") + crlf);                    // 1
    text_reader dates = text_open(date_file);                            // 2
    std::string stored = text_eof(dates) ? std::string() : trim_left_blanks(text_read_line(dates));
    stored = trim_right_of(stored);
    const std::string today = clock_date();
    // The trash list is emptied before the new date goes on file: a node
    // that already finds today's date there must also find today's list,
    // not yesterday's (which would turn its player away from the dig).
    file_append(trash_file, "");                                         // 4
    if (stored != today) file_replace(trash_file, std::string(" ") + crlf);  // 5
    file_replace(date_file, today + crlf);                               // 3
    text_reader trash = text_open(trash_file);                           // 6
    bool dug = false;
    while (!text_eof(trash))
        if (numeric_value(text_read_line(trash)) == run.record_number) dug = true;
    set_flag(records.player.flag_string, trash_dug_mark, dug ? 'i' : ' ');  // 7
}

void main_loop() {
    for (;;) {
        clear_screen_status();                                   // step 1
        show_location(run.location);
        for (;;) {
            save_player();                                       // step 2
            int result = command_step(run.location);             // step 3
            if (numeric_value(records.player.hit_points) < 1)    // step 4
                death_path();
            if (result == -1) break;
            if (result == -2) continue;
            if (result == 0) {
                print_newline();
                print_message(253);
                continue;
            }
            if (result == 101) quit_sequence();
            run.location = result;
            break;
        }
    }
}

void return_to_host() {
    port_set_watch(1);
    // Only a flag string that already reaches the mark has it cleared: a
    // shorter one (a record never loaded) is left as it is.
    if (records.player.flag_string.size() >= static_cast<std::size_t>(in_area_mark))
        set_flag(records.player.flag_string, in_area_mark, ' ');
    save_player();
    clock_stop();
    if (run.port_open) {
        run.port_open = false;
        port_close();
    }
    throw visit_over{};
}

bool line_dropped() { return run.port_open && port_carrier_lost(); }

void end_visit_if_line_dropped() {
    if (line_dropped()) return_to_host();
}

void quit_sequence() {
    print_newline();
    write_time_left();
    return_to_host();
}
