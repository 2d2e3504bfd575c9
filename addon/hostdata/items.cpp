// The item tables of Stuff.Dat: fourteen groups read item by item in a fixed
// order; the add-on keeps the names and details of weapons and defenses and
// three of the per-level number tables.
#include "addon/hostdata/items.h"

#include <climits>

#include "addon/frame/messages.h"
#include "addon/hostdata/host_config.h"
#include "addon/hostdata/player.h"
#include "platform/platform.h"
#include "platform/text.h"

item_tables items;

namespace {

// One number item; it has to fit a signed 32-bit whole number.
long read_number(text_reader& r) {
    std::string item = text_read_item(r);
    long long value = round_whole(numeric_value(item));
    if (value > INT_MAX || value < INT_MIN) throw run_time_error{"number out of range in Stuff.Dat: " + item};
    return static_cast<long>(value);
}

void read_texts(text_reader& r, std::string (&table)[13]) {
    for (auto& entry : table) entry = text_read_item(r);
}

// A per-level table, levels 1 to 12; `into` is null for a group read past.
void read_levels(text_reader& r, long* into, int count) {
    for (int level = 1; level <= count; ++level) {
        long value = read_number(r);
        if (into) into[level] = value;
    }
}

}  // namespace

void load_item_tables() {
    err.context = "STUFF.DAT is i/c.";
    arm_trap(trap::item_table);
    text_reader r = text_open(host_files.data_dir + "Stuff.Dat");
    item_tables t;
    read_texts(r, t.defense_names);         // group 1
    read_texts(r, t.defense_details);       // 2
    read_texts(r, t.weapon_names);          // 3
    read_texts(r, t.weapon_details);        // 4
    read_levels(r, nullptr, 12);            // 5
    read_levels(r, t.max_hit_points, 12);   // 6
    read_levels(r, nullptr, 12);            // 7
    read_levels(r, nullptr, 12);            // 8
    read_levels(r, nullptr, 12);            // 9
    read_levels(r, t.money_reward_table, 12);       // 10
    read_levels(r, t.experience_reward_table, 12);  // 11
    read_levels(r, nullptr, 11);            // 12
    read_levels(r, nullptr, 12);            // 13
    for (int i = 0; i < 11; ++i) text_read_item(r);  // 14
    items = t;
    err.context = "Unknown.";
    arm_trap(trap::general);
}

int level_index(int skill_level) {
    if (skill_level > 12) return 12;
    if (skill_level < 1) return 1;
    return skill_level;
}
