// The roster of every player, most experienced first, in pages.
#pragma once

#include <string>
#include <vector>

// Lists the whole roster and waits at every full page and at the end.
void show_roster();

// One name-list line as the roster sees it: the game name and the experience
// it is sorted by (0 when the name has no record).
struct roster_entry {
    std::string name;
    int experience = 0;
};

// The name list's game names, in file order, with their experience.
std::vector<roster_entry> collect_roster();
// The gap sort of the listing: highest experience first; equal values are
// swapped, so their final order is fixed by this procedure alone.
void sort_roster(std::vector<roster_entry>& entries);
