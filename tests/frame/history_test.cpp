// The node's visit history: the line each way a visit ends leaves, the
// last hundred kept, and a history that cannot be written changing nothing
// else about the visit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addon/frame/frame.h"
#include "addon/frame/startup.h"
#include "platform/script.h"
#include "platform/text.h"
#include "platform/visit_history.h"
#include "tests/support/visit.h"

namespace {

// Runs whole scripted visits on a test host and checks the line each one leaves in this file
// against values worked out separately. The clock, the caller's keys, hang-ups and signals are all
// scripted, and the start time also settles the random draws, so a dig's result can be chosen by
// choosing when the visit begins. A test makes its host, sets the clock, queues the keys, runs the
// visit, then reads the history, the player's record and the reports. The scripting functions take
// no host, so what one row sets there can reach the next unless it is put back.
const std::string history_name = "quillane-visits.0";

// "YYYY-MM-DD HH:MM:SS" of the scripted date "12-22-2026" at `seconds` after
// midnight, worked out here on its own.
std::string scripted_time(double seconds) {
    // The fraction is cut off and the time wraps at midnight while the date stays put, so a visit
    // that crossed midnight would get the wrong date here. For example, 82799.5 becomes 82799,
    // which prints as 22:59:59.
    const unsigned s = static_cast<unsigned>(seconds) % 86400;
    char text[64];
    std::snprintf(text, sizeof text, "2026-12-22 %02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// Money, experience and hit points of record n on file.
struct figures {
    long long money = 0, experience = 0, hit_points = 0;
};
// Cuts three 8-character columns out of the record at 0-based offsets 15, 58 and 66. The last one
// ends at 74, hence the length check: a shorter record gives all zeros instead of an exception
// from substr or a clipped number.
figures figures_on_file(const test_host& h, int record) {
    const std::string r = player_record_of(h, record);
    if (r.size() < 74) return {};
    return {std::atoll(r.substr(15, 8).c_str()), std::atoll(r.substr(66, 8).c_str()),
            std::atoll(r.substr(58, 8).c_str())};
}

// The dig's outcome for a time of day at the start of a visit (its draws
// are seeded from it): 1 caught, 2-3 found, 4-6 nothing.
int dig_outcome_at(double time_of_day) {
    random_seed(-time_of_day);
    // This draw is made and dropped so that the next one is the second of the sequence. The order
    // and the ranges, 5 and then 6, have to stay in step with the draws a visit makes before its
    // dig, or the times picked below give other outcomes.
    random_draw(5);
    return random_draw(6);
}
// Tries each whole second from 10:00:00 to 10:59:59 and returns the first whose dig satisfies the
// test. If none does, the failure is recorded but the caller carries on with midnight, so later
// mismatches in the dig rows may only follow from this one.
double time_with_outcome(const std::function<bool(int)>& wanted) {
    for (double t = 10 * 3600.0; t < 11 * 3600.0; t += 1)
        if (wanted(dig_outcome_at(t))) return t;
    ADD_FAILURE() << "no time of day gives that dig";
    return 0;
}

void remove_file(const std::string& name) { std::remove(name.c_str()); }

// The dig from the hall: key 1 or 2, a wish, the key after the outcome.
void dig(char key, const std::string& wish) {
    // The closing space is queued as well when the dig ends the visit, as in the caught row.
    caller_types({"D", std::string(1, key)});
    caller_types_line(wish);
    caller_types({" "});
}

// Says where a row's expected changes come from: the player's record before and after the visit,
// or plain zeros for endings where no record was found or reached.
enum class deltas { none, from_file };

}  // namespace

TEST(visit_record, each_way_out_leaves_its_line) {
    const double noon = 12 * 3600.0;
    const double found_time = time_with_outcome([](int o) { return o == 2 || o == 3; });
    const double nothing_time = time_with_outcome([](int o) { return o >= 4; });
    const double caught_time = time_with_outcome([](int o) { return o == 1; });
    // One way for a visit to end, with the line it should leave. The player is "IGM" in rows that
    // end before a name is found in the name list, and the caller is empty only where the visit
    // fails before learning who is calling.
    struct row {
        const char* name;
        double time_of_day;
        // Runs before the host is made, so it can change what is written to the host's files.
        void (*prepare)(host_options&);
        // Runs after the host exists and the clock is set, so it can delete files as well as queue
        // keys. Both members are plain function pointers, which means the lambdas in the rows
        // cannot capture anything.
        void (*script)(const test_host&);
        const char* caller_saw;   // text the caller must have seen, or ""
        const char* caller;
        const char* player;
        long minutes;
        const char* ending;
        int message;
        const char* signal;
        deltas changes;
        const char* trash_can;
    } rows[] = {
        {"leave", noon, [](host_options&) {}, [](const test_host&) { caller_types({"x", "*"}); }, "",
         "Sam Sysop", "Samwise", 0, "left", 0, "", deltas::from_file, ""},
        {"dig, money found", found_time, [](host_options&) {},
         [](const test_host&) {
             caller_types({"x"});
             dig('1', "gold coins");
             caller_types({"*"});
         },
         "You do indeed find", "Sam Sysop", "Samwise", 0, "left", 0, "", deltas::from_file, "found-money"},
        {"dig, experience found", found_time, [](host_options&) {},
         [](const test_host&) {
             caller_types({"x"});
             dig('2', "old notes");
             caller_types({"*"});
         },
         "You do indeed find", "Sam Sysop", "Samwise", 0, "left", 0, "", deltas::from_file, "found-experience"},
        {"dig, nothing found", nothing_time, [](host_options&) {},
         [](const test_host&) {
             caller_types({"x"});
             dig('1', "gold coins");
             caller_types({"*"});
         },
         "You were unable to find", "Sam Sysop", "Samwise", 0, "left", 0, "", deltas::from_file, "nothing"},
        {"dig spent on no wish", noon, [](host_options&) {},
         [](const test_host&) {
             // Enter alone is an empty wish. The dig is still recorded, as "spent", though no
             // outcome was reached.
             caller_types({"x", "D", "1", "\r", "*"});
         },
         "", "Sam Sysop", "Samwise", 0, "left", 0, "", deltas::from_file, "spent"},
        {"hang-up at the wish", noon, [](host_options&) {},
         [](const test_host&) {
             // The wish is cut off after one letter with no Enter, so this row checks that the dig
             // already counts while the prompt is still open.
             caller_types({"x", "D", "1", "g"});
             script_hangup(1);
         },
         "in the trash can? ", "Sam Sysop", "Samwise", 0, "dropped", 0, "", deltas::from_file, "spent"},
        {"caught digging", caught_time, [](host_options&) {},
         [](const test_host&) {
             caller_types({"x"});
             dig('1', "gold coins");
         },
         " caught you", "Sam Sysop", "Samwise", 0, "caught", 0, "", deltas::from_file, "caught"},
        {"knocked out",
         noon,
         [](host_options& o) {
             o.players = demo_players();
             o.players[0].hit_points = "0";
         },
         [](const test_host&) { caller_types({"x", "W"}); }, "", "Sam Sysop", "Samwise", 0, "knocked-out", 0, "",
         deltas::from_file, ""},
        {"beaten", noon, [](host_options&) {},
         [](const test_host&) {
             for (const char* k : {"x", "W", "W", "T"}) script_caller(k);
             for (int i = 0; i < 5; ++i) script_caller("YOU SUCK\r");
             script_caller("x", 3);
         },
         "", "Sam Sysop", "Samwise", 0, "beaten", 0, "", deltas::from_file, ""},
        {"time up",
         noon,
         [](host_options& o) {
             o.minutes = 1;
             o.seconds = 3;
         },
         [](const test_host&) { caller_types({"x"}); }, "", "Sam Sysop", "Samwise", 0, "time-up", 0, "",
         deltas::from_file, ""},
        {"idle time-out", noon, [](host_options&) {}, [](const test_host&) { caller_types({"x"}); }, "",
         "Sam Sysop", "Samwise", 2, "idle", 0, "", deltas::from_file, ""},
        {"hang-up", noon, [](host_options&) {},
         [](const test_host&) {
             caller_types({"x", "W"});
             script_hangup(5);
         },
         "", "Sam Sysop", "Samwise", 0, "dropped", 0, "", deltas::from_file, ""},
        {"SIGTERM", noon, [](host_options&) {},
         [](const test_host&) {
             caller_types({"x", "W"});
             script_terminate(5);
         },
         "", "Sam Sysop", "Samwise", 0, "signal", 0, "SIGTERM", deltas::from_file, ""},
        {"not in the name list", noon, [](host_options& o) { o.caller = "Nobody Known"; },
         [](const test_host&) { caller_types({"x", "*"}); }, "", "Nobody Known", "IGM", 0, "not-in-name-list", 0, "",
         deltas::none, ""},
        {"no player record", noon, [](host_options& o) { o.namelist = {"Sam Sysop~Ghost Player"}; },
         [](const test_host&) { caller_types({"x", "*"}); }, "", "Sam Sysop", "Ghost Player", 0, "no-record", 0, "",
         deltas::none, ""},
        {"general error report", noon, [](host_options&) {},
         [](const test_host& h) {
             // The name list is still there, so the player is known as Samwise, but with the
             // player file gone there are no figures to compare.
             remove_file(h.data + "PLAYERS.DAT");
             caller_types({"x", "*"});
         },
         "", "Sam Sysop", "Samwise", 0, "error", 226, "", deltas::none, ""},
        {"name-list error report", noon, [](host_options&) {},
         [](const test_host& h) {
             remove_file(h.data + "NAMELIST.DAT");
             caller_types({"x", "*"});
         },
         "", "Sam Sysop", "IGM", 0, "error", 227, "", deltas::none, ""},
        {"item-table error report", noon, [](host_options&) {},
         [](const test_host& h) {
             remove_file(h.data + "Stuff.Dat");
             caller_types({"x", "*"});
         },
         "", "Sam Sysop", "IGM", 0, "error", 225, "", deltas::none, ""},
        {"fatal error", noon, [](host_options&) {},
         [](const test_host& h) {
             remove_file(h.root + "/TimeLeft.0");
             caller_types({"x", "*"});
         },
         "", "Sam Sysop", "IGM", 0, "fatal", 0, "", deltas::none, ""},
        {"fatal error before the caller is known", noon, [](host_options&) {},
         [](const test_host& h) {
             remove_file(h.root + "/MODEM.CFG");
             caller_types({"x", "*"});
         },
         "", "", "IGM", 0, "fatal", 0, "", deltas::none, ""},
        {"connection not taken", noon, [](host_options&) {},
         [](const test_host&) {
             // This setting outlasts the row, so the loop turns it back on after each visit.
             script_set_driver_answer(false);
             caller_types({"x", "*"});
         },
         "", "Sam Sysop", "IGM", 0, "refused", 0, "", deltas::none, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        host_options o = remote_caller();
        r.prepare(o);
        test_host h = make_test_host(o);
        // Has to be read before the row's script runs, since one script deletes PLAYERS.DAT, and
        // before the visit changes the record.
        const figures before = figures_on_file(h, 1);
        // The dig rows depend on the visit starting at exactly this time, because their outcome
        // was worked out from it.
        script_reset(r.time_of_day);
        r.script(h);
        EXPECT_EQ(run_visit(h), 0);
        // Restored ahead of the first ASSERT, which would leave the whole test and not just this
        // row.
        script_set_driver_answer(true);
        // Shows that the dig really reached the intended outcome, so a wrong draw is reported here
        // and not as a puzzling mismatch in the history line.
        if (*r.caller_saw) {
            ASSERT_NE(caller_text().find(r.caller_saw), std::string::npos) << caller_text();
        }
        const std::vector<std::string> lines = lines_of(read_bytes(h.root + "/" + history_name));
        // Each row has a new host, so the file holds the header and this one visit. It must be
        // fatal, as the next lines index both.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], history_header());
        visit_record v;
        ASSERT_TRUE(history_decode(lines[1], v)) << lines[1];
        EXPECT_EQ(v.started, scripted_time(r.time_of_day));
        EXPECT_EQ(v.ended, scripted_time(r.time_of_day + script_elapsed()));
        EXPECT_EQ(v.node, 0);
        EXPECT_EQ(v.caller, r.caller);
        EXPECT_EQ(v.player, r.player);
        EXPECT_EQ(v.minutes, r.minutes);
        EXPECT_EQ(v.ending, r.ending);
        EXPECT_EQ(v.message, r.message);
        EXPECT_EQ(v.signal, r.signal);
        EXPECT_EQ(v.trash_can, r.trash_can);
        figures change;
        if (r.changes == deltas::from_file) {
            const figures after = figures_on_file(h, 1);
            // After minus before, so a loss is negative. Where the row says none, the zeros that
            // change starts with are what is expected.
            change = {after.money - before.money, after.experience - before.experience,
                      after.hit_points - before.hit_points};
        }
        EXPECT_EQ(v.money, change.money);
        EXPECT_EQ(v.experience, change.experience);
        EXPECT_EQ(v.hit_points, change.hit_points);
        // What each dig changes, so the comparison with the file is not
        // one of two zeros.
        const std::string dug = r.trash_can;
        // Comparing the two conditions checks both directions: money must rise in the found-money
        // row and must not rise in any other.
        EXPECT_EQ(v.money > 0, dug == "found-money");
        EXPECT_EQ(v.experience > 0, dug == "found-experience");
        if (dug == "caught") {
            // The player starts with 74 hit points and is left with 1, a change of -73.
            EXPECT_EQ(v.hit_points, 1 - 74);
        }
        // The history adds nothing to the sysop's log.
        ASSERT_FALSE(script_reports().empty());
        // A match at position 0 means the report begins with these words; being the last report,
        // it also shows that nothing was logged after it.
        EXPECT_EQ(script_reports().back().rfind("Visit ended: ", 0), 0u) << script_reports().back();
        for (const std::string& report : script_reports())
            EXPECT_EQ(report.find("visit history"), std::string::npos) << report;
    }
}

TEST(visit_record, minutes_and_times_follow_the_clock) {
    // A visit a little over five minutes long that starts a second before
    // the hour turns: its end is in the next hour.
    test_host h = make_test_host(remote_caller());
    // This is 82799 seconds after midnight, or 22:59:59.
    script_reset(22 * 3600.0 + 59 * 60 + 59);
    script_caller("x");
    // The waits add up to 100 + 100 + 100 + 15 + 0.5 = 315.5 seconds, a little over five minutes.
    // They are split up because a caller who stays silent is timed out, and the idle row above
    // ends with 2 minutes on its line.
    script_caller("W", 100);
    script_caller("R", 100);
    script_caller("W", 100);
    script_caller("R", 15);
    script_caller("*", 0.5);
    run_visit(h);
    const std::vector<visit_record> visits = history_read(read_bytes(h.root + "/" + history_name));
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].started, "2026-12-22 22:59:59");
    EXPECT_EQ(visits[0].ended, scripted_time(22 * 3600.0 + 59 * 60 + 59 + script_elapsed()));
    // The first 14 characters run through the hour and its colon, which checks the change of hour
    // without relying on scripted_time.
    EXPECT_EQ(visits[0].ended.substr(0, 14), "2026-12-22 23:");
    EXPECT_EQ(visits[0].minutes, 5);
}

TEST(visit_record, the_usage_message_leaves_no_line) {
    test_host h = make_test_host(remote_caller());
    run_visit(h, "/QUIET");
    // Not even the header may be written, so the test is that no file exists at all.
    EXPECT_FALSE(std::filesystem::exists(h.root + "/" + history_name));
}

TEST(visit_record, the_last_hundred_are_kept_header_first) {
    test_host h = make_test_host(remote_caller());
    const std::string file = h.root + "/" + history_name;
    // All 150 visits share one host and so one history file. The last starts at 10:30:00, well
    // within the scripted day.
    for (int n = 1; n <= 150; ++n) {
        // Each visit starts a minute after the one before, so its start
        // time tells which visit a line is.
        script_reset(8 * 3600.0 + 60 * n);
        caller_types({"x", "*"});
        ASSERT_EQ(run_visit(h), 0) << n;
        // Visit 100 fills the history and visit 101 is the first to push a line out. Both must
        // leave 101 lines, the header and a hundred visits, with the newest last.
        if (n == 100 || n == 101) {
            const std::vector<std::string> lines = lines_of(read_bytes(file));
            ASSERT_EQ(lines.size(), 101u) << n;
            EXPECT_EQ(lines.back().substr(0, 19), scripted_time(8 * 3600.0 + 60 * n)) << n;
        }
    }
    const std::string text = read_bytes(file);
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines[0], history_header());
    EXPECT_EQ(text.back(), '\n');
    for (std::size_t i = 1; i < lines.size(); ++i) {
        visit_record v;
        ASSERT_TRUE(history_decode(lines[i], v)) << i << ": " << lines[i];
        EXPECT_EQ(v.started, scripted_time(8 * 3600.0 + 60 * (50 + static_cast<double>(i)))) << i;
        EXPECT_EQ(v.ending, "left") << i;
    }
}

// The obstacle is planted before the visit runs. The failure must show up as one report just
// before the closing one, while the exit code, the ending and the player's record are those of an
// ordinary visit.
TEST(visit_record, a_history_that_cannot_be_written_changes_nothing_else) {
    // The same visit with the history's name taken by what is no file.
    struct row {
        const char* name;
        void (*plant)(const std::string& path);
        const char* why;   // in the report's line
    } rows[] = {
        {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); }, "Is a directory"},
        {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "not a regular file"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        test_host h = make_test_host(remote_caller());
        r.plant(h.root + "/" + history_name);
        caller_types({"x", "*"});
        EXPECT_EQ(run_visit(h), 0);
        const std::vector<std::string> reports = script_reports();
        // Guards the size minus 2 index below, which is unsigned and would wrap round with fewer
        // than two reports.
        ASSERT_GE(reports.size(), 2u);
        EXPECT_EQ(reports.back(), "Visit ended: left (caller Sam Sysop, player Samwise, 0 minutes in the area)");
        const std::string& failed = reports[reports.size() - 2];
        EXPECT_EQ(failed.rfind("The visit history was not written: ", 0), 0u) << failed;
        EXPECT_NE(failed.find(history_name), std::string::npos) << failed;
        EXPECT_NE(failed.find(r.why), std::string::npos) << failed;
        // The visit itself ran as always: the player left the hall and the
        // record on file says the player is out of the area.
        EXPECT_EQ(flag_on_file(h, 1, 13), ' ');
        EXPECT_NE(caller_text().find("Hall in the Quillane"), std::string::npos);
    }
}
