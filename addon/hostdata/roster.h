// The roster's data: the name list's players with their experience, and the
// sort of the listing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One name-list line as the roster sees it: the game name and the experience
// it is sorted by (0 when the name has no record).
struct roster_entry {
    std::string name;
    int experience = 0;
};

// PLAYERS.DAT as one listing reads it, once.
struct player_snapshot {
    bool loaded = false;
    std::string bytes;                                  // every record, the last one filled to full size
    std::unordered_map<std::string, std::size_t> first; // upper-cased name -> record index from 0
};

// The record found for `key`, or an empty view. The snapshot is read on the
// first lookup, so a listing of an empty name list never opens the player file.
std::string_view snapshot_record(player_snapshot& s, const std::string& key);

// The name list's game names, in file order, with their experience; the
// second form looks them up in (and fills) a snapshot the caller keeps.
std::vector<roster_entry> collect_roster();
std::vector<roster_entry> collect_roster(player_snapshot& s);
// The gap sort of the listing: highest experience first; equal values are
// swapped, so their final order is fixed by this procedure alone.
void sort_roster(std::vector<roster_entry>& entries);
