// The own-stats screen: its two columns, the item letters and what the
// screen leaves in the caller's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "addon/hostdata/items.h"
#include "addon/hostdata/own_stats.h"
#include "addon/hostdata/player.h"
#include "platform/script.h"
#include "tests/support/direct_step.h"

namespace {

// Gives exactly `width` characters, cut or padded with blanks. "          Your Name: Samwise" has
// 28, so 8 blanks are added and the right column starts at the 37th.
std::string cell(const std::string& text, std::size_t width) {
    return text.size() >= width ? text.substr(0, width) : text + std::string(width - text.size(), ' ');
}

// The caller's line that holds `label`, or "(none)".
std::string line_with(const std::string& label) {
    std::vector<std::string> lines = caller_lines();
    auto at = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(label) != std::string::npos; });
    // "(none)" doubles as an expected value in the tables below, for a line that must not be
    // shown.
    return at == lines.end() ? "(none)" : *at;
}

}  // namespace

TEST(item_index, letters_digits_and_others) {
    // A to L in either case give 1 to 12, and 0 gives 0; anything else falls back to 1. @ and M
    // are the neighbours of that range. Only the first character counts, so "ab" is read as A. The
    // stored letter is that character in upper case, kept even where it names no item, as with M.
    struct row {
        std::string field;
        int index;
        std::string stored;
    } rows[] = {
        {"A", 1, "A"}, {"L", 12, "L"}, {"c", 3, "C"}, {"l", 12, "L"}, {"0", 0, "0"},  {"M", 1, "M"},
        {"Z", 1, "Z"}, {"5", 1, "5"},  {" ", 1, " "}, {"ab", 1, "A"}, {"00", 0, "0"}, {"@", 1, "@"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(item_index(r.field), r.index) << "[" << r.field << "]";
        EXPECT_EQ(item_letter(r.field), r.stored) << "[" << r.field << "]";
        // Storing the letter back must not change the item: "c" gives 3, is stored as "C", and "C"
        // gives 3 again.
        EXPECT_EQ(item_index(item_letter(r.field)), r.index) << "[" << r.field << "]";
    }
    EXPECT_EQ(item_index(""), 1);
    EXPECT_EQ(item_letter(""), "");
}

TEST(own_stats, screen_of_the_demo_caller) {
    direct_step step(remote_caller());
    // The screen ends by waiting for a key, so one is queued before it is shown.
    caller_types({"x"});
    show_own_stats();
    std::vector<std::string> lines = caller_lines();
    auto name = std::find_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("Your Name:") != std::string::npos; });
    ASSERT_NE(name, lines.end());
    // Ten lines are read from here on: the nine of `want` and the key prompt behind them. The
    // check on `at` covers the five lines read above the name.
    ASSERT_GE(lines.end() - name, 10);
    std::size_t at = static_cast<std::size_t>(name - lines.begin());
    ASSERT_GE(at, 5u);
    EXPECT_EQ(lines[at - 5], "");
    EXPECT_EQ(lines[at - 4], " ----------------------------------------------------------------------");
    EXPECT_EQ(lines[at - 3], "                   Your Chart, As The Staff Keeps It");
    EXPECT_EQ(lines[at - 2], lines[at - 4]);
    EXPECT_EQ(lines[at - 1], "");
    // The right column starts at the 37th visible character.
    std::vector<std::string> want = {
        cell("          Your Name: Samwise", 36) + "           Your Sex: Male",
        cell("Crazy Bucks on Hand: 1250", 36) + "Crazy Bucks stashed: 0",
        cell("    Your Hit Points: 74 of 105", 36) + "  Experience Points: 340",
        cell("        Skill Level: 3", 36) + "      Closet Fights: 11",
        cell("      Player Fights: 3", 36) + "    Your Door Guard: None",
        "        Your Weapon: Tongue Depressor: hits for up to 17",
        "       Your Defense: Padded Vest: keeps off about 8 points, more or less",
        "",
        "",
    };
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[at + i], want[i]) << i;
    // The two empty entries at the end of `want` are the blank lines between the defense and this
    // prompt.
    EXPECT_NE(lines[at + want.size()].find("PresS AnY KeY"), std::string::npos);
    // The item names keep their own colour, the details follow in red.
    EXPECT_NE(script_caller_output().find("\x1b[1;35;40mTongue Depressor\x1b[0;31;40m: hits"), std::string::npos);
}

TEST(own_stats, field_cases) {
    // Only a capital M reads as Male. The guard's points decide whether he is shown: 0, -5 and an
    // empty field give None even with a name, while 12 with no name leaves the place blank. A long
    // name is cut to the 15 characters left after its 21-character label, so the right column does
    // not move.
    struct row {
        const char* what;
        std::function<void(player_record&)> change;
        std::string label;
        std::string line;   // "(none)": no line holds the label
    } rows[] = {
        {"sex F", [](player_record& p) { p.sex = "F"; }, "Your Sex:", cell("          Your Name: Samwise", 36) + "           Your Sex: Female"},
        {"sex empty", [](player_record& p) { p.sex = ""; }, "Your Sex:", cell("          Your Name: Samwise", 36) + "           Your Sex: Female"},
        {"sex m", [](player_record& p) { p.sex = "m"; }, "Your Sex:", cell("          Your Name: Samwise", 36) + "           Your Sex: Female"},
        {"guard 0", [](player_record& p) { p.door_guard_name = "Brutus"; p.door_guard_points = "0"; },
         "Door Guard:", cell("      Player Fights: 3", 36) + "    Your Door Guard: None"},
        {"guard -5", [](player_record& p) { p.door_guard_name = "Brutus"; p.door_guard_points = "-5"; },
         "Door Guard:", cell("      Player Fights: 3", 36) + "    Your Door Guard: None"},
        {"guard empty", [](player_record& p) { p.door_guard_name = "Brutus"; p.door_guard_points = ""; },
         "Door Guard:", cell("      Player Fights: 3", 36) + "    Your Door Guard: None"},
        {"guard 12", [](player_record& p) { p.door_guard_name = "Brutus"; p.door_guard_points = "12"; },
         "Door Guard:", cell("      Player Fights: 3", 36) + "    Your Door Guard: Brutus"},
        {"guard 12 no name", [](player_record& p) { p.door_guard_name = ""; p.door_guard_points = "12"; },
         "Door Guard:", cell("      Player Fights: 3", 36) + "    Your Door Guard: "},
        {"weapon 0", [](player_record& p) { p.weapon = "0"; }, "Your Weapon:",
         "        Your Weapon: Bare Hands: hits for up to 2"},
        {"weapon M", [](player_record& p) { p.weapon = "M"; }, "Your Weapon:",
         "        Your Weapon: Rolled Newspaper: hits for up to 7"},
        {"weapon digit", [](player_record& p) { p.weapon = "5"; }, "Your Weapon:",
         "        Your Weapon: Rolled Newspaper: hits for up to 7"},
        {"weapon blank", [](player_record& p) { p.weapon = " "; }, "Your Weapon:",
         "        Your Weapon: Rolled Newspaper: hits for up to 7"},
        {"defense L", [](player_record& p) { p.defense = "l"; }, "Your Defense:",
         "       Your Defense: Padded Cell Suit: keeps off about 48 points, more or less"},
        {"long name", [](player_record& p) { p.name = "Maximilian-Augustus"; }, "Your Name:",
         "          Your Name: Maximilian-Augu           Your Sex: Male"},
        {"no advantage", [](player_record& p) { set_flag(p.flag_string, unfair_advantage_mark, ' '); },
         "unfair advantage", "(none)"},
        {"advantage", [](player_record& p) { set_flag(p.flag_string, unfair_advantage_mark, '*'); },
         "unfair advantage", " The staff have noted that you have an unfair advantage."},
    };
    for (const auto& r : rows) {
        // Each row starts from a fresh caller, so no change carries over: the row "long name"
        // expects Male again after the rows that changed the sex. The change has to come after
        // this line, once the record is there.
        direct_step step(remote_caller());
        r.change(records.player);
        caller_types({"x"});
        show_own_stats();
        // The whole line is compared, so a change to a right-hand field must also leave the left
        // column as it was.
        EXPECT_EQ(line_with(r.label), r.line) << r.what;
    }
}

// A field or an item text ending in a backquote (a stored text keeps its
// trailing blanks that way) must not take the line break as its code: the
// caller gets the line's CR LF and the next line starts a row lower.
TEST(own_stats, lines_ending_in_a_backquote_keep_their_line_break) {
    struct row {
        const char* what;
        std::function<void(player_record&)> change;
        std::string ends;   // the last characters of the line
        std::string next;   // the start of the next row on the local screen
    } rows[] = {
        {"door guard name", [](player_record& p) { p.door_guard_name = "Brutus`"; p.door_guard_points = "12"; },
         "Door Guard: Brutus", "        Your Weapon:"},
        {"weapon details", [](player_record& p) { items.weapon_details[item_index(p.weapon)] = "hits hard `"; },
         "Tongue Depressor: hits hard ", "       Your Defense:"},
        {"defense details", [](player_record& p) { items.defense_details[item_index(p.defense)] = "keeps off `"; },
         "Padded Vest: keeps off ", ""},
    };
    for (const auto& r : rows) {
        // The item texts, like the record, are altered only after the step has been set up.
        direct_step step(remote_caller());
        r.change(records.player);
        caller_types({"x"});
        show_own_stats();
        EXPECT_NE(line_with(r.ends), "(none)") << r.what;
        // The line must end right where the text before the backquote ends, so the backquote is
        // not shown, while the blank before it in "hits hard " is kept.
        EXPECT_EQ(line_with(r.ends).substr(line_with(r.ends).size() - r.ends.size()), r.ends) << r.what;
        std::string raw = script_caller_output();
        // Colour codes can stand between the words of the raw output, so only the last word is
        // looked for with its line end. Starting one character short of the end steps over a
        // trailing blank: "hits hard " gives "hard ", and "Door Guard: Brutus" gives "Brutus".
        std::string last_word = r.ends.substr(r.ends.rfind(' ', r.ends.size() - 2) + 1);
        EXPECT_NE(raw.find(last_word + "\r\n"), std::string::npos) << r.what;
        int row = row_holding(r.ends);
        ASSERT_GT(row, 0) << r.what;
        // Blank lines follow the defense line, so that row has no text to look for below it.
        if (!r.next.empty()) {
            EXPECT_EQ(row_text(row + 1).substr(0, r.next.size()), r.next) << r.what;
        }
    }
}

TEST(own_stats, skill_level_and_its_maximum) {
    // The level is shown as it is, but the maximum comes from the table, whose index stops at 12.
    // Level 14 therefore shows 14 with the maximum of level 12, 15 + 10 x 144 = 1455.
    struct row {
        short level;
        std::string skill_line, hit_line;
    } rows[] = {
        // Level 5: 15 + 10 x 25 in the demo tables; above 12 the level-12 entry.
        {5, cell("        Skill Level: 5", 36) + "      Closet Fights: 11",
         cell("    Your Hit Points: 74 of 265", 36) + "  Experience Points: 340"},
        {14, cell("        Skill Level: 14", 36) + "      Closet Fights: 11",
         cell("    Your Hit Points: 74 of 1455", 36) + "  Experience Points: 340"},
    };
    for (const auto& r : rows) {
        direct_step step(remote_caller());
        // The screen takes the level from here and not from the caller's record, so it is set
        // directly, after the step has been made.
        records.skill_level = r.level;
        caller_types({"x"});
        show_own_stats();
        EXPECT_EQ(line_with("Skill Level:"), r.skill_line) << r.level;
        EXPECT_EQ(line_with("Hit Points:"), r.hit_line) << r.level;
    }
}

TEST(own_stats, letters_are_stored_back_in_upper_case) {
    direct_step step(remote_caller());
    // Both letters are valid but in lower case, so the right item must be found and the record
    // changed as well.
    records.player.weapon = "c";
    records.player.defense = "k";
    caller_types({"x"});
    show_own_stats();
    EXPECT_NE(line_with("Your Weapon:").find("Tongue Depressor"), std::string::npos);
    // Showing the screen alone changes the record in memory; save_player below carries the letters
    // into the file.
    EXPECT_EQ(records.player.weapon, "C");
    EXPECT_EQ(records.player.defense, "K");
    save_player();
    std::string record = player_record_of(step.host, 1);
    // The weapon and the defense are one character each, side by side at offsets 56 and 57 of the
    // record.
    EXPECT_EQ(record.substr(56, 2), "CK");
}

// The whole screen as a visit shows it: the caller asks for it at the hall,
// and the line drops while it waits for a key.
TEST(own_stats, whole_screen_in_a_visit) {
    test_host h = make_test_host(remote_caller());
    // No key is queued for the wait at the end of the stats, unlike in the tests above. The line
    // drops there, so the visit does not go back to the hall and draw over the screen that is
    // compared once it has ended.
    caller_types({"x", "V"});
    script_hangup(1);
    run_visit(h);
    expect_screen("own_stats");
}
