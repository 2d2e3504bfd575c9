// The error traps' handlers; only quillane_program calls them.
#pragma once

#include "platform/platform.h"

// Runs the active handler for an error that was raised; never comes back
// (ends in visit_over). An error raised while a report is made goes on to the
// handler armed by then.
[[noreturn]] void handle_run_time_error(const run_time_error& error);
