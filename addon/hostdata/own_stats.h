// The caller's own record in two columns.
#pragma once

#include <string>

// Draws the screen, waits for a key and returns.
void show_own_stats();
// The item-table index of a weapon or defense letter. The field itself is
// reduced to the upper case of its first character; "A" to "L" give 1 to 12,
// "0" gives 0, anything else (an empty field too) gives 1.
int item_index(std::string& field);
