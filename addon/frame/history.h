// The node's visit history: one line appended at the end of every visit to
// the history file in the node's directory (see platform/visit_history.h for
// its lines).
#pragma once

#include <string>

#include "addon/frame/frame.h"
#include "platform/visit_history.h"

// The local time of day as the history shows it, "YYYY-MM-DD HH:MM:SS".
std::string history_time_text();
// The word of the history's ending field for a way a visit ends.
std::string history_ending_word(visit_end how);
// The visit just ending, from the run state: ended now.
visit_record current_visit_record();
// Appends the visit just ending to the node's history file. A write that
// fails changes nothing else: the sysop's log gets one line saying why.
void write_visit_history();
