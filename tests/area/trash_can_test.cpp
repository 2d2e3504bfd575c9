// The trash can: the keys, when the day's dig is spent, the two draws in
// their order, the rewards, the news lines and the capture.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "addon/area/trash_can.h"
#include "addon/frame/startup.h"
#include "addon/frame/status.h"
#include "addon/hostdata/items.h"
#include "addon/hostdata/player.h"
#include "platform/script.h"
#include "platform/text.h"
#include "tests/support/direct_step.h"

namespace {

// A news entry ends with this rule: 29 blanks, a colour code and 15 bytes of 0xC4. Tests that
// compare the whole news file therefore need it after the message, and a second entry would make
// them fail.
const std::string separator = std::string(29, ' ') + "`8" + std::string(15, '\xC4') + "\r\n";
// In the order of the catcher draw, which counts from 1, so a draw of 3 is staff[2]. Reordering
// the names breaks the tests that look up the catcher.
const char* const staff[5] = {"Nurse Fenn", "Nurse Brisa", "Dr. Rudeve", "Nurse Revidov", "Lorcan Brix"};

// Both draws count from 1: catcher runs 1 to 5 and outcome 1 to 6. Outcome 1 is being caught, 2
// and 3 are a find, 4 to 6 are nothing.
struct draws {
    int catcher, outcome;
};

// The two draws a dig makes after random_seed(seed): catcher first.
draws draws_after(double seed) {
    // This reseeds the generator that the dig itself uses and leaves it two draws further on, so a
    // test must call random_seed again before it digs.
    random_seed(seed);
    draws d;
    d.catcher = random_draw(5);
    d.outcome = random_draw(6);
    return d;
}

// The first seed whose draws satisfy `wanted` and whose draws taken the
// other way round (outcome first) would not, so a dig that drew in the wrong
// order shows.
double seed_where(const std::function<bool(const draws&)>& wanted) {
    for (int s = 1; s < 100000; ++s) {
        random_seed(s);
        double first = random_fraction(), second = random_fraction();
        // Scales the raw fractions as a draw from 1 to n, but gives the first to outcome and the
        // second to catcher. With fractions 0.9 and 0.2 the proper order gives outcome 2, a find,
        // while the swapped order gives outcome 6, so `found` accepts that seed.
        draws swapped{static_cast<int>(second * 5) + 1, static_cast<int>(first * 6) + 1};
        // draws_after seeds with s again, so the two fractions taken above do not shift its draws.
        if (wanted(draws_after(s)) && !wanted(swapped)) return s;
    }
    // Records the failure without stopping, so the calling test runs on with seed 0 but is
    // reported as failed.
    ADD_FAILURE() << "no seed found";
    return 0;
}

bool found(const draws& d) { return d.outcome == 2 || d.outcome == 3; }
bool nothing(const draws& d) { return d.outcome >= 4; }


}  // namespace

TEST(trash_can, keys_that_do_not_dig) {
    struct row {
        char key;
        // What the command hands back: unrecognised leaves the caller where they are, while key 3
        // goes to the hall without a complaint and without spending the dig.
        command_result result;
        bool complains;
    } rows[] = {{'4', unrecognised, true}, {'A', unrecognised, true},   {'0', unrecognised, true},
                {'\0', unrecognised, true}, {'*', unrecognised, true}, {'3', move_to(location::hall), false}};
    for (const auto& r : rows) {
        direct_step step(remote_caller());
        EXPECT_EQ(trash_can_command(r.key), r.result) << r.key;
        EXPECT_EQ(caller_text().find("Make up new options?  Get real.") != std::string::npos, r.complains) << r.key;
        EXPECT_EQ(flag_at(records.player.flag_string, trash_dug_mark), ' ') << r.key;
        EXPECT_EQ(file_of(step.host, "Quillane.Trs"), "") << r.key;
        EXPECT_EQ(read_bytes(step.host.news), "") << r.key;
    }
}

// A wish is measured without its outer blanks: four blanks count as empty and go back to the hall,
// and "  zz  " is refused as too short although six characters were typed. Either way the day's
// dig is marked as spent, with no reward and no news.
TEST(trash_can, empty_or_short_wish_spends_the_dig) {
    struct row {
        std::vector<std::string> wishes;   // one dig with key 1 each
        std::vector<command_result> results;
        int refusals;
    } rows[] = {
        {{""}, {move_to(location::hall)}, 0},
        {{"    "}, {move_to(location::hall)}, 0},
        {{"abc"}, {unrecognised}, 1},
        {{"abc", "  zz  "}, {unrecognised, unrecognised}, 2},
        {{"abc", ""}, {unrecognised, move_to(location::hall)}, 1},
    };
    for (const auto& r : rows) {
        direct_step step(remote_caller());
        std::string trash;
        for (std::size_t i = 0; i < r.wishes.size(); ++i) {
            caller_types_line(r.wishes[i]);
            EXPECT_EQ(trash_can_command('1'), r.results[i]) << i;
            // The list gains a line for each dig command, even a refused one, so "abc" followed by
            // an empty wish leaves the record number there twice.
            trash += std::to_string(run.record_number) + "\r\n";
        }
        EXPECT_EQ(run.record_number, 1);
        EXPECT_EQ(flag_at(records.player.flag_string, trash_dug_mark), 'i');
        EXPECT_EQ(file_of(step.host, "Quillane.Trs"), trash);
        EXPECT_EQ(count_of(caller_text(), " you can't look for THAT in the trash can."), r.refusals);
        EXPECT_EQ(read_bytes(step.host.news), "");
        EXPECT_EQ(records.player.money_on_hand, "1250");
    }
}

TEST(trash_can, dig_outcomes) {
    // Samwise: skill level 3, 1250 Crazy Bucks, 340 experience.
    struct row {
        const char* what;
        char key;
        std::function<bool(const draws&)> wanted;
        bool finds;
    } rows[] = {
        {"money found", '1', found, true},
        {"experience found", '2', found, true},
        {"nothing for money", '1', nothing, false},
        {"nothing for experience", '2', nothing, false},
    };
    for (const auto& r : rows) {
        direct_step step(remote_caller());
        // Only a find with key 1 pays money, four times the table entry for the level. At level 3
        // the entry is 450, so 1250 becomes 1250 + 1800 = 3050.
        long long money = 1250 + (r.finds && r.key == '1' ? 4LL * items.money_reward_table[3] : 0);
        // Key 2 pays experience instead. Both totals are checked in each row, so a reward that
        // lands in the wrong field shows.
        long long experience = 340 + (r.finds && r.key == '2' ? 4LL * items.experience_reward_table[3] : 0);
        // seed_where has moved the generator by the time it returns; seeding with its result
        // rewinds it, so the dig gets exactly the draws that were examined.
        random_seed(seed_where(r.wanted));
        // The blanks around the wish must be gone from the caller's text and from the news line
        // below.
        caller_types_line("  gold coins ");
        // Answers the one key pause that follows the outcome.
        caller_types({"x"});
        EXPECT_EQ(trash_can_command(r.key), move_to(location::hall)) << r.what;
        EXPECT_EQ(records.player.money_on_hand, std::to_string(money)) << r.what;
        EXPECT_EQ(records.player.experience, std::to_string(experience)) << r.what;
        std::string out = caller_text();
        if (r.finds) {
            EXPECT_NE(out.find(" You do indeed find gold coins in the trash can!\r\n\r\n"), std::string::npos) << r.what;
            EXPECT_EQ(read_bytes(step.host.news),
                      "`!Samwise `3found `!gold coins`3 in a trash can today.\r\n" + separator)
                << r.what;
        } else {
            EXPECT_NE(out.find(" You were unable to find gold coins in there.\r\n\r\n"), std::string::npos) << r.what;
            EXPECT_EQ(read_bytes(step.host.news), "") << r.what;
        }
        EXPECT_EQ(count_of(script_caller_output(), "PresS AnY KeY"), 1) << r.what;
        EXPECT_EQ(file_of(step.host, "Quillane.Trs"), "1\r\n") << r.what;
    }
}

TEST(trash_can, rewards_follow_the_level_and_stay_in_their_column) {
    struct row {
        short level;
        // Level 12 pays 4 * 50 * 144 = 28800, so 7 becomes 28807. From 99999000 a reward of 1800
        // would give 100000800, nine digits for an eight-character column, so the total stops at
        // 99999999. A debt is simply added to: -500 becomes 1300.
        std::string money_before, money_after;
    } rows[] = {
        {1, "0", std::to_string(4 * 50)},
        {12, "7", std::to_string(7 + 4 * 50 * 144)},
        {15, "7", std::to_string(7 + 4 * 50 * 144)},   // above 12: the level-12 entry
        {3, "99999000", "99999999"},
        {3, "-500", std::to_string(-500 + 4 * 450)},
    };
    double seed = seed_where(found);
    for (const auto& r : rows) {
        direct_step step(remote_caller());
        records.skill_level = r.level;
        records.player.money_on_hand = r.money_before;
        // Ties the literal sums in the rows to the loaded table: 50 times the level squared, with
        // levels above 12 using the entry for 12. If the table changes, the test stops here and
        // not at a puzzling total.
        ASSERT_EQ(items.money_reward_table[level_index(r.level)], 50L * (r.level > 12 ? 144 : r.level * r.level));
        random_seed(seed);
        caller_types_line("a fortune");
        caller_types({"x"});
        EXPECT_EQ(trash_can_command('1'), move_to(location::hall));
        EXPECT_EQ(records.player.money_on_hand, r.money_after) << r.level << " " << r.money_before;
        save_player();
        // Money fills the eight characters from offset 15 of the record, padded to that width; a
        // longer number would run into the next field.
        EXPECT_EQ(player_record_of(step.host, 1).substr(15, 8), pad_to_width(r.money_after, 8));
    }
}

TEST(trash_can, caught_ends_the_visit_with_one_hit_point) {
    direct_step step(remote_caller());
    double seed = seed_where([](const draws& d) { return d.outcome == 1; });
    // Working out the catcher uses up the draws, hence the fresh random_seed on the next line.
    int catcher = draws_after(seed).catcher;
    random_seed(seed);
    clk.minutes_left = 42;
    clk.seconds_left = 7;
    // Set beforehand so that the blank found on file at the end proves the mark was cleared, and
    // not that it was never there.
    set_flag(records.player.flag_string, in_area_mark, '+');
    caller_types_line("a silver spoon");
    caller_types({"x"});
    // Being caught does not return a move: it leaves by throwing visit_over, and the checks below
    // cover what must be saved and closed on that way out.
    EXPECT_THROW(trash_can_command('2'), visit_over);
    std::string out = caller_text();
    EXPECT_NE(out.find(std::string(" Uh oh... while you were thinking about it, ") + staff[catcher - 1] +
                       " caught you\r\n in the act.  You are taken away and sedated.  After some time, you find\r\n"
                       " yourself back in the elevator.  You don't feel so good now.\r\n\r\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(read_bytes(step.host.news), std::string("`#") + staff[catcher - 1] +
                                              " `5caught `#Samwise `5digging through a trash can.\r\n" + separator);
    std::string record = player_record_of(step.host, 1);
    EXPECT_EQ(record.substr(58, 8), "1       ");
    EXPECT_EQ(record.substr(66, 8), "340     ");   // nothing found on the way out
    // The dig stays spent after the visit ends, while the in-area mark is taken off.
    EXPECT_EQ(flag_on_file(step.host, 1, trash_dug_mark), 'i');
    EXPECT_EQ(flag_on_file(step.host, 1, in_area_mark), ' ');
    // Just the minutes are compared; the 7 seconds set above do not appear in this line.
    EXPECT_EQ(read_bytes(step.host.root + "/TimeLeft.0").substr(0, 5), " 42 \r");
    EXPECT_FALSE(script_port_open());
    // rfind from position 0 tests for a prefix, leaving the caller's details after the bracket
    // open.
    EXPECT_EQ(visit_end_line().rfind("Visit ended: caught in the trash can (caller ", 0), 0u) << visit_end_line();
}

TEST(trash_can, every_catcher_can_be_drawn) {
    for (int want = 1; want <= 5; ++want) {
        direct_step step(remote_caller());
        // Both draws are pinned here, so each of the five names is reached through its own number.
        double seed = seed_where([&](const draws& d) { return d.outcome == 1 && d.catcher == want; });
        random_seed(seed);
        caller_types_line("something");
        caller_types({"x"});
        EXPECT_THROW(trash_can_command('1'), visit_over);
        EXPECT_EQ(read_bytes(step.host.news).find(std::string("`#") + staff[want - 1] + " `5caught"), 0u) << want;
    }
}

TEST(trash_can, wish_in_the_news_keeps_codes_but_no_control_bytes) {
    direct_step step(remote_caller());
    random_seed(seed_where(found));
    // The ESC typed on its own is dropped; ESC and BEL inside a chunk too.
    script_caller("g", 0.05);
    script_caller("o", 0.05);
    script_caller("\x1b", 0.05);
    // The colour code `! is printable text and survives, so the wish arrives as gold`!x once ESC
    // and BEL are dropped.
    script_caller("ld\x1b\x07`!x", 0.05);
    script_caller("\r", 0.05);
    caller_types({"x"});
    EXPECT_EQ(trash_can_command('1'), move_to(location::hall));
    std::string news = read_bytes(step.host.news);
    EXPECT_EQ(news, "`!Samwise `3found `!gold`!x`3 in a trash can today.\r\n" + separator);
    for (std::size_t i = 0; i < news.size(); ++i)
        if (news[i] != '\r' && news[i] != '\n') {
            // The cast matters: the separator's 0xC4 bytes are negative where char is signed and
            // would fail the comparison.
            EXPECT_GE(static_cast<unsigned char>(news[i]), 32) << i;
        }
}

namespace {

// A time of day whose seed gives the visit's first two draws `wanted`.
double time_where(const std::function<bool(const draws&)>& wanted) {
    // Seconds since midnight, from 08:00 up to 20:00. A visit is seeded with the negated time, so
    // a test that sets the clock to the result gets these draws as long as nothing else draws
    // before the dig.
    for (int t = 8 * 3600; t < 20 * 3600; ++t)
        if (wanted(draws_after(-static_cast<double>(t)))) return t;
    ADD_FAILURE() << "no time found";
    return 12 * 3600;
}


}  // namespace

TEST(trash_can_visit, dig_is_spent_and_the_hall_refuses_the_next) {
    test_host h = make_test_host(remote_caller());
    script_reset(time_where(nothing));
    // The first x passes the greeting, D goes from the hall to the trash can and 1 digs. After the
    // wish, x answers the pause, the second D is refused in the hall and * leaves.
    caller_types({"x", "D", "1"});
    caller_types_line("old boots");
    caller_types({"x", "D", "*"});
    run_visit(h);
    std::string out = caller_text();
    std::size_t missed = out.find(" You were unable to find old boots in there.");
    ASSERT_NE(missed, std::string::npos) << out;
    // Searching from the miss onwards shows that the refusal came after the dig.
    EXPECT_NE(out.find("Better not risk it.  A doctor might see you or something.", missed), std::string::npos);
    EXPECT_EQ(count_of(out, "Location: Rummaging in Trash Can"), 1);
    // A full visit puts a blank entry at the head of the list before any dig; the record number
    // follows it.
    EXPECT_EQ(file_of(h, "Quillane.Trs"), " \r\n1\r\n");
    EXPECT_EQ(flag_on_file(h, 1, trash_dug_mark), 'i');
    EXPECT_EQ(read_bytes(h.news), "");
}

TEST(trash_can_visit, other_keys_keep_the_player_at_the_trash_can) {
    test_host h = make_test_host(remote_caller());
    // Q and 4 each draw both refusals without showing the location again. Enter goes back to the
    // hall, whose heading therefore appears twice, and * ends the visit from there.
    caller_types({"x", "D", "Q", "4", "\r", "*"});
    run_visit(h);
    std::string out = caller_text();
    EXPECT_EQ(count_of(out, "Make up new options?  Get real."), 2);
    EXPECT_EQ(count_of(out, "That is not something you can do here."), 2);
    EXPECT_EQ(count_of(out, "Location: Rummaging in Trash Can"), 1);
    EXPECT_EQ(count_of(out, "Location: Hall in the Quillane"), 2);
    EXPECT_EQ(file_of(h, "Quillane.Trs"), " \r\n");
    EXPECT_EQ(flag_on_file(h, 1, trash_dug_mark), ' ');
}

TEST(trash_can_visit, caught_player_is_sent_back) {
    test_host h = make_test_host(remote_caller());
    double t = time_where([](const draws& d) { return d.outcome == 1; });
    // The same negated time as in time_where, so this is the catcher the visit will draw.
    int catcher = draws_after(-t).catcher;
    script_reset(t);
    caller_types({"x", "D", "2"});
    caller_types_line("a birthday cake");
    // The * is spare when the visit ends at the capture. If the visit went on, a command prompt
    // would follow and the check on it below would fail.
    caller_types({"x", "*"});
    run_visit(h);
    std::string out = caller_text();
    std::size_t caught = out.find(std::string(staff[catcher - 1]) + " caught you");
    ASSERT_NE(caught, std::string::npos) << out;
    EXPECT_EQ(out.find("Your Command?", caught), std::string::npos);
    EXPECT_EQ(read_bytes(h.news),
              std::string("`#") + staff[catcher - 1] + " `5caught `#Samwise `5digging through a trash can.\r\n" +
                  separator);
    std::string record = player_record_of(h, 1);
    EXPECT_EQ(record.substr(58, 8), "1       ");
    EXPECT_EQ(flag_on_file(h, 1, trash_dug_mark), 'i');
    EXPECT_EQ(flag_on_file(h, 1, in_area_mark), ' ');
    EXPECT_EQ(file_of(h, "Quillane.Trs"), " \r\n1\r\n");
    EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0").substr(0, 4), " 59 ");
    // The port is closed once, although the visit ended from inside a command and not by leaving
    // through the hall.
    EXPECT_EQ(script_port_closes(), 1);
}
