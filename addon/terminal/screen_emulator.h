// The local screen interpreter of the ANSI subset the add-on sends.
#pragma once

#include <string>

struct sgr_state {
    int intensity = -1;   // 0 or 1; -1 none
    int fg = -1;          // 30-39; -1 none
    int bg = -1;          // 40 and above; -1 none
};

struct emulator_state {
    int fg = 0, bg = 0;   // the current local colour
    sgr_state last;       // the last SGR state
};
extern emulator_state emu;

void local_screen_write(const std::string& text);
