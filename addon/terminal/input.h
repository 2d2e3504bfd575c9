// Keys, lines, yes/no and the sysop chat.
#pragma once

#include <string>

struct input_state {
    int chat = 0;          // 0 not allowed, 1 allowed, 2 in progress
};
extern input_state input;

std::string get_key();
std::string input_line(int max_length);
std::string ask_yes_no();  // "Y" or "N"
