// The six locations, their screens and menus.
#pragma once

#include <string>

// The locations by their numbers in the area.
enum class location {
    hall = 1,           // "Hall in the Quillane", where a visit starts and leaves
    hallway = 2,        // "Somewhere in the Hall"
    end_of_hall = 3,    // "End of the Hall"
    conversation = 4,   // "Talking to Lorcan Brix"
    office = 5,         // "Inside Dr. Rudeve's Office"
    trash_can = 6,      // "Rummaging in Trash Can"
};

struct area_state {
    std::string key_list;    // menu keys of the current location; last one is the default
};
extern area_state area;

// Prints the screen of `where`, sets the key list and returns the location
// the caller is at afterwards: the conversation runs to its end and then
// shows the end of the hall, which is where it returns.
location show_location(location where);

// The title of a location; "" for a number that is none.
std::string location_title(location where);
// The keys a location's menu offers, the default last; "" where there is no
// menu or no such location.
std::string location_key_list(location where);
