// The frame's services to the layers below it: the run state, the naming of
// how the visit ends, the carrier check, and the ways back to the host.
#include <string>

#include "addon/frame/frame.h"
#include "addon/frame/status.h"
#include "addon/hostdata/player.h"
#include "addon/terminal/output.h"
#include "platform/platform.h"

run_state run;

void note_visit_end(visit_end how, int message) {
    const bool failure = how == visit_end::error_report || how == visit_end::fatal_error;
    if (run.end != visit_end::none && !failure) return;
    run.end = how;
    run.end_message = message;
    run.end_signal = platform_signal_name();
}

void close_connection() {
    if (!run.port_open) return;
    run.port_open = false;
    port_close();
}

void return_to_host() {
    port_set_watch(1);
    // Only a flag string that already reaches the mark has it cleared: a
    // shorter one (a record never loaded) is left as it is.
    if (records.player.flag_string.size() >= static_cast<std::size_t>(in_area_mark))
        set_flag(records.player.flag_string, in_area_mark, ' ');
    save_player();
    clock_stop();
    close_connection();
    throw visit_over{};
}

void quit_sequence() {
    print_newline();
    write_time_left();
    return_to_host();
}

bool line_dropped() { return run.port_open && port_carrier_lost(); }

void end_visit_if_line_dropped() {
    if (!line_dropped()) return;
    note_visit_end(visit_end::line_dropped);
    return_to_host();
}
