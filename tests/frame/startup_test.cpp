// Whole visits on the scripted platform: start-up order, the walk through
// the hall, the hallway and its end, the ways a visit ends, and the files
// left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addon/frame/startup.h"
#include "addon/hostdata/host_config.h"
#include "platform/screen.h"
#include "platform/script.h"
#include "tests/support/visit.h"

namespace {





}  // namespace

// The node number is taken from at most two characters after the first N of either case. "N123"
// therefore gives 12 and "N 4" gives 4, while "/NOLOG N3" gives 0 because the N of NOLOG comes
// first and no digit follows it. An N with nothing usable behind it still counts as found, as node
// 0.
TEST(command_line, node_number) {
    struct row {
        const char* line;
        bool found;
        int node;
    } rows[] = {
        {"n7", true, 7},        {" N5", true, 5},     {"N123", true, 12}, {"N", true, 0},
        {"/NOLOG N3", true, 0}, {"N18", true, 18},    {"N 4", true, 4},   {"", false, 0},
        {"X1", false, 0},       {"xyz n2", true, 2},
    };
    for (const auto& r : rows) {
        // The start value matches no row, so a call that returns true without setting the node
        // fails the comparison below. For a line without an N just the return value is checked.
        int node = -99;
        EXPECT_EQ(node_from_command_line(r.line, node), r.found) << r.line;
        if (r.found) {
            EXPECT_EQ(node, r.node) << r.line;
        }
    }
    // Node 0 maps to the extension CFG; other nodes use their plain number as the extension,
    // without padding.
    EXPECT_EQ(node_file_name("KRAZIUM", 0), "KRAZIUM.CFG");
    EXPECT_EQ(node_file_name("MODEM", 3), "MODEM.3");
    EXPECT_EQ(node_file_name("KRAZIUM", 18), "KRAZIUM.18");
}

TEST(visit, no_node_shows_usage_and_touches_nothing) {
    test_host h = make_test_host(remote_caller());
    std::string players = file_of(h, "PLAYERS.DAT");
    // The line holds no N, so the visit stops at the usage note, before the player file is changed
    // or the date file is created. The return value is still 0.
    EXPECT_EQ(run_visit(h, "/QUIET"), 0);
    EXPECT_NE(script_plain_output().find("Note: You must now pass a node number to Krazium, in the"),
              std::string::npos);
    EXPECT_NE(screen_text(1).find("Note: You must now pass"), std::string::npos);
    // The cells count from 0 while screen_text counts rows from 1, so this is the first character
    // of the row checked just above.
    EXPECT_EQ(screen.cells[0][0].fg, 15);
    EXPECT_EQ(file_of(h, "PLAYERS.DAT"), players);
    EXPECT_EQ(file_of(h, "Quillane.Dte"), "");
    EXPECT_EQ(script_caller_output(), "");
}

TEST(visit, walk_there_and_back_then_leave) {
    test_host h = make_test_host(remote_caller());
    // The x is used up before the first prompt. The other keys go hall, hallway, end of hall, then
    // back by the same way, and the star leaves from the hall.
    caller_types({"x", "W", "W", "R", "R"});
    // The delay lets the clock tick at least once after 60:00, so that the minutes on file and on
    // the status line read 59. Without it the visit could end while they still read 60.
    script_caller("*", 1.5);
    EXPECT_EQ(run_visit(h), 0);
    std::string out = caller_text();
    std::size_t title = out.find("The Quillane (A Krazium IGM) Version 1.2b");
    // Each find gives the first showing of a place, which is enough to prove the outward order.
    // The way back shows up in the count of two for the hall.
    std::size_t hall = out.find("Location: Hall in the Quillane");
    std::size_t hallway = out.find("Location: Somewhere in the Hall");
    std::size_t end = out.find("Location: End of the Hall");
    ASSERT_NE(title, std::string::npos);
    ASSERT_NE(hall, std::string::npos);
    ASSERT_NE(hallway, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(title, hall);
    EXPECT_LT(hall, hallway);
    EXPECT_LT(hallway, end);
    EXPECT_EQ(count_of(out, "Location: Hall in the Quillane"), 2);
    EXPECT_NE(out.find("The elevator begins to slowly rise, but then suddenly lurches violently."),
              std::string::npos);
    EXPECT_NE(out.find("Nurse Brisa is trying to maintain order"), std::string::npos);
    // The in-area mark is cleared on the way out and the time is written back.
    EXPECT_EQ(flag_on_file(h, 1, 13), ' ');
    EXPECT_EQ(flag_on_file(h, 1, 20), '|');
    std::string time_left = read_bytes(h.root + "/TimeLeft.0");
    EXPECT_NE(time_left, time_left_text(60, 0));
    // The file holds minutes and seconds on separate lines, each number with a blank on both
    // sides, so the first four characters are the whole minutes field.
    EXPECT_EQ(time_left.substr(0, 4), " 59 ");
    EXPECT_EQ(file_of(h, "Quillane.Dte"), "12-22-2026\r\n");
    // An empty trash list is one line with a single blank. Record numbers are stored on the lines
    // after it, as the trash tests below set them up.
    EXPECT_EQ(file_of(h, "Quillane.Trs"), " \r\n");
    // The status line names the player and the caller.
    EXPECT_NE(screen_text(25).find("Samwise"), std::string::npos);
    EXPECT_NE(screen_text(25).find("Sam Sysop"), std::string::npos);
    EXPECT_NE(screen_text(25).find("Mins: 59:"), std::string::npos);
}

TEST(visit, other_records_come_back_byte_for_byte) {
    test_host h = make_test_host(remote_caller());
    std::string before = file_of(h, "PLAYERS.DAT");
    caller_types({"x", "\r"});
    run_visit(h);
    std::string after = file_of(h, "PLAYERS.DAT");
    // An assertion rather than an expectation, because substr below throws if the file has become
    // shorter than 240 bytes. It also catches a record added at the end.
    ASSERT_EQ(after.size(), before.size());
    // The caller plays record 1, the first 240 bytes, and saving may change that part. The
    // comparison therefore starts at the second record.
    EXPECT_EQ(after.substr(240), before.substr(240));
}

TEST(visit, prompt_shows_time_hits_and_keys) {
    test_host h = make_test_host(remote_caller());
    // Here the first key is the delayed one: the prompt is drawn after it, so the second must have
    // passed by then for the prompt to say 59. A delay on the star would come too late.
    script_caller("x", 1.5);
    script_caller("*");
    run_visit(h);
    std::string raw = script_caller_output();
    // Samwise: 74 hit points, skill 3; level 3 maximum in the demo table is 15 + 90.
    EXPECT_NE(caller_text().find(" Time Remaining: 59:"), std::string::npos);
    EXPECT_NE(caller_text().find(", Hits: 74 of 105"), std::string::npos);
    // The raw bytes are needed to see the colours: red brackets, bright red for the keys W and D,
    // and yellow for the star. The last sequence leaves yellow set for what follows the prompt.
    EXPECT_NE(raw.find("\x1b[0;31;40m[\x1b[1;31;40mWD\x1b[1;33;40m*\x1b[0;31;40m]: \x1b[1;33;40m"),
              std::string::npos);
}

TEST(visit, enter_takes_the_default_key) {
    // Hall: Enter leaves. Hallway and end of hall: Enter goes one step back.
    test_host h = make_test_host(remote_caller());
    // These two Enters lead from the end of the hall to the hallway and on to the hall. The
    // delayed third one leaves, which gives one showing of the end and two of each other place.
    caller_types({"x", "W", "W", "\r", "\r"});
    script_caller("\r", 1.5);
    run_visit(h);
    std::string out = caller_text();
    EXPECT_EQ(count_of(out, "Location: End of the Hall"), 1);
    EXPECT_EQ(count_of(out, "Location: Somewhere in the Hall"), 2);
    EXPECT_EQ(count_of(out, "Location: Hall in the Quillane"), 2);
    EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0").substr(0, 4), " 59 ");
}

TEST(visit, unknown_key_prints_message_and_prompts_again) {
    test_host h = make_test_host(remote_caller());
    caller_types({"x", "Q", "R", "*"});   // R is a key of another location
    run_visit(h);
    std::string out = caller_text();
    // Q and R are refused once each. A refusal prompts again without drawing the place anew, so
    // the hall appears once while the prompts number three, for Q, R and the star.
    EXPECT_EQ(count_of(out, "That is not something you can do here."), 2);
    EXPECT_EQ(count_of(out, "Location: Hall in the Quillane"), 1);
    EXPECT_EQ(count_of(out, "Your Command?"), 3);
}

TEST(visit, question_mark_redraws) {
    test_host h = make_test_host(remote_caller());
    caller_types({"x", "?", "*"});
    run_visit(h);
    // One showing is the arrival, the other the answer to the question mark.
    EXPECT_EQ(count_of(caller_text(), "Location: Hall in the Quillane"), 2);
}

TEST(visit, office_door_opens_only_at_eleven_fifteen_nineteen) {
    struct row {
        const char* fights;
        bool opens;
    } rows[] = {{"11", true}, {"15", true}, {"19", true}, {"10", false},
                {"12", false}, {"0", false}, {"-3", false}};
    for (const auto& r : rows) {
        host_options o = remote_caller();
        o.players = demo_players();
        o.players[0].closet_fights = r.fights;
        test_host h = make_test_host(o);
        // One key list serves both outcomes. Whether or not E gets into the office, there are
        // enough R keys to come back to the hall; any left over are refused there, and the star
        // then leaves.
        caller_types({"x", "W", "W", "E", "R", "R", "R", "R", "*"});
        run_visit(h);
        std::string out = caller_text();
        // Both texts are checked in each row, so a door that opens and also claims to be locked
        // fails, as does one that does neither.
        EXPECT_EQ(out.find("Location: Inside Dr. Rudeve's Office") != std::string::npos, r.opens) << r.fights;
        EXPECT_EQ(out.find("Dr. Rudeve's office door is locked right now.") != std::string::npos, !r.opens)
            << r.fights;
    }
}

TEST(visit, dig_refused_when_trash_list_holds_the_record_today) {
    test_host h = make_test_host(remote_caller());
    // The stored date equals the scripted day, so the list counts as current and is kept. With an
    // older date it would be emptied and the dig allowed.
    write_bytes(h.data + "Quillane.Dte", "12-22-2026\r\n");
    // The caller's record is 1. It stands last, behind another number, so the search has to go
    // past the first entry.
    write_bytes(h.data + "Quillane.Trs", " \r\n4\r\n1\r\n");
    caller_types({"x", "D", "*"});
    run_visit(h);
    EXPECT_NE(caller_text().find("Better not risk it.  A doctor might see you or something."),
              std::string::npos);
    EXPECT_EQ(caller_text().find("Rummaging in Trash Can"), std::string::npos);
    EXPECT_EQ(file_of(h, "Quillane.Trs"), " \r\n4\r\n1\r\n");
    // Flag 19 is 'i' when today's list names the record; in the next test, where the list is
    // reset, it ends as a blank.
    EXPECT_EQ(flag_on_file(h, 1, 19), 'i');
}

TEST(visit, new_day_resets_the_trash_list) {
    test_host h = make_test_host(remote_caller());
    // The date is one day behind the scripted day. That empties the list down to its blank line
    // and puts the new date on file, so record 1, listed the day before, may dig again.
    write_bytes(h.data + "Quillane.Dte", "12-21-2026\r\n");
    write_bytes(h.data + "Quillane.Trs", " \r\n1\r\n");
    caller_types({"x", "D", "\r", "*"});   // Enter at the trash can: back to the hall, nothing spent
    run_visit(h);
    std::string out = caller_text();
    EXPECT_NE(out.find("Location: Rummaging in Trash Can"), std::string::npos);
    // Looking into the can without digging does not enter the record number, so the list stays
    // empty.
    EXPECT_EQ(file_of(h, "Quillane.Trs"), " \r\n");
    EXPECT_EQ(file_of(h, "Quillane.Dte"), "12-22-2026\r\n");
    EXPECT_EQ(flag_on_file(h, 1, 19), ' ');
    EXPECT_EQ(count_of(out, "Location: Hall in the Quillane"), 2);
}

TEST(visit, idle_caller_is_sent_back_without_the_time_written) {
    test_host h = make_test_host(remote_caller());
    caller_types({"x"});
    run_visit(h);
    // The limit is two minutes without a key. The upper bound leaves a few seconds for what
    // happens before the wait begins.
    EXPECT_GE(script_elapsed(), 120.0);
    EXPECT_LT(script_elapsed(), 125.0);
    EXPECT_EQ(flag_on_file(h, 1, 13), ' ');
    // The record is saved with its mark cleared, but the time file keeps the 60:00 the host wrote,
    // unlike a visit ended by the star or by time running out.
    EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0"), time_left_text(60, 0));
    EXPECT_EQ(script_port_closes(), 1);
}

TEST(visit, hang_up_and_terminate_at_the_prompt_save_the_record) {
    // Pass 0 drops the line and pass 1 has the platform end the program, both at five seconds. The
    // same results are expected of both.
    for (int how = 0; how < 2; ++how) {
        test_host h = make_test_host(remote_caller());
        caller_types({"x", "W"});
        if (how == 0) script_hangup(5); else script_terminate(5);
        run_visit(h);
        // This is far below the idle limit of 120 seconds, so the event itself must have ended the
        // visit.
        EXPECT_LT(script_elapsed(), 8.0) << how;
        EXPECT_EQ(flag_on_file(h, 1, 13), ' ') << how;
        EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0"), time_left_text(60, 0)) << how;
        EXPECT_NE(caller_text().find("Somewhere in the Hall"), std::string::npos) << how;
    }
}

TEST(visit, time_up_ends_the_visit_and_writes_the_time) {
    host_options o = remote_caller();
    o.minutes = 1;
    o.seconds = 3;
    test_host h = make_test_host(o);
    caller_types({"x"});
    run_visit(h);
    // 1:03 -> 0:59 takes four ticks.
    EXPECT_GE(script_elapsed(), 4.0);
    EXPECT_LT(script_elapsed(), 5.5);
    EXPECT_NE(caller_text().find("visiting hours are over"), std::string::npos);
    // The visit ends once the whole minutes reach 0, not at 0:00, so the 59 seconds still left are
    // written back.
    EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0"), " 0 \r\n 59 \r\n");
    EXPECT_EQ(flag_on_file(h, 1, 13), ' ');
}

TEST(visit, death_path_after_the_first_command) {
    host_options o = remote_caller();
    o.players = demo_players();
    o.players[0].hit_points = "0";
    test_host h = make_test_host(o);
    caller_types({"x", "W", "R", "*"});
    run_visit(h);
    std::string out = caller_text();
    EXPECT_NE(out.find("Everything goes dark."), std::string::npos);
    // The hallway is never shown: the death path follows the first command.
    EXPECT_EQ(out.find("Somewhere in the Hall"), std::string::npos);
    EXPECT_EQ(flag_on_file(h, 1, 2), '^');
    EXPECT_EQ(flag_on_file(h, 1, 13), ' ');
    // Dying counts as a regular end here: the time is written, as it is after leaving by the star.
    EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0").substr(0, 4), " 59 ");
}

TEST(visit, skill_level_zero_is_raised_after_the_first_save) {
    host_options o = remote_caller();
    o.players = demo_players();
    o.players[0].skill_level = "0";
    test_host h = make_test_host(o);
    caller_types({"x", "*"});
    run_visit(h);
    // The field is two bytes wide at offset 74, filled on the right with a blank. The raised value
    // gets there through a later save, at the latest the one on leaving.
    EXPECT_EQ(player_record_of(h, 1).substr(74, 2), "1 ");
}

TEST(visit, female_player_meets_nurse_fenn) {
    host_options o = remote_caller();
    o.players = demo_players();
    o.players[0].sex = "f";
    test_host h = make_test_host(o);
    caller_types({"x", "W", "R", "*"});
    run_visit(h);
    EXPECT_NE(caller_text().find("Nurse Fenn is trying to maintain order"), std::string::npos);
    // The record was set up with a small f, so the capital shows that the letter is converted and
    // then written back. Byte 31 counts from 0.
    EXPECT_EQ(player_record_of(h, 1)[31], 'F');
}

TEST(visit, unknown_caller_or_missing_record_leaves_the_player_file_alone) {
    // Pass 0 uses a caller the name list does not have. Pass 1 has a list entry, in the form
    // caller~player, whose player has no record. Both must end before the hall is shown.
    for (int which = 0; which < 2; ++which) {
        host_options o = remote_caller();
        if (which == 0) o.caller = "Nobody Known";
        else o.namelist = {"Sam Sysop~Ghost Player"};
        test_host h = make_test_host(o);
        std::string players = file_of(h, "PLAYERS.DAT");
        caller_types({"x", "*"});
        run_visit(h);
        EXPECT_EQ(file_of(h, "PLAYERS.DAT"), players) << which;
        EXPECT_EQ(caller_text().find("Hall in the Quillane"), std::string::npos) << which;
        EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0"), time_left_text(60, 0)) << which;
    }
}

TEST(visit, start_up_failures_report_and_change_nothing) {
    // What is broken, and what the local screen must show.
    struct row {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each gets the
        // host it damages as its argument.
        void (*breakit)(const test_host&);
        const char* shown;
    } rows[] = {
        {"no Stuff.Dat", [](const test_host& h) { std::remove((h.data + "Stuff.Dat").c_str()); },
         "Possible: STUFF.DAT is i/c."},
        {"Stuff.Dat ends after group 11",
         [](const test_host& h) {
             std::string s = demo_stuff_dat();
             std::size_t at = 0;
             for (int i = 0; i < 52 + 12 * 6; ++i) at = s.find("\r\n", at) + 2;
             write_bytes(h.data + "Stuff.Dat", s.substr(0, at));
         },
         "Possible: STUFF.DAT is i/c."},
        {"Stuff.Dat number beyond 32 bits",
         [](const test_host& h) {
             std::string s = demo_stuff_dat();
             std::size_t at = 0;
             for (int i = 0; i < 64; ++i) at = s.find("\r\n", at) + 2;
             // The 64 lines skipped are the 52 leading ones and two groups of six. Eleven nines
             // put before the next line's own text make a number well above 2147483647, the
             // largest signed 32-bit value.
             s.insert(at, "99999999999");
             write_bytes(h.data + "Stuff.Dat", s);
         },
         "Possible: STUFF.DAT is i/c."},
        {"no TimeLeft", [](const test_host& h) { std::remove((h.root + "/TimeLeft.0").c_str()); },
         "Sysop: Fatal Error encountered!"},
        {"short TimeLeft", [](const test_host& h) { write_bytes(h.root + "/TimeLeft.0", " 5 \r\n"); },
         "Sysop: Fatal Error encountered!"},
        {"no MODEM.CFG", [](const test_host& h) { std::remove((h.root + "/MODEM.CFG").c_str()); },
         "Sysop: Fatal Error encountered!"},
        {"short MODEM.CFG", [](const test_host& h) { write_bytes(h.root + "/MODEM.CFG", "Sam\r\n0\r\n0\r\n"); },
         "Sysop: Fatal Error encountered!"},
        {"no KRAZIUM.CFG", [](const test_host& h) { std::remove((h.root + "/KRAZIUM.CFG").c_str()); },
         "Sysop: Fatal Error encountered!"},
        {"data directory missing",
         [](const test_host& h) {
             // The data directory is the sixth record; here it names a directory that does not
             // exist.
             write_bytes(h.root + "/KRAZIUM.CFG", fixed_records({"", h.news, "", "", "", h.root + "/NOPE/"}));
         },
         "Sysop: Fatal Error encountered!"},
        {"no name list", [](const test_host& h) { std::remove((h.data + "NAMELIST.DAT").c_str()); },
         "The name list could not be read."},
        {"name list line without ~ before the caller",
         [](const test_host& h) { write_bytes(h.data + "NAMELIST.DAT", "Someone Else\r\nSam Sysop~Samwise\r\n"); },
         "The name list could not be read."},
    };
    for (const auto& r : rows) {
        test_host h = make_test_host(remote_caller());
        r.breakit(h);
        // Both copies are taken after the damage, so a row that removes or shortens the time file
        // compares it with its damaged state.
        std::string players = file_of(h, "PLAYERS.DAT");
        std::string time_left = read_bytes(h.root + "/TimeLeft.0");
        caller_types({"x", "*"});
        EXPECT_EQ(run_visit(h), 0) << r.name;
        // The whole screen is searched because the report's row differs: some failures clear the
        // screen first and others do not.
        EXPECT_NE(screen_dump().find(r.shown), std::string::npos) << r.name << "\n" << screen_dump();
        EXPECT_EQ(file_of(h, "PLAYERS.DAT"), players) << r.name;
        EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0"), time_left) << r.name;
        EXPECT_EQ(caller_text().find("Hall in the Quillane"), std::string::npos) << r.name;
        bool reported = false;
        for (const auto& line : script_reports())
            if (line.find(r.shown) != std::string::npos) reported = true;
        EXPECT_TRUE(reported) << r.name;
    }
}

TEST(visit, message_beyond_the_last_record_is_empty) {
    test_host h = make_test_host(remote_caller());
    caller_types({"x", "Q"});
    script_caller("*", 1.5);
    std::string messages = file_of(h, "Modulex.dat");
    // The cut falls on a record boundary and leaves 200 whole records of 80 bytes. Reading past
    // them must give an empty text and not an error, so the visit goes on to a second prompt after
    // Q and ends normally.
    write_bytes(h.data + "Modulex.dat", messages.substr(0, 80 * 200));  // 253 and 288 now lie beyond the end
    run_visit(h);
    EXPECT_NE(caller_text().find("Location: Hall in the Quillane"), std::string::npos);
    EXPECT_EQ(caller_text().find("~~~~"), std::string::npos);
    EXPECT_EQ(count_of(caller_text(), "Your Command?"), 2);
    EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0").substr(0, 4), " 59 ");
}

TEST(visit, unreadable_player_file_is_reported_with_the_context) {
    test_host h = make_test_host(remote_caller());
    std::remove((h.data + "PLAYERS.DAT").c_str());
    caller_types({"x", "*"});
    run_visit(h);
    std::string dump = screen_dump();
    EXPECT_NE(dump.find("A run-time error ended this visit."), std::string::npos) << dump;
    EXPECT_NE(dump.find("Possible: Unknown."), std::string::npos) << dump;
    EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0"), time_left_text(60, 0));
    // The port is closed once, as when the general trap completes its report. The fatal report
    // would leave it open.
    EXPECT_EQ(script_port_closes(), 1);
}

TEST(visit, port_driver_refusal_ends_with_nothing_written) {
    test_host h = make_test_host(remote_caller());
    script_set_driver_answer(false);
    std::string players = file_of(h, "PLAYERS.DAT");
    caller_types({"x", "*"});
    run_visit(h);
    EXPECT_NE(screen_dump().find(" SYSOP: Fossil was not initialized correctly."), std::string::npos);
    EXPECT_EQ(file_of(h, "PLAYERS.DAT"), players);
    EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0"), time_left_text(60, 0));
    EXPECT_EQ(script_caller_output(), "");
}

TEST(visit, sysop_chat_at_the_prompt) {
    test_host h = make_test_host(remote_caller());
    script_caller("x");
    script_key("\x14");       // Ctrl-T: the sysop breaks in
    script_key("H", 0.5);     // keys of the two sides come apart in time
    script_caller("i", 0.5);
    script_key("\x14", 0.5);  // ends the chat: the prompt's key is "?"
    script_caller("*", 0.5);
    run_visit(h);
    // The raw bytes are kept as well, since just the colour tells which side typed a letter.
    std::string raw = script_caller_output();
    std::string out = caller_text();
    EXPECT_NE(out.find("Doctor Rudeve has broken in to chat with you!"), std::string::npos);
    EXPECT_NE(raw.find("\x1b[1;31;40mH"), std::string::npos);   // sysop in light red
    EXPECT_NE(raw.find("\x1b[1;32;40mi"), std::string::npos);   // caller in light green
    EXPECT_EQ(count_of(out, "Location: Hall in the Quillane"), 2);  // redrawn after the chat
}

TEST(visit, local_mode_runs_on_the_console_alone) {
    // With port 0 the keys have to come from the local keyboard, so this test uses script_key
    // throughout. The record and the time are still written, but no port was opened, so none is
    // closed.
    test_host h = make_test_host();   // port 0
    script_key("x");
    script_key("W");
    script_key("R");
    script_key("*", 1.5);
    run_visit(h);
    EXPECT_EQ(script_caller_output(), "");
    EXPECT_EQ(flag_on_file(h, 1, 13), ' ');
    EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0").substr(0, 4), " 59 ");
    EXPECT_EQ(script_port_closes(), 0);
}
