// The item tables of Stuff.Dat: fourteen groups read item by item in a fixed
// order (the table below); the add-on keeps the names and details of weapons
// and defenses and three of the per-level number tables.
#include "addon/hostdata/items.h"

#include <climits>

#include "addon/hostdata/host_config.h"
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

// The groups of Stuff.Dat in file order. A group is texts or numbers; one
// without a table here belongs to the host and is read past (its numbers
// must still fit 32 bits, or the file is unreadable).
enum class item_kind { text, number };

struct item_group {
    const char* name;
    item_kind kind;
    int count;
    std::string (item_tables::*texts)[13] = nullptr;   // entries 0 to count - 1
    long (item_tables::*levels)[13] = nullptr;         // levels 1 to count
};

const item_group stuff_groups[] = {
    {"defense names", item_kind::text, 13, &item_tables::defense_names},
    {"defense details", item_kind::text, 13, &item_tables::defense_details},
    {"weapon names", item_kind::text, 13, &item_tables::weapon_names},
    {"weapon details", item_kind::text, 13, &item_tables::weapon_details},
    {"host numbers", item_kind::number, 12},
    {"maximum hit points", item_kind::number, 12, nullptr, &item_tables::max_hit_points},
    {"host numbers", item_kind::number, 12},
    {"host numbers", item_kind::number, 12},
    {"host numbers", item_kind::number, 12},
    {"money rewards", item_kind::number, 12, nullptr, &item_tables::money_reward_table},
    {"experience rewards", item_kind::number, 12, nullptr, &item_tables::experience_reward_table},
    {"host numbers", item_kind::number, 11},
    {"host numbers", item_kind::number, 12},
    {"host texts", item_kind::text, 11},
};

}  // namespace

void load_item_tables() {
    text_reader r = text_open(host_files.data_dir + "Stuff.Dat");
    // Read into a copy: a file that fails part way leaves the tables as they were.
    item_tables t;
    for (const item_group& g : stuff_groups) {
        for (int i = 0; i < g.count; ++i) {
            if (g.kind == item_kind::text) {
                std::string item = text_read_item(r);
                if (g.texts) (t.*g.texts)[i] = item;
            } else {
                long value = read_number(r);
                if (g.levels) (t.*g.levels)[i + 1] = value;
            }
        }
    }
    items = t;
}

int level_index(int skill_level) {
    if (skill_level > 12) return 12;
    if (skill_level < 1) return 1;
    return skill_level;
}
