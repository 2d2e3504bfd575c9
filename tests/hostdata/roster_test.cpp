// The roster: which name-list lines take part, the sort order, the row
// layout and the page breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "addon/frame/frame.h"
#include "addon/hostdata/roster.h"
#include "addon/hostdata/roster_screen.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "tests/support/direct_step.h"

namespace {

const std::string rule(74, '\xC4');

host_player player(const std::string& name, const std::string& experience) {
    host_player p;
    p.name = name;
    p.experience = experience;
    return p;
}

// A host whose caller (the first record) is "Keeper" with the given others
// after it, and a name list of `lines` (empty: one line a player).
host_options host_with(std::vector<host_player> others, std::vector<std::string> lines = {}) {
    host_options o = remote_caller();
    // Keeper takes record 1, so others[0] is record 2 and so on; the test that cuts the player
    // file counts its bytes on that basis.
    o.players.push_back(player("Keeper", "1"));
    for (auto& p : others) o.players.push_back(std::move(p));
    o.namelist = std::move(lines);
    return o;
}

// Row lines of the listing: the caller's lines that follow a header line.
std::vector<std::string> row_names(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    // A row has three blanks, the three-wide sex cell and the name from index 6 on. The title and
    // the prompt drop out because index 6 is blank there. The header has an "m" at that place and
    // is told by its word, so a player with "Name" in the name would be dropped as well.
    for (const auto& l : lines)
        if (l.size() > 26 && l.compare(0, 3, "   ") == 0 && l.find("Name") == std::string::npos &&
            l[6] != ' ') {
            std::string name = l.substr(6, 20);
            names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
        }
    return names;
}

std::vector<std::string> names_of(const std::vector<roster_entry>& entries) {
    std::vector<std::string> v;
    for (const auto& e : entries) v.push_back(e.name);
    return v;
}

}  // namespace

// Entries of equal experience come out in a fixed order that is not that of the list: {5, 9, 5}
// gives "2", "3", "1", where a stable sort would give "2", "1", "3". Putting std::stable_sort into
// sort_roster would break the first two rows.
TEST(roster_sort, equal_and_mixed_experience) {
    struct row {
        std::vector<int> experience;
        std::vector<std::string> order;   // entries are named "1", "2", ... in list order
    } rows[] = {
        {{5, 9, 5}, {"2", "3", "1"}},
        {{7, 7, 7, 7}, {"2", "1", "4", "3"}},
        {{3}, {"1"}},
        {{}, {}},
        {{1, 2, 3, 4, 5}, {"5", "4", "3", "2", "1"}},
        {{-4, 10, 0}, {"2", "3", "1"}},
    };
    for (const auto& r : rows) {
        std::vector<roster_entry> entries;
        for (std::size_t i = 0; i < r.experience.size(); ++i)
            entries.push_back({std::to_string(i + 1), r.experience[i]});
        sort_roster(entries);
        EXPECT_EQ(names_of(entries), r.order) << ::testing::PrintToString(r.experience);
    }
}

TEST(roster_sort, long_list_ends_highest_first_with_every_entry_kept) {
    std::vector<roster_entry> entries;
    // 7919 leaves 62 when divided by 97, and the two share no factor, so the values run through
    // all of -40 to 56 and repeat every 97 entries. Each value thus occurs 15 or 16 times, which
    // gives the sort many ties as well as negative numbers.
    for (int i = 0; i < 1500; ++i) entries.push_back({std::to_string(i), (i * 7919) % 97 - 40});
    std::vector<std::string> before = names_of(entries);
    sort_roster(entries);
    for (std::size_t i = 1; i < entries.size(); ++i)
        ASSERT_GE(entries[i - 1].experience, entries[i].experience) << i;
    std::vector<std::string> after = names_of(entries);
    // The names are unique, so two equal sorted lists prove that no entry was lost or doubled. The
    // order check above would still pass if one entry had overwritten its neighbour.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
}

// collect_roster gives one entry for each name-list line, in list order, even for a line that
// names nobody. The name is taken from behind the tilde, trimmed and cut to 15 characters, and
// keeps the list's spelling. The experience comes from the first matching player record, rounded,
// so "12.6" gives 13; it is 0 when there is no match.
TEST(roster_collect, name_list_oddities_and_lookup_rules) {
    std::vector<host_player> others = {
        player("Alpha", "12.6"),
        player("Bravo", "-7"),
        player("Bravo", "500"),              // a second record of the same name is never reached
        player("Charlie-Has-A-L", "50"),
        player(std::string(1, '\0') + "Ended", "1"),   // end of the used records
        player("Hidden", "999"),
    };
    std::vector<std::string> lines = {
        "a~Alpha",
        "a line without a tilde",
        "",
        "b   ~  Bravo  ",
        "c~Charlie-Has-A-Long-Name",
        "d~Nobody Here",
        "e~aLPHA",
        "f~Hidden",
        "g~`@Alpha",
    };
    direct_step step(host_with(others, lines), "Keeper");
    std::vector<roster_entry> entries = collect_roster();
    struct expected {
        std::string name;
        int experience;
    } want[] = {{"Alpha", 13}, {"", 0},      {"", 0},      {"Bravo", -7}, {"Charlie-Has-A-L", 50},
                {"Nobody Here", 0}, {"aLPHA", 13}, {"Hidden", 0}, {"`@Alpha", 0}};
    ASSERT_EQ(entries.size(), std::size(want));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, want[i].name) << i;
        EXPECT_EQ(entries[i].experience, want[i].experience) << i;
    }
}

TEST(roster_collect, player_file_that_ends_early) {
    // Three records written, the file cut in the middle of the third one's
    // name; the name list asks for players beyond the end as well.
    std::vector<host_player> others = {player("Inside", "40"), player("Cutoff", "70")};
    direct_step step(host_with(others, {"x~Inside", "y~Cutoff", "z~Beyond"}), "Keeper");
    std::string bytes = file_of(step.host, "PLAYERS.DAT");
    // Records 1 and 2, Keeper and Inside, stay whole, and 3 bytes of the next remain: "Cut", which
    // does not match "Cutoff". The cut has to come after step is made, because it works on the
    // file in that host's directory.
    write_bytes(step.host.data + "PLAYERS.DAT", bytes.substr(0, 2 * 240 + 3));
    std::vector<roster_entry> entries = collect_roster();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].experience, 40);
    EXPECT_EQ(entries[1].experience, 0);
    EXPECT_EQ(entries[2].experience, 0);
    caller_types({"x"});
    EXPECT_NO_THROW(show_roster());
    // An entry with experience 0 gets no row, so the two players not found are missing from the
    // listing. A negative value is listed, as the -3 in the layout test shows.
    EXPECT_EQ(row_names(caller_lines()), std::vector<std::string>{"Inside"});
}

TEST(roster_listing, title_header_and_row_layout) {
    host_player ruth = player("`@Red `%Ruth", "4410");
    ruth.sex = "f";
    ruth.skill_level = "7";
    ruth.field_90_92 = "W12";
    // The tag is position 11 of the flag string, and the three characters shown before it are
    // positions 16-18: 10 blanks, "3", 4 blanks, "abc", a blank and the end mark make 20.
    ruth.flag_string = std::string(10, ' ') + "3" + std::string(4, ' ') + "abc" + " |";
    host_player knocked = player("Knocked", "-3");
    knocked.skill_level = "12";
    // A "^" at position 2 gives "NO" under "Awake?"; Ruth has a blank there and gets "YES".
    knocked.flag_string = " ^" + std::string(17, ' ') + "|";
    direct_step step(host_with({knocked, ruth}, {"k~Knocked", "r~`@Red `%Ruth"}), "Keeper");
    caller_types({"x"});
    show_roster();
    std::vector<std::string> lines = caller_lines();
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], rule);
    EXPECT_EQ(lines[2], std::string(26, ' ') + "KRAZIUM: Cast of Crazies");
    EXPECT_EQ(lines[3], rule);
    EXPECT_EQ(lines[4], "    Name                  Level  Experience    Awake?    Ward     Tag");
    EXPECT_EQ(lines[5], rule);
    auto cell = [](const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); };
    // The cells before the tag add up to 3 + 3 + 20 + 7 + 14 + 8 + 7 + 6 = 68 columns. The colour
    // codes in the stored name take no room: "Red Ruth" counts as 8 characters and is followed by
    // 12 blanks.
    EXPECT_EQ(lines[6], "   " + cell("f", 3) + cell("Red Ruth", 20) + cell("7", 7) + cell("4410", 14) +
                            cell("YES", 8) + cell("W12", 7) + cell("abc", 6) + "3");
    EXPECT_EQ(lines[7], "   " + cell("", 3) + cell("Knocked", 20) + cell("12", 7) + cell("-3", 14) +
                            cell("NO", 8) + cell("", 7) + cell("", 6) + " ");
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10].find("PresS AnY KeY"), 23u) << lines[10];
    std::string raw = script_caller_output();
    // The tag is yellow when its value is above 0, light blue otherwise.
    EXPECT_NE(raw.find("\x1b[1;33;40m3\r\n"), std::string::npos);
    EXPECT_NE(raw.find("\x1b[1;34;40m \r\n"), std::string::npos);
    EXPECT_NE(raw.find("\x1b[1;31;40mRed \x1b[1;37;40mRuth"), std::string::npos);
    EXPECT_EQ(count_of(raw, "PresS AnY KeY"), 1);
}

// The tag is one byte of the flag string; a backquote there must not take
// the row's line break as its code.
TEST(roster_listing, a_backquote_tag_keeps_the_line_break) {
    host_player odd = player("Odd", "50");
    odd.flag_string = std::string(10, ' ') + "`" + std::string(8, ' ') + "|";
    direct_step step(host_with({odd}, {"o~Odd"}), "Keeper");
    caller_types({"x"});
    show_roster();
    std::vector<std::string> lines = caller_lines();
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[6].substr(0, 9), "   " + std::string(3, ' ') + "Odd");
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8], "");
    // The line break follows the colour sequence at once: the lone backquote prints nothing, and
    // the break still reaches the caller.
    EXPECT_NE(script_caller_output().find("\x1b[1;34;40m\r\n"), std::string::npos);
    int row = row_holding("Odd");
    ASSERT_GT(row, 0);
    EXPECT_EQ(row_text(row + 3).find("PresS AnY KeY"), 23u) << row_text(row + 3);
}

TEST(roster_listing, sex_mark) {
    struct row {
        const char* sex;
        const char* mark;
    } rows[] = {{"F", "F  "}, {"f", "f  "}, {"M", "   "}, {"", "   "}, {"X", "   "}};
    std::vector<host_player> others;
    // The falling experience does two jobs: it gives each player a distinct name, Sex100 to Sex96,
    // and keeps the listing in the order of the rows. The check below starts again at 100 and has
    // to count down in step.
    int experience = 100;
    for (const auto& r : rows) {
        host_player p = player("Sex" + std::to_string(experience), std::to_string(experience));
        --experience;
        p.sex = r.sex;
        others.push_back(p);
    }
    std::vector<std::string> lines;
    for (const auto& p : others) lines.push_back("c~" + p.name);
    direct_step step(host_with(others, lines), "Keeper");
    caller_types({"x"});
    show_roster();
    std::vector<std::string> out = caller_lines();
    experience = 100;
    for (const auto& r : rows) {
        std::string name = "Sex" + std::to_string(experience--);
        auto line = std::find_if(out.begin(), out.end(),
                                 [&](const std::string& l) { return l.find(name + " ") != std::string::npos; });
        ASSERT_NE(line, out.end()) << r.sex;
        EXPECT_EQ(line->substr(0, 6 + name.size()), std::string("   ") + r.mark + name) << r.sex;
    }
}

// Page breaks count the rows printed, not the name-list lines. 15 rows fill the first page and 20
// each later one, so 35 = 15 + 20 needs two prompts and 36 a third. A full last page gets one
// wait, not two, and the ghost, having no row, does not push 15 players onto a second page.
TEST(roster_listing, pages_hold_fifteen_then_twenty) {
    struct row {
        int players;
        bool ghost;      // one more name-list line without a record, listed first
        int prompts;
        int screens;     // cleared screens, each followed by the header block
    } rows[] = {
        {0, false, 1, 1},  {1, false, 1, 1},  {15, false, 1, 1}, {15, true, 1, 1},
        {16, false, 2, 2}, {35, false, 2, 2}, {36, false, 3, 3},
    };
    for (const auto& r : rows) {
        std::vector<host_player> others;
        std::vector<std::string> lines;
        if (r.ghost) lines.push_back("g~Ghost");
        std::vector<std::string> want;
        for (int i = 1; i <= r.players; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "P%02d", i);
            others.push_back(player(name, std::to_string(1000 - i)));
            lines.push_back(std::string("c~") + name);
            want.push_back(name);
        }
        direct_step step(host_with(others, lines), "Keeper");
        // With no lines, host_with leaves one name-list line a player, which would name Keeper;
        // the file has to be emptied afterwards to get a roster without names.
        if (r.players == 0) write_bytes(step.host.data + "NAMELIST.DAT", "");
        for (int i = 0; i < r.prompts; ++i) caller_types({"x"});
        ASSERT_NO_THROW(show_roster()) << r.players;
        std::string raw = script_caller_output();
        EXPECT_EQ(count_of(raw, "PresS AnY KeY"), r.prompts) << r.players;
        EXPECT_EQ(count_of(raw, "\x1b[2J"), r.screens) << r.players;
        EXPECT_EQ(count_of(caller_text(), "    Name                  Level"), r.screens) << r.players;
        EXPECT_EQ(row_names(caller_lines()), want) << r.players;
        if (r.players == 16) {
            // The 16th row comes after the second cleared screen and its header.
            std::size_t second_clear = raw.find("\x1b[2J", raw.find("\x1b[2J") + 1);
            EXPECT_LT(second_clear, raw.find("P16"));
            EXPECT_GT(second_clear, raw.find("P15"));
        }
    }
}

TEST(roster_listing, more_than999_names_are_all_listed) {
    std::vector<host_player> others;
    std::vector<std::string> lines;
    for (int i = 1; i <= 1200; ++i) {
        std::string name = "N" + std::to_string(i);
        // Experience equals the number in the name, so the listing runs from N1200 down to N1, the
        // reverse of the name list.
        others.push_back(player(name, std::to_string(i)));
        lines.push_back("c~" + name);
    }
    direct_step step(host_with(others, lines), "Keeper");
    // 15 + 59 x 20 + 5 rows: 60 full pages and a wait at the end.
    for (int i = 0; i < 61; ++i) caller_types({"x"});
    ASSERT_NO_THROW(show_roster());
    std::vector<std::string> names = row_names(caller_lines());
    ASSERT_EQ(names.size(), 1200u);
    EXPECT_EQ(names.front(), "N1200");
    EXPECT_EQ(names.back(), "N1");
    EXPECT_EQ(count_of(script_caller_output(), "PresS AnY KeY"), 61);
}

TEST(roster_listing, missing_files) {
    {
        direct_step step(host_with({player("Someone", "3")}), "Keeper");
        std::remove((step.host.data + "NAMELIST.DAT").c_str());
        EXPECT_THROW(show_roster(), run_time_error);
    }
    {
        // No lines are passed, so the name list still names the players and the lookup needs the
        // player file that is removed next.
        direct_step step(host_with({player("Someone", "3")}), "Keeper");
        std::remove((step.host.data + "PLAYERS.DAT").c_str());
        EXPECT_THROW(show_roster(), run_time_error);
    }
    {
        // With no names to look up the player file is never opened.
        direct_step step(host_with({player("Someone", "3")}), "Keeper");
        std::remove((step.host.data + "PLAYERS.DAT").c_str());
        write_bytes(step.host.data + "NAMELIST.DAT", "");
        // A key is needed here too: an empty roster ends with the same wait.
        caller_types({"x"});
        EXPECT_NO_THROW(show_roster());
        EXPECT_EQ(count_of(script_caller_output(), "PresS AnY KeY"), 1);
    }
}
