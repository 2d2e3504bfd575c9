// Message texts of the host game and the error trapping.
#pragma once

#include <string>
#include "platform/platform.h"

enum class trap { none, general, item_table, name_list, fatal };

struct error_state {
    trap active = trap::none;
    std::string context;           // what the program is doing, for the report
    int message_file = -1;         // Modulex.dat, open for the whole run
};
extern error_state err;

void arm_trap(trap handler);
void open_message_texts();         // start-up step 9
std::string message_text(int n);   // first 75 bytes of record n, right-trimmed
void print_message(int n);         // the text and a line break, to both screens

// Runs the active handler for an error that was raised; never comes back
// (ends in visit_over). An error raised while a report is made goes on to the
// handler armed by then.
[[noreturn]] void handle_run_time_error(const run_time_error& error);
