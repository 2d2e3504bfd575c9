// Start-up, daily state and main loop: the spine of one visit. Only main.cpp
// and the tests include this; the frame's own services and the layers below
// it use frame.h.
#pragma once

#include <string>

#include "addon/frame/frame.h"

// The whole run for one command line; returns the exit status (always 0).
// Starts every program-wide state fresh, so tests can run visit after visit.
int quillane_program(const std::string& command_line);
void reset_program_state();

// The sysop's log line of how the visit ended, from the run state: the way,
// the caller, the player and the whole minutes since the start-up.
std::string visit_end_line();

// Node number from the command line; false when it holds no "N".
bool node_from_command_line(const std::string& command_line, int& node);

void greeting();
void daily_state();
void main_loop();
