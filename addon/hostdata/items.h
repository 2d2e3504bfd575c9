// Item tables from Stuff.Dat.
#pragma once

#include <string>

struct item_tables {
    std::string defense_names[13], defense_details[13];
    std::string weapon_names[13], weapon_details[13];
    long max_hit_points[13] = {};           // index 1-12
    long money_reward_table[13] = {};       // index 1-12
    long experience_reward_table[13] = {};  // index 1-12
};
extern item_tables items;

// Reads Stuff.Dat under the data directory; run_time_error when it is missing
// or short, or a number does not fit 32 bits (the tables stay as they were).
void load_item_tables();
// The index into the per-level tables for a skill level: a level above 12 uses
// level 12, one below 1 uses level 1 (the stored value is not changed).
int level_index(int skill_level);
