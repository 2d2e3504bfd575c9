// The trash can.
#pragma once

#include "addon/area/commands.h"

// The keys the trash can takes: the two kinds of find, and the way back.
extern const char* const trash_can_keys;

// The command step at the trash can for the upper-cased key.
command_result trash_can_command(char key);
