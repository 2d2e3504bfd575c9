// The area's commands on the host's data: own stats everywhere, the roster,
// the colour-code tester, the nuisance and the patient files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "addon/area/commands.h"
#include "addon/area/locations.h"
#include "addon/frame/frame.h"
#include "addon/frame/status.h"
#include "addon/hostdata/player.h"
#include "platform/screen.h"
#include "platform/script.h"
#include "tests/support/direct_step.h"

namespace {

// Twenty-nine blanks, the colour code `8 and fifteen bytes of 0xC4. The nuisance tests expect it
// as the closing line of a news entry, byte for byte, line break included.
const std::string separator = std::string(29, ' ') + "`8" + std::string(15, '\xC4') + "\r\n";



// A time of day whose seed makes the first two-way draw of a visit `wanted`.
double time_for_first_draw(int wanted) {
    // Tries each second from 8:00 (28800) up to but not including 20:00 (72000) and returns the
    // first whose negated value, used as the seed, gives the wanted draw. The search reseeds the
    // shared generator and draws from it, so tests call it before the visit runs.
    for (int t = 8 * 3600; t < 20 * 3600; ++t) {
        random_seed(-static_cast<double>(t));
        if (random_draw(2) == wanted) return t;
    }
    // Records the failure without leaving the function, because a fatal gtest assertion cannot be
    // used where a value has to be returned. The noon time only lets the calling test go on.
    ADD_FAILURE() << "no time found";
    return 12 * 3600;
}

// Offsets of `parts` in `text`, each searched after the one before; npos
// when one is missing.
bool in_order(const std::string& text, const std::vector<std::string>& parts) {
    std::size_t at = 0;
    for (const auto& p : parts) {
        // The search resumes from where the previous part was found, so neighbouring parts in a
        // list should differ. The lists below put a location name between two "Your Name:" entries
        // for that reason. An empty list counts as in order.
        at = text.find(p, at);
        if (at == std::string::npos) return false;
    }
    return true;
}

}  // namespace

// The key read at the prompt: Enter and the empty key (a typed backquote)
// take the default key; any other first character, byte 0 of a special key
// included, is the command.
TEST(area_commands, prompt_keys) {
    struct row {
        const char* what;
        location where;
        const char* key_list;
        bool local;   // typed on the local keyboard, else by the caller
        // A std::string built with an explicit length, because a special key begins with byte 0
        // and a plain C string would end there: "\0H" has to arrive as two bytes.
        std::string key;
        command_result result;
        const char* shown;   // "" when nothing in particular
    } rows[] = {
        {"Enter at the hall leaves", location::hall, "WD*", false, "\r", leave_area, ""},
        {"a backquote counts as Enter", location::hall, "WD*", false, "`", leave_area, ""},
        {"lower-case letters are upper-cased", location::hall, "WD*", false, "w", move_to(location::hallway), ""},
        {"an arrow key at the hall is no command", location::hall, "WD*", true, std::string("\0H", 2), unrecognised,
         ""},
        {"a function key at the hall is no command", location::hall, "WD*", true, std::string("\0;", 2),
         unrecognised, ""},
        {"Enter in the hallway goes back to the hall", location::hallway, "WBAR", false, "\r",
         move_to(location::hall), ""},
        {"an arrow key at the trash can makes up an option", location::trash_can, "123", true,
         std::string("\0P", 2), unrecognised, "Make up new options?"},
        {"Enter at the trash can reconsiders", location::trash_can, "123", false, "\r", move_to(location::hall),
         ""},
    };
    for (const row& r : rows) {
        direct_step step(remote_caller());
        // Set by hand because command_step() is called directly here, without a visit that walks
        // the caller to the location first.
        area.key_list = r.key_list;
        if (r.local) script_key(r.key, 0.05);
        else caller_types({r.key});
        EXPECT_EQ(command_step(r.where), r.result) << r.what;
        // An empty `shown` is found at offset 0 of any text, so rows without a particular message
        // pass this check.
        EXPECT_NE(caller_text().find(r.shown), std::string::npos) << r.what << "\n" << caller_text();
        // Holds for the trash can rows too: neither the made-up option nor Enter may mark the
        // trash as dug.
        EXPECT_EQ(flag_at(records.player.flag_string, trash_dug_mark), ' ') << r.what;
    }
}

// A caller's cursor and function keys, as terminals send them, at the hall
// and in the hallway: each is one unrecognised command (or, too long for a
// key, nothing at all), so Left digs nothing and Down starts no nuisance.
TEST(area_commands, cursor_and_function_keys_are_no_commands) {
    const std::string esc = "\x1b";
    // One chunk of bytes handed to script_caller() with its delay. Splitting a key over several
    // pieces tests that a sequence arriving in parts is still put together as one key.
    struct piece {
        std::string bytes;
        double after;
    };
    struct row {
        const char* what;
        std::vector<piece> key;
        int answers;   // unrecognised-command answers it gives at each place
    } rows[] = {
        {"Up", {{esc + "[A", 0.05}}, 1},
        {"Down", {{esc + "[B", 0.05}}, 1},
        {"Right", {{esc + "[C", 0.05}}, 1},
        {"Left", {{esc + "[D", 0.05}}, 1},
        {"Up in application mode", {{esc + "OA", 0.05}}, 1},
        {"Down in application mode", {{esc + "OB", 0.05}}, 1},
        {"Right in application mode", {{esc + "OC", 0.05}}, 1},
        {"Left in application mode", {{esc + "OD", 0.05}}, 1},
        {"F1", {{esc + "OP", 0.05}}, 1},
        {"F2", {{esc + "OQ", 0.05}}, 1},
        {"F3", {{esc + "OR", 0.05}}, 1},
        {"F4", {{esc + "OS", 0.05}}, 1},
        {"F1 with parameters", {{esc + "[11~", 0.05}}, 1},
        {"Left in three reads", {{esc, 0.05}, {"[", 0.1}, {"D", 0.1}}, 1},
        {"Down in two reads", {{esc + "[", 0.05}, {"B", 0.2}}, 1},
        {"F1 in three reads", {{esc + "[1", 0.05}, {"1", 0.2}, {"~", 0.2}}, 1},
        {"a lone ESC", {{esc, 0.05}}, 1},
        {"a sequence too long for a key",
         {{esc + "[" + std::string(20, '1'), 0.05}, {std::string(20, '1') + "D", 0.1}},
         0},
    };
    // Compared without its first two characters, as nuisance_outcomes does with its messages. Each
    // row counts it separately for the hall and the hallway.
    const std::string not_here = demo_messages()[253].substr(2);
    for (const row& r : rows) {
        test_host h = make_test_host(remote_caller());
        // Every scripted visit in these tests starts with this x, ahead of the first command key.
        caller_types({"x"});
        // The same key is played at the hall, then again in the hallway after W. R then returns to
        // the hall, and the late "*" ends the visit.
        for (const piece& p : r.key) script_caller(p.bytes, p.after);
        caller_types({"W"});
        for (const piece& p : r.key) script_caller(p.bytes, p.after);
        caller_types({"R"});
        script_caller("*", 2);   // after the clock has ticked, so the time written back shows
        run_visit(h);
        const std::string out = caller_text();
        // The first hallway heading splits the output: what comes before it belongs to the hall,
        // what follows to the hallway and the way back.
        const std::size_t hallway = out.find("Location: Somewhere in the Hall");
        ASSERT_NE(hallway, std::string::npos) << r.what << "\n" << out;
        EXPECT_EQ(count_of(out.substr(0, hallway), not_here), r.answers) << r.what << " at the hall";
        EXPECT_EQ(count_of(out.substr(hallway), not_here), r.answers) << r.what << " in the hallway";
        // Once on arrival and once after R. A third heading would mean that the key had redrawn
        // the hall or moved the caller.
        EXPECT_EQ(count_of(out, "Location: Hall in the Quillane"), 2) << r.what;
        // These texts would appear if the last letter of a sequence were taken as a command: D of
        // Left digs in the trash at the hall, while B of Down starts a nuisance and A of Up opens
        // the colour tester in the hallway.
        EXPECT_EQ(out.find("Rummaging in Trash Can"), std::string::npos) << r.what;
        EXPECT_EQ(out.find("So what will you do?"), std::string::npos) << r.what;
        EXPECT_EQ(out.find("Colour codes are a backquote"), std::string::npos) << r.what;
        EXPECT_EQ(flag_on_file(h, 1, trash_dug_mark), ' ') << r.what;
        EXPECT_EQ(flag_on_file(h, 1, nuisance_mark), ' ') << r.what;
        EXPECT_EQ(file_of(h, "Quillane.Trs"), " \r\n") << r.what;
        // The visit ended with "*": the time left was written back.
        EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0").substr(0, 4), " 59 ") << r.what;
    }
}

// V followed by x shows the stats and returns, at the hall, the trash can, the hallway, the end of
// the hall and the office in turn. The last one uses a lower-case v. Option 3 leaves the trash can
// for the hall, and three R's lead back from the office.
TEST(area_commands, own_stats_at_every_location) {
    test_host h = make_test_host(remote_caller());
    caller_types({"x", "V", "x", "D", "V", "x", "3", "W", "V", "x", "W", "V", "x", "E", "v", "x", "R", "R", "R",
               "*"});
    run_visit(h);
    std::string out = caller_text();
    EXPECT_EQ(count_of(out, "          Your Name: Samwise"), 5);
    EXPECT_TRUE(in_order(out, {"Hall in the Quillane", "Your Name:", "Rummaging in Trash Can", "Your Name:",
                               "Somewhere in the Hall", "Your Name:", "End of the Hall", "Your Name:",
                               "Inside Dr. Rudeve's Office", "Your Name:"}));
    EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0").substr(0, 4), " 59 ");
    // The caller stood at the trash can but chose only V and 3, so the digging mark must stay
    // blank.
    EXPECT_EQ(flag_on_file(h, 1, trash_dug_mark), ' ');
}

// L lists the players, the caller included, and the x after it ends the pause. The second "End of
// the Hall" heading shows that the location is drawn afresh after the list.
TEST(area_commands, roster_from_the_end_of_the_hall) {
    test_host h = make_test_host(remote_caller());
    caller_types({"x", "W", "W", "L", "x", "R", "R", "*"});
    run_visit(h);
    std::string out = caller_text();
    EXPECT_TRUE(in_order(out, {"KRAZIUM: Cast of Crazies", "Red Ruth", "Morwenna", "Samwise", "Old Tobias",
                               "Dr. Quack", "Pim", "End of the Hall"}))
        << out;
    EXPECT_EQ(count_of(out, "Location: End of the Hall"), 2);
}

TEST(area_commands, colour_tester_shows_the_codes_in_colour) {
    test_host h = make_test_host(remote_caller());
    caller_types({"x", "W", "A"});
    caller_types_line("`@hi `%there");
    caller_types({"x", "R", "*"});
    run_visit(h);
    std::string raw = script_caller_output();
    std::size_t shown = raw.find("This is how your line comes out:");
    ASSERT_NE(shown, std::string::npos);
    // The codes themselves disappear: `@ becomes bright red (1;31) and `% bright white (1;37). The
    // line is indented by two blanks and followed by two line breaks. Searching from `shown` skips
    // the echo of the typed line.
    EXPECT_NE(raw.find("\r\n  \x1b[1;31;40mhi \x1b[1;37;40mthere\r\n\r\n", shown), std::string::npos);
    EXPECT_TRUE(in_order(caller_text(), {"Colour codes are a backquote", "Press Enter when you are done typing.",
                                         "This is how your line comes out:", "PresS AnY KeY",
                                         "Somewhere in the Hall"}));
    EXPECT_EQ(count_of(caller_text(), "Location: Somewhere in the Hall"), 2);
}

// The tester's help reads as a legend: every code character is shown, in
// the colour it selects, on the caller's side and on the local screen.
TEST(area_commands, colour_tester_legend_shows_each_code_in_its_colour) {
    // One character has two colour numbers here. The caller's escape sequence uses the ANSI order
    // and the local screen the PC palette order, so red is 31 on one side and 4 on the other, and
    // blue is 34 and 1. Codes from 8 on add the bright attribute, and '0' stands for colour 10,
    // not for black.
    struct row {
        char code;
        const char* sequence;   // what the caller gets just before the character
        int colour;             // the character's foreground on the local screen
        const char* name;
    } rows[] = {
        {'1', "\x1b[0;34;40m", 1, "blue"},        {'2', "\x1b[0;32;40m", 2, "green"},
        {'3', "\x1b[0;36;40m", 3, "cyan"},        {'4', "\x1b[0;31;40m", 4, "red"},
        {'5', "\x1b[0;35;40m", 5, "magenta"},     {'6', "\x1b[0;33;40m", 6, "brown"},
        {'7', "\x1b[0;37;40m", 7, "grey"},        {'8', "\x1b[1;30;40m", 8, "dark grey"},
        {'9', "\x1b[1;34;40m", 9, "light blue"},  {'0', "\x1b[1;32;40m", 10, "light green"},
        {'!', "\x1b[1;36;40m", 11, "light cyan"}, {'@', "\x1b[1;31;40m", 12, "light red"},
        {'#', "\x1b[1;35;40m", 13, "light magenta"}, {'$', "\x1b[1;33;40m", 14, "yellow"},
        {'%', "\x1b[1;37;40m", 15, "white"},
    };
    direct_step step(remote_caller());
    caller_types({"A"});
    // An empty line is enough, since only the help is examined. The tester still shows its pause,
    // which the x answers, and then asks for a redraw.
    caller_types_line("");
    caller_types({"x"});
    EXPECT_EQ(command_step(location::hallway), redraw);
    const std::string raw = script_caller_output();
    const std::size_t from = raw.find("Colour codes are a backquote");
    const std::size_t to = raw.find("Press Enter when you are done typing.");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // Only the text between heading and typing hint is searched, so a match elsewhere in the
    // output cannot satisfy a legend entry.
    const std::string help = raw.substr(from, to - from);
    // The screen still shows the help above the typed line.
    int top = 0;
    // Stops at the first screen row with the heading. Rows count from 1, which leaves 0 to mean
    // not found.
    for (int n = 1; n <= 24 && top == 0; ++n)
        if (screen_text(n).find("Colour codes are a backquote") != std::string::npos) top = n;
    ASSERT_GT(top, 0) << screen_dump();
    for (const row& r : rows) {
        const std::string entry = std::string(1, r.code) + " " + r.name;
        // The sequence must stand directly before the code character with nothing between
        // character and name, so that "1 blue" is blue as a whole.
        EXPECT_NE(help.find(r.sequence + entry), std::string::npos) << r.name << " in\n" << help;
        int shown_row = 0;
        std::size_t column = std::string::npos;
        // The legend has to fit into the four rows below its heading; an entry further down counts
        // as missing.
        for (int n = top + 1; n <= top + 4 && shown_row == 0; ++n) {
            std::string text = screen_text(n);
            // Moves on by one column after a hit that fails the whole-name test, so a later match
            // in the same row is still found.
            for (std::size_t at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1)) {
                // The whole name, not the start of a longer one ("red" in "light red").
                if ((at == 0 || text[at - 1] == ' ') &&
                    (at + entry.size() == text.size() || text[at + entry.size()] == ' ')) {
                    shown_row = n;
                    column = at;
                    break;
                }
            }
        }
        ASSERT_GT(shown_row, 0) << r.name << " not in the legend:\n" << screen_dump();
        // screen_text() counts rows from 1 but screen.cells from 0, hence the minus one. The
        // column is already an offset from 0. The cell checked is the code character, the first of
        // the entry.
        EXPECT_EQ(screen.cells[shown_row - 1][column].fg, r.colour) << r.name;
    }
}

// The tester's line keeps its two line breaks whatever it ends with, on the
// caller's side and on the local screen (the any-key prompt stands two rows
// below the line).
TEST(area_commands, colour_tester_line_endings) {
    struct row {
        // A single backquote at the end is dropped. Two in a row send the plain grey sequence
        // 0;37;40, and a third adds nothing to that. A line of one backquote comes out empty but
        // still gets its line breaks.
        std::string typed;
        std::string sent;    // what the caller gets between the two blanks and the line breaks
        std::string shown;   // the local row of the line, trailing blanks cut
    } rows[] = {
        {"`@hi", "\x1b[1;31;40mhi", "  hi"},
        {"hi`", "hi", "  hi"},
        {"hi``", "hi\x1b[0;37;40m", "  hi"},
        {"hi```", "hi\x1b[0;37;40m", "  hi"},
        {"`", "", ""},
    };
    for (const row& r : rows) {
        direct_step step(remote_caller());
        caller_types({"A"});
        caller_types_line(r.typed);
        caller_types({"x"});
        EXPECT_EQ(command_step(location::hallway), redraw) << r.typed;
        const std::string raw = script_caller_output();
        const std::size_t shown = raw.find("This is how your line comes out:");
        ASSERT_NE(shown, std::string::npos) << r.typed;
        // The twenty blanks are the start of the centred any-key prompt. Including them proves
        // that exactly two line breaks separate the line from the prompt.
        EXPECT_NE(raw.find("\r\n  " + r.sent + "\r\n\r\n" + std::string(20, ' '), shown), std::string::npos)
            << r.typed;
        int prompt_row = 0, heading_row = 0;
        for (int n = 1; n <= 24; ++n) {
            if (screen_text(n).find("PresS AnY KeY") != std::string::npos) prompt_row = n;
            if (screen_text(n).find("This is how your line comes out:") != std::string::npos) heading_row = n;
        }
        // Keeps prompt_row - 2 at 1 or more, so the line's row below is a real screen row.
        ASSERT_GT(prompt_row, 2) << r.typed;
        // With the heading on row 10, the line is on row 11, row 12 is empty and the prompt is on
        // row 13.
        EXPECT_EQ(heading_row, prompt_row - 3) << r.typed;
        std::string line = screen_text(prompt_row - 2);
        // For a row of blanks find_last_not_of() gives npos, and npos + 1 wraps to 0, so the
        // trimmed line is empty as the "`" row expects.
        EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1), r.shown) << r.typed;
    }
}

// One nuisance is allowed per visit here. A draw of 2 makes the news and clears the X at position
// 12; a draw of 1 writes nothing and leaves the X. Both set the nuisance mark. A deed of four
// characters is turned down without using up the try or a random draw, while five blanks are long
// enough.
TEST(area_commands, nuisance_outcomes) {
    const std::string first_line = "`0Samwise `2was a nuisance in the Quillane today, after deciding to\r\n";
    struct row {
        const char* what;
        std::vector<std::string> deeds;   // one B each, then one more B
        int draw;                         // the two-way draw of the try that counts
        std::string news;
        char nuisance, position_12;
        std::vector<int> messages;        // texts shown, in order
    } rows[] = {
        {"success", {"pull the fire alarm"}, 2, first_line + "pull the fire alarm\r\n" + separator, '.', ' ',
         {311, 314, 315, 316, 317}},
        {"no effect", {"hum loudly"}, 1, "", '.', 'X', {311, 312, 316, 317}},
        {"too short, then five blanks", {"abcd", "     "}, 2, first_line + "     \r\n" + separator, '.', ' ',
         {313, 311, 314, 315, 316, 317}},
    };
    for (const auto& r : rows) {
        host_options o = remote_caller();
        o.players = demo_players();
        // Eleven blanks put the X at position 12, and seven more before the bar bring the string
        // to 20 characters. Without the X, success and failure would leave the same blank there.
        o.players[0].flag_string = std::string(11, ' ') + "X" + std::string(7, ' ') + "|";
        test_host h = make_test_host(o);
        // The clock is set before run_visit() because the visit's first draw follows from the time
        // of day.
        script_reset(time_for_first_draw(r.draw));
        caller_types({"x", "W"});
        for (const auto& d : r.deeds) {
            caller_types({"B"});
            caller_types_line(d);
        }
        // The extra B comes after the try that counts. It must bring the closing messages 316 and
        // 317 but no new question.
        caller_types({"B", "R", "*"});
        run_visit(h);
        EXPECT_EQ(read_bytes(h.news), r.news) << r.what;
        EXPECT_EQ(flag_on_file(h, 1, nuisance_mark), r.nuisance) << r.what;
        EXPECT_EQ(flag_on_file(h, 1, prank_mark), r.position_12) << r.what;
        std::map<int, std::string> texts = demo_messages();
        std::vector<std::string> shown;
        for (int m : r.messages) shown.push_back(texts[m].substr(2));
        EXPECT_TRUE(in_order(caller_text(), shown)) << r.what;
        // One question for each deed typed, the one turned down as too short included, and none
        // for the extra B.
        EXPECT_EQ(count_of(caller_text(), "So what will you do?"), static_cast<int>(r.deeds.size())) << r.what;
    }
}

// The escape is sent as a separate chunk so that it arrives as a key by itself. Bell and byte 1
// sit inside ordinary text. All three must vanish, while the typed colour code `$ stays in the
// news as it was entered.
TEST(area_commands, news_lines_carry_no_control_bytes) {
    test_host h = make_test_host(remote_caller());
    script_reset(time_for_first_draw(2));
    caller_types({"x", "W", "B"});
    script_caller("`$smash", 0.05);
    script_caller("\x1b", 0.05);
    script_caller(" the\x07\x01 tv", 0.05);
    script_caller("\r", 0.05);
    caller_types({"R", "*"});
    run_visit(h);
    std::string news = read_bytes(h.news);
    EXPECT_NE(news.find("\r\n`$smash the tv\r\n" + separator), std::string::npos) << news;
    for (std::size_t i = 0; i < news.size(); ++i)
        if (news[i] != '\r' && news[i] != '\n') {
            // The cast matters where char is signed: the separator's 0xC4 bytes would be negative
            // and fail the comparison.
            EXPECT_GE(static_cast<unsigned char>(news[i]), 32) << i;
        }
}

// Each way of not getting a file must give its own message, return prompt_again instead of redraw,
// and leave the closet fights as they were. With "0" the refusal comes before the name is asked,
// so that row types nothing. "SAMW" shows that part of a name in the wrong case still finds the
// caller, who is refused only after accepting the offer.
TEST(area_commands, patient_file_refusals) {
    struct row {
        const char* what;
        std::string closet_fights;
        std::vector<std::string> typed;   // the name, then answers to the offers
        std::string shown;
    } rows[] = {
        {"no closet fights", "0", {}, "Somehow, a feeling of sanity overcomes you, and you decide not to peek\r\n"
                                      " at another player's information."},
        {"empty name", "11", {"   "}, "You can't find a person's file without giving a name, you know."},
        {"no such player", "11", {"zzz"}, "Dr. Rudeve doesn't seem to have a file for that patient."},
        {"offer refused", "11", {"pim", "N"}, "Dr. Rudeve doesn't seem to have a file for that patient."},
        {"own file", "11", {"SAMW", "Y"}, "Your own file doesn't seem to be anywhere around."},
    };
    for (const auto& r : rows) {
        direct_step step(remote_caller());
        records.player.closet_fights = r.closet_fights;
        caller_types({"L"});
        if (!r.typed.empty()) caller_types_line(r.typed[0]);
        for (std::size_t i = 1; i < r.typed.size(); ++i) caller_types({r.typed[i]});
        EXPECT_EQ(command_step(location::office), prompt_again) << r.what;
        EXPECT_NE(caller_text().find(r.shown), std::string::npos) << r.what << "\n" << caller_text();
        EXPECT_EQ(records.player.closet_fights, r.closet_fights) << r.what;
        EXPECT_EQ(caller_text().find("Patient File"), std::string::npos) << r.what;
    }
}

// The rows check how item letters become names, including a "0" and a blank for having nothing.
// Defense letters L and z are both expected to show as Padded Cell Suit.
TEST(area_commands, patient_file_layout_and_item_letters) {
    struct row {
        std::string weapon, defense, weapon_name, defense_name;
    } rows[] = {
        {"A", "C", "Rolled Newspaper", "Straitjacket"},
        {"0", " ", "Bare Hands", "Hospital Gown"},
        {"M", "z", "Industrial Floor Buffer", "Padded Cell Suit"},
        {"K", "L", "Defibrillator", "Padded Cell Suit"},
    };
    for (const auto& r : rows) {
        host_options o = remote_caller();
        o.players = demo_players();
        host_player t;
        // The colour code belongs to the stored name, yet "targ" must find the player and the
        // heading must read plain "Target".
        t.name = "`#Target";
        t.money_on_hand = "777";
        t.money_stashed = "12345";
        t.weapon = r.weapon;
        t.defense = r.defense;
        // Positions 7 to 9 hold "9 1", which the file prints as the notches with the inner blank
        // kept. Ten blanks and the bar fill the string to 20 characters.
        t.flag_string = "   *  9 1" + std::string(10, ' ') + "|";
        t.door_guard_name = "Hulk";
        o.players.push_back(t);
        direct_step step(o);
        caller_types({"L"});
        caller_types_line("targ");
        caller_types({"\r", "x"});   // Enter accepts the offer
        EXPECT_EQ(command_step(location::office), redraw) << r.weapon;
        std::vector<std::string> lines = caller_lines();
        auto first = std::find(lines.begin(), lines.end(),
                               "--------------- Target's Patient File ---------------");
        ASSERT_NE(first, lines.end()) << caller_text();
        std::vector<std::string> want = {
            "",
            "",
            "        Crazy Bucks On Hand: 777",
            "        Crazy Bucks Stashed: 12345",
            "            Bedpost Notches: 9 1",
            "                     Weapon: " + r.weapon_name,
            "                    Defense: " + r.defense_name,
            "       Has Unfair Advantage? YES",
            "          Door Guard's Name: Hulk",
            "",
            "",
        };
        // Heading, the eleven wanted lines and the prompt make 13. The assertion is fatal because
        // the indexing below would otherwise run past the end of the lines.
        ASSERT_GE(lines.end() - first, static_cast<long>(want.size()) + 2);
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(first[1 + i], want[i]) << r.weapon << " " << i;
        EXPECT_NE(first[1 + want.size()].find("PresS AnY KeY"), std::string::npos);
        // A file that is actually shown costs one closet fight, unlike the refusals above.
        EXPECT_EQ(records.player.closet_fights, "10");
    }
}

// The first view takes the closet fights from 11 to 10. R then leads out to the end of the hall,
// where a second E must be refused, and the remaining keys walk back and leave.
TEST(area_commands, viewing_at_eleven_locks_the_door) {
    test_host h = make_test_host(remote_caller());
    caller_types({"x", "W", "W", "E", "L"});
    caller_types_line("pim");
    caller_types({"Y", "x", "R", "E", "R", "R", "*"});
    run_visit(h);
    std::string out = caller_text();
    EXPECT_TRUE(in_order(out, {"Pim's Patient File", "Has Unfair Advantage? NO", "Inside Dr. Rudeve's Office",
                               "End of the Hall", "Dr. Rudeve's office door is locked right now."}))
        << out;
    // The closet fights are the two characters from offset 86 of the stored record, so this proves
    // that the new count reached the file and not just memory.
    EXPECT_EQ(player_record_of(h, 1).substr(86, 2), "10");
}

// The prompt shows the clock as the status line does, cut to its 9 columns.
TEST(area_commands, prompt_shows_the_time_left_in_nine_columns) {
    // "123456:59" fills the nine columns exactly. "1234567:08" has ten characters and loses its
    // last digit, and the large negative value is cut before its colon. Seconds are padded to two
    // digits, as in "0:05".
    struct row {
        int minutes, seconds;
        const char* shown;
    } rows[] = {
        {60, 0, "60:00"},         {0, 5, "0:05"},          {-1, 58, "-1:58"},
        {123456, 59, "123456:59"}, {1234567, 8, "1234567:0"}, {-2147483647, 0, "-21474836"},
    };
    for (const row& r : rows) {
        direct_step step(remote_caller());
        area.key_list = "WD*";
        // Set after direct_step is built, so that the prompt drawn by command_step() reads these
        // values.
        clk.minutes_left = r.minutes;
        clk.seconds_left = r.seconds;
        caller_types({"\r"});
        EXPECT_EQ(command_step(location::hall), leave_area) << r.shown;
        // The ", Hits: " right behind the time is what proves the cut: an uncut "1234567:08" would
        // also contain "1234567:0", but not followed by the comma.
        EXPECT_NE(caller_text().find(std::string(" Time Remaining: ") + r.shown + ", Hits: "), std::string::npos)
            << r.shown << "\n" << caller_text();
    }
}
