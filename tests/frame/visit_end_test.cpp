// The line the sysop's log gets for every visit: how it ended, the caller,
// the player and the minutes in the area.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "addon/frame/startup.h"
#include "platform/script.h"
#include "tests/support/visit.h"

namespace {

// The reports that begin like the log line; a visit gives exactly one.
std::vector<std::string> end_lines() {
    std::vector<std::string> lines;
    // Searching backwards from position 0 can match only at the very start of a line, so a report
    // that merely contains the words further on is not counted.
    for (const std::string& line : script_reports())
        if (line.rfind("Visit ended: ", 0) == 0) lines.push_back(line);
    return lines;
}

// With no line or several, the count comes back in brackets instead of a line. The comparison then
// fails with a readable text, and an empty list is never indexed.
std::string only_end_line() {
    std::vector<std::string> lines = end_lines();
    if (lines.size() != 1) return "(" + std::to_string(lines.size()) + " end lines)";
    return lines[0];
}

// The result of the removal is ignored, so a misspelt name goes unnoticed here and shows only as a
// wrong end line later.
void remove_file(const std::string& name) { std::remove(name.c_str()); }

}  // namespace

TEST(visit_end, each_way_out_has_its_line) {
    // Each row has two hooks, because the options must be changed before the host is made, while
    // removing its files needs the finished host and its paths. They are plain function pointers,
    // so the lambdas can't capture anything.
    struct row {
        const char* name;
        void (*prepare)(host_options&);
        void (*script)(const test_host&);
        const char* line;
    } rows[] = {
        {"leave", [](host_options&) {},
         [](const test_host&) { caller_types({"x", "*"}); },
         "Visit ended: left (caller Sam Sysop, player Samwise, 0 minutes in the area)"},
        {"knocked out",
         [](host_options& o) {
             // The list is filled with the demo players before its first entry is changed, so that
             // entry 0 surely exists.
             o.players = demo_players();
             o.players[0].hit_points = "0";
         },
         [](const test_host&) { caller_types({"x", "W"}); },
         "Visit ended: knocked out (caller Sam Sysop, player Samwise, 0 minutes in the area)"},
        {"beaten",
         [](host_options&) {},
         [](const test_host&) {
             for (const char* k : {"x", "W", "W", "T"}) script_caller(k);
             // The insults are typed as whole lines, each ended by a CR, while the keys before
             // them are single key presses.
             for (int i = 0; i < 5; ++i) script_caller("YOU SUCK\r");
             script_caller("x", 3);
         },
         "Visit ended: beaten by Dr. Brix (caller Sam Sysop, player Samwise, 0 minutes in the area)"},
        {"time up",
         [](host_options& o) {
             // From 1:03 the fourth tick gives 0:59 and ends the visit, long before the idle
             // time-out could. The line therefore reports 0 whole minutes.
             o.minutes = 1;
             o.seconds = 3;
         },
         [](const test_host&) { caller_types({"x"}); },
         "Visit ended: time up (caller Sam Sysop, player Samwise, 0 minutes in the area)"},
        {"idle time-out", [](host_options&) {},
         [](const test_host&) { caller_types({"x"}); },
         "Visit ended: idle time-out (caller Sam Sysop, player Samwise, 2 minutes in the area)"},
        {"idle time-out in a line", [](host_options&) {},
         [](const test_host&) { caller_types({"x", "W", "W", "T"}); },
         "Visit ended: idle time-out (caller Sam Sysop, player Samwise, 2 minutes in the area)"},
        {"hang-up", [](host_options&) {},
         [](const test_host&) {
             caller_types({"x", "W"});
             script_hangup(5);
         },
         "Visit ended: hang-up or dropped line (caller Sam Sysop, player Samwise, 0 minutes in the area)"},
        {"SIGTERM", [](host_options&) {},
         [](const test_host&) {
             caller_types({"x", "W"});
             script_terminate(5);
         },
         "Visit ended: signal SIGTERM (caller Sam Sysop, player Samwise, 0 minutes in the area)"},
        {"not in the name list", [](host_options& o) { o.caller = "Nobody Known"; },
         [](const test_host&) { caller_types({"x", "*"}); },
         "Visit ended: caller not in the name list (caller Nobody Known, no player, 0 minutes in the area)"},
        {"no player record", [](host_options& o) { o.namelist = {"Sam Sysop~Ghost Player"}; },
         [](const test_host&) { caller_types({"x", "*"}); },
         "Visit ended: no player record (caller Sam Sysop, player Ghost Player, 0 minutes in the area)"},
        {"general error report", [](host_options&) {},
         [](const test_host& h) {
             // The player is still named in the line although the records are gone, so the name is
             // known before this file is needed. The rows below without NAMELIST.DAT or Stuff.Dat
             // end earlier, with no player.
             remove_file(h.data + "PLAYERS.DAT");
             caller_types({"x", "*"});
         },
         "Visit ended: error report, message 226 (caller Sam Sysop, player Samwise, 0 minutes in the area)"},
        {"name-list error report", [](host_options&) {},
         [](const test_host& h) {
             remove_file(h.data + "NAMELIST.DAT");
             caller_types({"x", "*"});
         },
         "Visit ended: error report, message 227 (caller Sam Sysop, no player, 0 minutes in the area)"},
        {"item-table error report", [](host_options&) {},
         [](const test_host& h) {
             remove_file(h.data + "Stuff.Dat");
             caller_types({"x", "*"});
         },
         "Visit ended: error report, message 225 (caller Sam Sysop, no player, 0 minutes in the area)"},
        {"fatal error", [](host_options&) {},
         [](const test_host& h) {
             // Without the time-left file the reading fails with a run-time error. The caller's
             // name is known by then, but not the player's; without MODEM.CFG, in the next row,
             // not even the caller is known.
             remove_file(h.root + "/TimeLeft.0");
             caller_types({"x", "*"});
         },
         "Visit ended: fatal error (caller Sam Sysop, no player, 0 minutes in the area)"},
        {"fatal error before the caller is known", [](host_options&) {},
         [](const test_host& h) {
             remove_file(h.root + "/MODEM.CFG");
             caller_types({"x", "*"});
         },
         "Visit ended: fatal error (caller unknown, no player, 0 minutes in the area)"},
        {"connection not taken", [](host_options&) {},
         [](const test_host&) {
             script_set_driver_answer(false);
             caller_types({"x", "*"});
         },
         "Visit ended: connection not taken (caller Sam Sysop, no player, 0 minutes in the area)"},
    };
    for (const auto& r : rows) {
        host_options o = remote_caller();
        r.prepare(o);
        test_host h = make_test_host(o);
        // Keys and removals come after the host is made and before the visit runs, since run_visit
        // plays the whole visit through to its end.
        r.script(h);
        // The result is 0 for every way out, fatal errors included, so only the logged line tells
        // the endings apart.
        EXPECT_EQ(run_visit(h), 0) << r.name;
        EXPECT_EQ(only_end_line(), r.line) << r.name;
        // The line is the last report: it follows what the visit reported.
        ASSERT_FALSE(script_reports().empty()) << r.name;
        EXPECT_EQ(script_reports().back(), r.line) << r.name;
    }
}

TEST(visit_end, minutes_count_from_the_start_up) {
    // Keys 100 seconds apart keep the idle time-out away; the visit lasts a
    // little over five minutes and the line gives the whole ones.
    test_host h = make_test_host(remote_caller());
    // The delays add up to 100 + 100 + 100 + 15 + 0.5 = 315.5 seconds. That is 5 whole minutes,
    // and the upper bound of 360 below keeps the visit from reaching a sixth.
    script_caller("x");
    script_caller("W", 100);
    script_caller("R", 100);
    script_caller("W", 100);
    script_caller("R", 15);
    script_caller("*", 0.5);
    run_visit(h);
    EXPECT_GE(script_elapsed(), 315.0);
    EXPECT_LT(script_elapsed(), 360.0);
    EXPECT_EQ(only_end_line(), "Visit ended: left (caller Sam Sysop, player Samwise, 5 minutes in the area)");
}

TEST(visit_end, the_usage_message_is_no_visit) {
    test_host h = make_test_host(remote_caller());
    // With this argument no visit takes place, so there must be no end line at all, not even one
    // for a failure.
    run_visit(h, "/QUIET");
    EXPECT_TRUE(end_lines().empty());
}

TEST(visit_end, the_first_way_named_stands_unless_something_failed) {
    // Leaving prints and saves, and a line dropped meanwhile ends the visit
    // a second time: the player still left. A report of a failure on the way
    // out replaces it, and the fatal-error stop replaces that report.
    reset_program_state();
    script_reset();
    // Leaving is noted first, so the dropped line after it changes nothing: of two ordinary
    // endings the earlier one stays.
    note_visit_end(visit_end::left);
    note_visit_end(visit_end::line_dropped);
    EXPECT_EQ(run.end, visit_end::left);
    // A failure outranks the ordinary ending, and its message number is stored along with it for
    // the line. The idle time-out noted next is ordinary again and must not push the report out.
    note_visit_end(visit_end::error_report, 226);
    EXPECT_EQ(run.end, visit_end::error_report);
    EXPECT_EQ(run.end_message, 226);
    note_visit_end(visit_end::idle_time_out);
    EXPECT_EQ(visit_end_line().rfind("Visit ended: error report, message 226 (", 0), 0u) << visit_end_line();
    // The fatal error takes the place of the error report, and the message number no longer
    // appears in the line. Just the beginning is compared, as the bracketed details are not what
    // is tested here.
    note_visit_end(visit_end::fatal_error);
    EXPECT_EQ(visit_end_line().rfind("Visit ended: fatal error (", 0), 0u) << visit_end_line();
}
