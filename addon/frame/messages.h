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

// The host's message texts the add-on shows, by their record number in
// Modulex.dat. The texts are the host's; only the numbers are fixed here.
namespace message {
enum : int {
    knocked_out = 99,            // the hit points fell below 1
    chart_rule = 130,            // own stats: the rules around the title
    chart_title = 131,
    time_is_up = 143,            // the clock ran out
    roster_heading = 144,
    unfair_advantage = 147,      // own stats, when the mark is set
    colour_help_first = 150,     // the colour tester's help, 150 to 159
    colour_help_last = 159,
    colour_line_shown = 160,     // before the tester shows the caller's line
    item_table_error = 225,      // the first line of each trap's report
    general_error = 226,
    name_list_error = 227,
    unknown_command = 253,
    location_rule = 288,         // the rules around a location's description
    nuisance_attempt = 311,      // being a nuisance: the deed is tried
    nuisance_unnoticed = 312,
    nuisance_too_small = 313,    // a deed of fewer than five characters
    nuisance_worked = 314,       // 314 and 315: the deed made the news
    nuisance_worked_more = 315,
    nuisance_spent = 316,        // 316 and 317: today's try is used up
    nuisance_spent_more = 317,
};
}  // namespace message

void arm_trap(trap handler);
void open_message_texts();
std::string message_text(int n);   // first 75 bytes of record n, right-trimmed
void print_message(int n);         // the text and a line break, to both screens
