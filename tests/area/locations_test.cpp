// The location screens: title line, description between rules, menu, the
// Re-List item, the key list; the conversation's way back to the end of the
// hall.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "addon/area/commands.h"
#include "addon/area/locations.h"
#include "addon/frame/frame.h"
#include "platform/script.h"
#include "tests/support/direct_step.h"

namespace {

// Message text 288 of the demo host, as the caller reads it.
const std::string rule = " " + std::string(72, '~');
const std::string relist = "  (?)Re-List Options";

struct screen_case {
    int location;
    const char* title;
    int description_lines;
    std::vector<std::string> menu;   // menu lines as read, Re-List item included
    const char* key_list;
};

const screen_case screens[] = {
    {1, "Hall in the Quillane", 5,
     {"  (W)alk to the west           (*)Return to the Main Floor",
      "  (D)ig into the trash can     (?)Re-List Options"},
     "WD*"},
    {2, "Somewhere in the Hall", 6,
     {"  (R)eturn to the east         (W)alk to the west", "  (B)e a nuisance, too         (A)sk about COLORS",
      relist},
     "WBAR"},
    {3, "End of the Hall", 4,
     {"  (R)eturn to the east         (E)nter the office", "  (T)alk to Dr. Brix          (L)ook at Patient Roster",
      relist},
     "LETR"},
    {5, "Inside Dr. Rudeve's Office", 4, {"  (L)ook at patient file       (R)eturn to the hall", relist}, "LR"},
    {6, "Rummaging in Trash Can", 6,
     {"  (1) I need Crazy Bucks         (2) I need experience", "  (3) I need to reconsider this"}, "123"},
};

// The lines of one location screen from `from` on: title, rule, description,
// rule, menu, rule. Returns the index after the screen.
std::size_t expect_screen(const std::vector<std::string>& lines, std::size_t from, const screen_case& s) {
    std::size_t want = 1 + 1 + s.description_lines + 1 + s.menu.size() + 1;
    EXPECT_GE(lines.size(), from + want) << s.title;
    if (lines.size() < from + want) return lines.size();
    std::size_t at = from;
    EXPECT_EQ(lines[at++], std::string("The Quillane 1.2b -- Location: ") + s.title);
    EXPECT_EQ(lines[at++], rule) << s.title;
    for (int i = 0; i < s.description_lines; ++i) {
        EXPECT_NE(lines[at], rule) << s.title << " description line " << i + 1;
        EXPECT_FALSE(lines[at].empty()) << s.title << " description line " << i + 1;
        ++at;
    }
    EXPECT_EQ(lines[at++], rule) << s.title;
    for (const std::string& m : s.menu) EXPECT_EQ(lines[at++], m) << s.title;
    EXPECT_EQ(lines[at++], rule) << s.title;
    return at;
}

}  // namespace

TEST(locations, screens_and_key_lists) {
    for (const screen_case& s : screens) {
        direct_step step(remote_caller());
        area.key_list = "stale";
        const location where = static_cast<location>(s.location);
        EXPECT_EQ(show_location(where), where);
        EXPECT_EQ(area.key_list, s.key_list) << s.title;
        std::vector<std::string> lines = caller_lines();
        std::size_t end = expect_screen(lines, 0, s);
        // Nothing after the last rule: the line break ends the screen.
        EXPECT_EQ(lines.size(), end + 1) << s.title << "\n" << caller_text();
        if (end < lines.size()) {
            EXPECT_EQ(lines[end], "") << s.title;
        }
    }
}

TEST(locations, hallway_names_the_nurse) {
    struct row {
        const char* nurse;
        const char* line;
    } rows[] = {
        {"Brisa", " Nurse Brisa is trying to maintain order as several freaks run"},
        {"Fenn", " Nurse Fenn is trying to maintain order as several freaks run"},
    };
    for (const row& r : rows) {
        direct_step step(remote_caller());
        run.nurse = r.nurse;
        show_location(location::hallway);
        std::vector<std::string> lines = caller_lines();
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines[6], r.line);   // title, rule, then description line 5
    }
}

TEST(locations, conversation_ends_at_the_end_of_the_hall) {
    direct_step step(remote_caller());
    area.key_list = "123";
    caller_types_line("   ");   // blanks only leave the conversation
    EXPECT_EQ(show_location(location::conversation), location::end_of_hall);
    EXPECT_EQ(area.key_list, "LETR");

    std::vector<std::string> lines = caller_lines();
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "The Quillane 1.2b -- Location: Talking to Lorcan Brix");
    EXPECT_EQ(lines[1], rule);
    EXPECT_EQ(lines[2], " Lorcan looks you over and smiles. \"Talk to me,\" he encourages you.");
    EXPECT_EQ(lines[5], " Start out by asking about EXPERIENCE or HALVARIN or something...  Remember");
    EXPECT_EQ(lines[8], " to be, by any means.   :)");
    EXPECT_EQ(lines[9], rule);
    // No menu, no Re-List item and no third rule before the conversation.
    std::size_t say = 0;
    while (say < lines.size() && lines[say].find("Say Something:") == std::string::npos) ++say;
    ASSERT_LT(say, lines.size());
    for (std::size_t i = 10; i < say; ++i) EXPECT_EQ(lines[i], "") << i;

    // The screen is cleared before the end of the hall is shown.
    const std::string raw = script_caller_output();
    std::size_t asked = raw.find("Say Something:");
    std::size_t cleared = raw.find("\x1b[2J", asked);
    std::size_t end_of_hall = raw.find("Location: \x1b", asked);
    ASSERT_NE(cleared, std::string::npos);
    ASSERT_NE(end_of_hall, std::string::npos);
    EXPECT_LT(cleared, end_of_hall);

    std::size_t title = say;
    while (title < lines.size() && lines[title].find("Location: End of the Hall") == std::string::npos) ++title;
    ASSERT_LT(title, lines.size()) << caller_text();
    expect_screen(lines, title, screens[2]);
}

// The whole screen of each location as a visit shows it at the command
// prompt (status line included): the caller walks there, and the line drops
// while the prompt waits, which leaves the screen as it was.
TEST(locations, whole_screens_at_the_prompt) {
    struct row {
        const char* golden;
        std::vector<std::string> keys;   // after the greeting's any-key
    } rows[] = {
        {"hall", {}},
        {"hallway", {"W"}},
        {"end_of_hall", {"W", "W"}},
        {"conversation", {"W", "W", "T"}},
        {"office", {"W", "W", "E"}},
        {"trash_can", {"D"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.golden);
        host_options options = remote_caller();
        options.players = demo_players();
        options.players[0].closet_fights = "11";   // the office door opens
        test_host h = make_test_host(options);
        caller_types({"x"});
        caller_types(r.keys);
        script_hangup(1);
        run_visit(h);
        expect_screen(std::string("location_") + r.golden);
    }
}

// Each location has one row of its own, found by its value: a row moved in
// the table still answers for its location, a number that is none has none.
TEST(locations, one_row_for_each_location) {
    std::set<std::string> titles;
    for (int n = 1; n <= 6; ++n) {
        const std::string title = location_title(static_cast<location>(n));
        EXPECT_FALSE(title.empty()) << n;
        EXPECT_TRUE(titles.insert(title).second) << n << " shares its title: " << title;
    }
    for (int n : {0, 7, -1}) {
        EXPECT_EQ(location_title(static_cast<location>(n)), "") << n;
        EXPECT_EQ(location_key_list(static_cast<location>(n)), "") << n;
    }
}

// Every key a location's menu offers runs a command there, and every command
// row's key is on that location's menu: the location table and the command
// rows cannot drift apart.
TEST(locations, key_lists_match_the_command_rows) {
    const struct row {
        location where;
        const char* keys;   // as the key list holds them, the default last
    } rows[] = {
        {location::hall, "WD*"},      {location::hallway, "WBAR"}, {location::end_of_hall, "LETR"},
        {location::conversation, ""}, {location::office, "LR"},    {location::trash_can, "123"},
    };
    for (const row& r : rows) {
        const std::string offered = location_key_list(r.where);
        EXPECT_EQ(offered, r.keys) << location_title(r.where);
        std::string menu = offered, commands = command_keys(r.where);
        std::sort(menu.begin(), menu.end());
        std::sort(commands.begin(), commands.end());
        EXPECT_EQ(commands, menu) << location_title(r.where);
        // One row a key: a second row for a key would never run.
        EXPECT_EQ(std::adjacent_find(commands.begin(), commands.end()), commands.end()) << location_title(r.where);
    }
}
