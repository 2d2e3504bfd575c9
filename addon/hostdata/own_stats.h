// The caller's own record in two columns.
#pragma once

#include <string>

// Draws the screen, waits for a key and returns.
void show_own_stats();
// A weapon or defense field as this screen stores it back: the upper case of
// its first character ("" stays "").
std::string item_letter(const std::string& field);
// The item-table index of a weapon or defense field, by the upper case of its
// first character: "A" to "L" give 1 to 12, "0" gives 0, anything else (an
// empty field too) gives 1.
int item_index(const std::string& field);
