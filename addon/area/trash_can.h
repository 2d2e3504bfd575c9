// The trash can at location 6.
#pragma once

// The command step at location 6 for the upper-cased key; returns a result code.
int trash_can_command(char key);
