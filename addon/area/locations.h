// The six locations, their screens and menus.
#pragma once

#include <string>

struct area_state {
    std::string key_list;    // menu keys of the current location; last one is the default
};
extern area_state area;

// Prints the screen of `location` and sets the key list. Location 4 runs the
// conversation and then shows location 3, leaving `location` at 3.
void show_location(int& location);
