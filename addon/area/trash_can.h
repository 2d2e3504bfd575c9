// The trash can.
#pragma once

#include "addon/area/commands.h"

// The command step at the trash can for the upper-cased key.
command_result trash_can_command(char key);
