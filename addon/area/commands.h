// The command prompt and the area's commands.
#pragma once

// Result codes: -2 prompt again, -1 redraw, 0 unrecognised, 1-6 move, 101 leave.
int command_step(int location);
