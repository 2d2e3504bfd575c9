// The error traps' handlers: what the sysop is told and how the visit ends
// when a run-time error reaches quillane_program.
//
// One handler is armed at a time (arm_trap). A run-time error is handed to
// it; the handler reports on the local screen for the sysop (and to the
// sysop's log) and ends the visit. An error raised while a handler reports
// goes on to the handler armed by then.
#include "addon/frame/traps.h"

#include <exception>
#include <string>

#include "addon/frame/frame.h"
#include "addon/frame/messages.h"
#include "addon/frame/status.h"
#include "addon/terminal/output.h"
#include "addon/terminal/screen_emulator.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace {

const char* const fatal_line = "Sysop: Fatal Error encountered!";

// One report line: the local screen only, in the current local colour at the
// cursor, and the sysop's log. Never sent to the caller. The current local
// colour starts as black on black and stays so until a colour code has been
// shown; a report made then (a failure at start-up) takes grey on black, or
// the sysop would be looking at an empty screen.
void report_line(const std::string& text) {
    // Plain text in the current local colour: colour codes are left out
    // rather than shown as backquotes.
    std::string shown = without_codes(text);
    if (emu.fg == emu.bg) screen_colour(7, 0);
    else screen_colour(emu.fg, emu.bg);
    screen_put(shown + "\r");
    platform_report(shown);
}

// A pause in which the sysop can read the last report. Nothing may end the
// visit in a way that saves or closes, so the clock tick is not served; a
// hang-up or a termination request only cuts the pause short.
void quiet_pause(double seconds) {
    const double until = clock_monotonic() + seconds;
    display_refresh();
    for (;;) {
        double left = until - clock_monotonic();
        if (left <= 0 || platform_end_requested() || line_dropped()) return;
        platform_wait(left);
        display_refresh();
    }
}

[[noreturn]] void fatal_stop() {
    note_visit_end(visit_end::fatal_error);
    report_line(fatal_line);
    clock_stop();
    quiet_pause(3);
    throw visit_over{};
}

[[noreturn]] void general_trap(const std::string& context) {
    arm_trap(trap::fatal);
    note_visit_end(visit_end::error_report, message::general_error);
    report_line(message_text(message::general_error));
    report_line("Possible: " + context);
    delay(2);
    return_to_host();
}

[[noreturn]] void item_table_trap(const std::string& context) {
    arm_trap(trap::general);
    note_visit_end(visit_end::error_report, message::item_table_error);
    screen_clear();
    report_line(message_text(message::item_table_error));
    report_line("Possible: " + context);
    delay(2);
    close_connection();
    throw visit_over{};
}

[[noreturn]] void name_list_trap(const std::string& context) {
    note_visit_end(visit_end::error_report, message::name_list_error);
    report_line(message_text(message::name_list_error));
    arm_trap(trap::fatal);
    report_line("Possible: " + context);
    delay(2);
    return_to_host();
}

[[noreturn]] void run_handler(trap handler, const std::string& context) {
    switch (handler) {
    case trap::general: general_trap(context);
    case trap::item_table: item_table_trap(context);
    case trap::name_list: name_list_trap(context);
    case trap::none:
    case trap::fatal: break;
    }
    fatal_stop();
}

}  // namespace

void handle_run_time_error(const run_time_error& error) {
    platform_report(error.what);
    for (;;) {
        const trap handler = err.active;
        const std::string context = err.context;
        try {
            run_handler(handler, context);
        } catch (const run_time_error& next) {
            platform_report(next.what);
        } catch (const std::exception& next) {
            platform_report(next.what());
        }
        // A handler that failed before it armed another would only fail again.
        if (err.active == handler) err.active = trap::fatal;
    }
}
