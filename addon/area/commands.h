// The command prompt and the area's commands.
#pragma once

#include <string>

#include "addon/area/locations.h"

// What the main loop does after a command.
enum class next_step {
    prompt_again,    // the screen stays as it is; a new prompt
    redraw,          // the location's screen again, then a prompt
    unrecognised,    // the "unknown command" text, then a new prompt
    move,            // to the location in `to`
    leave_area,      // the quit sequence: back to the host
};

struct command_result {
    next_step next = next_step::unrecognised;
    location to = location::hall;   // where a move goes
    friend bool operator==(const command_result&, const command_result&) = default;
};
constexpr command_result prompt_again{next_step::prompt_again};
constexpr command_result redraw{next_step::redraw};
constexpr command_result unrecognised{next_step::unrecognised};
constexpr command_result leave_area{next_step::leave_area};
constexpr command_result move_to(location where) { return {next_step::move, where}; }

// Reads one key at the prompt of `where` and runs its command.
command_result command_step(location where);

// The keys that run a command of `where` itself, in no particular order; the
// keys every location takes (V and ?) are not among them.
std::string command_keys(location where);
