// The item tables: the fixed order of the fourteen groups, the item syntax,
// and the files that cannot be loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addon/hostdata/items.h"
#include "tests/support/hostdata_fixture.h"
#include "tests/support/visit.h"

namespace {

// 170 distinct items in file order: 52 texts, 107 numbers, 11 texts.
std::vector<std::string> all_items() {
    std::vector<std::string> v;
    for (int i = 1; i <= 52; ++i) v.push_back("text " + std::to_string(i));
    for (int i = 1; i <= 107; ++i) v.push_back(std::to_string(i * 10 + (i % 2 ? -7000 : 0)));
    for (int i = 1; i <= 11; ++i) v.push_back("title " + std::to_string(i));
    return v;
}

// Items joined `per_line` to a line with commas (0: all on one line).
std::string joined(const std::vector<std::string>& v, std::size_t per_line, const char* line_end = "\r\n") {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        out += v[i];
        bool end_of_line = per_line != 0 && (i + 1) % per_line == 0;
        out += end_of_line || i + 1 == v.size() ? line_end : ",";
    }
    return out;
}

}  // namespace

class item_file : public hostdata_test {};

TEST_F(item_file, groups_load_in_their_order_whatever_the_layout) {
    const std::vector<std::string> v = all_items();
    struct row {
        const char* name;
        std::string file;
    } rows[] = {
        {"one a line", joined(v, 1)},
        {"five a line", joined(v, 5)},
        {"one line", joined(v, 0)},
        {"bare LF", joined(v, 3, "\n")},
        {"extra items and a Ctrl-Z", joined(v, 1) + "spare,1,2\r\n\x1a" + "junk"},
    };
    for (const auto& r : rows) {
        items = item_tables{};
        put("Stuff.Dat", r.file);
        load_item_tables();
        for (int i = 0; i <= 12; ++i) {
            EXPECT_EQ(items.defense_names[i], v[i]) << r.name;
            EXPECT_EQ(items.defense_details[i], v[13 + i]) << r.name;
            EXPECT_EQ(items.weapon_names[i], v[26 + i]) << r.name;
            EXPECT_EQ(items.weapon_details[i], v[39 + i]) << r.name;
        }
        for (int level = 1; level <= 12; ++level) {
            EXPECT_EQ(items.max_hit_points[level], std::stol(v[52 + 12 + level - 1])) << r.name;
            EXPECT_EQ(items.money_reward_table[level], std::stol(v[52 + 5 * 12 + level - 1])) << r.name;
            EXPECT_EQ(items.experience_reward_table[level], std::stol(v[52 + 6 * 12 + level - 1])) << r.name;
        }
    }
    // The 27th item names weapon 0; the 65th is the maximum of level 1.
    EXPECT_EQ(items.weapon_names[0], "text 27");
    EXPECT_EQ(items.max_hit_points[1], std::stol(v[64]));
    // A fault after a good load is not put down to the item tables: a visit
    // with the file whose player file is gone gets the general report.
    for (const auto& r : rows) {
        test_host h = make_test_host(remote_caller());
        write_bytes(h.data + "Stuff.Dat", r.file);
        std::filesystem::remove(h.data + "PLAYERS.DAT");
        run_visit(h);
        EXPECT_TRUE(sysop_got(visible_text(demo_messages().at(226)))) << r.name << "\n" << screen_dump();
        EXPECT_TRUE(sysop_got("Possible: Unknown.")) << r.name << "\n" << screen_dump();
    }
}

TEST_F(item_file, the_demo_host_file_loads) {
    put("STUFF.DAT", demo_stuff_dat());  // the name matches in any letter case
    load_item_tables();
    EXPECT_EQ(items.defense_names[0], "Hospital Gown");
    EXPECT_EQ(items.weapon_names[12], "Industrial Floor Buffer");
    EXPECT_EQ(items.weapon_details[1], "hits for up to 7");
    EXPECT_EQ(items.max_hit_points[1], 25);
    EXPECT_EQ(items.money_reward_table[12], 7200);
    EXPECT_EQ(items.experience_reward_table[2], 100);
}

TEST_F(item_file, quoted_and_blank_padded_items) {
    std::vector<std::string> v = all_items();
    v[0] = "  \"Gown, Torn\"";  // a comma inside quotes belongs to the item
    v[26] = "   Spoon   ";     // blanks around an unquoted item are dropped
    v[64] = "  -2147483648";
    v[52 + 5 * 12] = "2147483647";
    v[52 + 6 * 12] = "12.6";        // a whole number nearest the value
    put("Stuff.Dat", joined(v, 1));
    load_item_tables();
    EXPECT_EQ(items.defense_names[0], "Gown, Torn");
    EXPECT_EQ(items.defense_names[1], v[1]);  // the comma did not split the item
    EXPECT_EQ(items.weapon_names[0], "Spoon");
    EXPECT_EQ(items.max_hit_points[1], -2147483648L);
    EXPECT_EQ(items.money_reward_table[1], 2147483647L);
    EXPECT_EQ(items.experience_reward_table[1], 13);
}

TEST_F(item_file, files_that_cannot_be_loaded) {
    std::vector<std::string> v = all_items();
    std::vector<std::string> to_group_11(v.begin(), v.begin() + 52 + 7 * 12);
    std::vector<std::string> last_missing(v.begin(), v.end() - 1);
    std::vector<std::string> too_big = v, too_small = v;
    too_big[52 + 5 * 12] = "2147483648";
    too_small[52] = "-2147483649";
    struct row {
        const char* name;
        bool present;
        std::string file;
    } rows[] = {
        {"missing", false, ""},
        {"stops after group 11", true, joined(to_group_11, 1)},
        {"one item short", true, joined(last_missing, 1)},
        {"empty", true, ""},
        {"number above 32 bits", true, joined(too_big, 1)},
        {"number below 32 bits", true, joined(too_small, 1)},
    };
    for (const auto& r : rows) {
        host_files.data_dir = dir;
        std::filesystem::remove(dir + "Stuff.Dat");
        if (r.present) put("Stuff.Dat", r.file);
        EXPECT_THROW(load_item_tables(), run_time_error) << r.name;
        // At start-up the sysop is told it is the item tables, on a cleared screen.
        test_host h = make_test_host(remote_caller());
        std::filesystem::remove(h.data + "Stuff.Dat");
        if (r.present) write_bytes(h.data + "Stuff.Dat", r.file);
        run_visit(h);
        EXPECT_EQ(row_text(1), visible_text(demo_messages().at(225))) << r.name << "\n" << screen_dump();
        EXPECT_TRUE(sysop_got(visible_text(demo_messages().at(225)))) << r.name;
        EXPECT_TRUE(sysop_got("Possible: STUFF.DAT is i/c.")) << r.name << "\n" << screen_dump();
    }
}

TEST(item_levels, level_index_stays_in_the_tables) {
    struct row {
        int level, index;
    } rows[] = {{1, 1}, {7, 7}, {12, 12}, {13, 12}, {99, 12}, {0, 1}, {-5, 1}};
    for (const auto& r : rows) EXPECT_EQ(level_index(r.level), r.index) << r.level;
}
