// Stuff.Dat as arbitrary bytes. A file that loads holds no line end or
// Ctrl-Z inside a text item and only 32-bit numbers; one that fails leaves
// the tables as they were. Tables that loaded, written back out as a file,
// load again to the same values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "addon/hostdata/items.h"
#include "platform/platform.h"
#include "tests/support/fuzz_support.h"

namespace {

bool same_tables(const item_tables& a, const item_tables& b) {
    for (int i = 0; i < 13; ++i) {
        if (a.defense_names[i] != b.defense_names[i] || a.defense_details[i] != b.defense_details[i] ||
            a.weapon_names[i] != b.weapon_names[i] || a.weapon_details[i] != b.weapon_details[i] ||
            a.max_hit_points[i] != b.max_hit_points[i] || a.money_reward_table[i] != b.money_reward_table[i] ||
            a.experience_reward_table[i] != b.experience_reward_table[i])
            return false;
    }
    return true;
}

// Every text quoted, so commas and blanks survive; false when a text holds a
// double quote, which no quoted item can carry.
bool write_texts(std::string& out, const std::string (&table)[13]) {
    for (const auto& text : table) {
        if (text.find('"') != std::string::npos) return false;
        out += "\"" + text + "\"\r\n";
    }
    return true;
}

void write_levels(std::string& out, const long* table, int count) {
    for (int level = 1; level <= count; ++level) out += std::to_string(table ? table[level] : 0) + "\r\n";
}

bool write_stuff(std::string& out, const item_tables& t) {
    if (!write_texts(out, t.defense_names) || !write_texts(out, t.defense_details) ||
        !write_texts(out, t.weapon_names) || !write_texts(out, t.weapon_details))
        return false;
    write_levels(out, nullptr, 12);
    write_levels(out, t.max_hit_points, 12);
    for (int g = 0; g < 3; ++g) write_levels(out, nullptr, 12);
    write_levels(out, t.money_reward_table, 12);
    write_levels(out, t.experience_reward_table, 12);
    write_levels(out, nullptr, 11);
    write_levels(out, nullptr, 12);
    for (int i = 0; i < 11; ++i) out += "x\r\n";
    return true;
}

void check_texts(const std::string (&table)[13]) {
    for (const auto& text : table) {
        FUZZ_CHECK(text.find('\n') == std::string::npos, text);
        FUZZ_CHECK(text.find('\x1a') == std::string::npos, text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    item_tables before;
    before.weapon_names[3] = "kept when the load fails";
    before.money_reward_table[5] = 555;
    items = before;
    fuzz_put("Stuff.Dat", std::string(reinterpret_cast<const char*>(data), size));
    try {
        load_item_tables();
    } catch (const run_time_error&) {
        FUZZ_CHECK(same_tables(items, before), "");
        return 0;
    }
    check_texts(items.defense_names);
    check_texts(items.defense_details);
    check_texts(items.weapon_names);
    check_texts(items.weapon_details);

    const item_tables loaded = items;
    std::string again;
    if (!write_stuff(again, loaded)) return 0;
    fuzz_put("Stuff.Dat", again);
    items = item_tables{};
    load_item_tables();
    FUZZ_CHECK(same_tables(items, loaded), again);
    return 0;
}
