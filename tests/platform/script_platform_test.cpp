// The scripted platform the other tests run on: its clock, its queue of
// caller bytes and keys, its port, and its events.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/script.h"

namespace {
// Port 1 gives the test a caller; port 0 would be local mode, without one. With driver_mode 1 the
// scripted driver's answer decides whether the port opens, with 0 it is not asked.
port_config remote_port(int driver_mode = 1) {
    port_config c;
    c.port = 1;
    c.driver_mode = driver_mode;
    return c;
}
// Takes only the bytes that are due now, so it stops before a key or a later event in the queue.
// Asking port_input_waiting first keeps the -1 that port_read_char gives on no input out of the
// text.
std::string read_port() {
    std::string out;
    while (port_input_waiting()) out += static_cast<char>(port_read_char());
    return out;
}
}  // namespace

// 86000 + 350.5 + 100 is 86450.5, and less the 86400 seconds of a day that leaves 50.5. The
// monotonic clock does not wrap and reads 450.5, and the date stays as it was set even past
// midnight.
TEST(script_clock, time_only_moves_in_waits_and_wraps_at_midnight) {
    script_reset(86000, "01-02-2027");
    EXPECT_DOUBLE_EQ(clock_time_of_day(), 86000);
    platform_wait(350.5);
    EXPECT_DOUBLE_EQ(clock_monotonic(), 350.5);
    EXPECT_DOUBLE_EQ(script_elapsed(), 350.5);
    platform_wait(100);
    EXPECT_DOUBLE_EQ(clock_time_of_day(), 50.5);
    EXPECT_EQ(clock_date(), "01-02-2027");
    platform_wait(0);
    EXPECT_DOUBLE_EQ(clock_monotonic(), 450.5);
}

TEST(script_clock, a_wait_ends_at_the_next_event_and_delays_count_from_taking) {
    script_reset();
    script_key("a", 5);
    script_key("b", 5);
    // "a" is due at 5, so this wait passes in full and there is no key to read yet.
    platform_wait(2);
    EXPECT_DOUBLE_EQ(script_elapsed(), 2);
    EXPECT_EQ(keyboard_read(), "");
    platform_wait(100);
    EXPECT_DOUBLE_EQ(script_elapsed(), 5);
    // Waits of zero must not use up the one wait that returns at once while a key lies unread. If
    // they did, the next line would let its 100 seconds run.
    for (int i = 0; i < 3; ++i) platform_wait(0);  // looks between outputs
    platform_wait(100);  // the key is waiting: no time passes
    EXPECT_DOUBLE_EQ(script_elapsed(), 5);
    platform_wait(7);  // still not read: the program is not reading, time runs
    EXPECT_DOUBLE_EQ(script_elapsed(), 12);
    // The key is taken at 12 although it was due at 5, and the delay of "b" starts here: 12 + 5 =
    // 17.
    EXPECT_EQ(keyboard_read(), "a");
    platform_wait(100);  // "b" is due 5 s after "a" was taken
    EXPECT_DOUBLE_EQ(script_elapsed(), 17);
    EXPECT_EQ(keyboard_read(), "b");
    platform_wait(30);  // nothing left: the whole wait passes
    EXPECT_DOUBLE_EQ(script_elapsed(), 47);
    EXPECT_EQ(keyboard_read(), "");
}

// Caller bytes and keys share one queue, and an event is held back until those before it are
// taken, even when it belongs to the other input.
TEST(script_queue, caller_bytes_and_keys_never_overtake_each_other) {
    script_reset();
    ASSERT_TRUE(port_open(remote_port()));
    script_caller("hi");
    // The length is needed because the key begins with a NUL; without it the string would be
    // empty.
    script_key(std::string("\0H", 2));
    script_caller("x", 1);
    EXPECT_EQ(keyboard_read(), "");  // the caller's bytes come first
    EXPECT_EQ(read_port(), "hi");
    EXPECT_FALSE(port_input_waiting());  // the key is next, not "x"
    // Taking the key starts the one-second delay of "x", so the wait of 10 below ends after 1.
    EXPECT_EQ(keyboard_read(), std::string("\0H", 2));
    EXPECT_FALSE(port_input_waiting());  // "x" is due one second later
    platform_wait(10);
    EXPECT_DOUBLE_EQ(script_elapsed(), 1);
    EXPECT_EQ(read_port(), "x");
    EXPECT_EQ(port_read_char(), -1);
}

TEST(script_queue, one_event_arrives_whole_and_discard_drops_it) {
    script_reset();
    ASSERT_TRUE(port_open(remote_port()));
    script_caller("abc");
    script_caller("d");
    ASSERT_TRUE(port_input_waiting());
    EXPECT_EQ(port_read_char(), 'a');
    // With "a" read, "bc" is what remains of the event, and that is what gets dropped. "d" is an
    // event of its own that has not arrived yet, so it survives.
    port_discard_input();
    EXPECT_EQ(read_port(), "d");
}

TEST(script_port, open_answers_by_port_and_driver_mode) {
    // Success and a port in use are separate answers: local mode opens with success but has no
    // port. A refusal by the driver gives neither, and in mode 0 the port opens although the
    // driver would say no.
    struct open_case {
        const char* label;
        int port, driver_mode;
        bool driver_answer, want_result, want_in_use;
    } cases[] = {
        {"local", 0, 1, false, true, false},
        {"driver takes the port", 2, 1, true, true, true},
        {"driver refuses", 2, 1, false, false, false},
        {"direct mode ignores the driver", 3, 0, false, true, true},
        {"base address", 1016, 2, true, true, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        script_reset();
        script_set_driver_answer(c.driver_answer);
        // The reset already leaves level 2, so the level is moved away first; the 2 checked below
        // can then only come from port_open. It is set in the local and refused rows as well.
        port_set_watch(0);
        port_config config;
        config.port = c.port;
        config.driver_mode = c.driver_mode;
        EXPECT_EQ(port_open(config), c.want_result);
        EXPECT_EQ(port_in_use(), c.want_in_use);
        EXPECT_EQ(script_port_open(), c.want_in_use);
        EXPECT_EQ(script_watch_level(), 2);  // opening sets level 2
        // Sending without an open port is allowed and leaves no output.
        port_send("hello");
        EXPECT_EQ(script_caller_output(), c.want_in_use ? "hello" : "");
        port_close();
        // The second close must do nothing: the count stays at 1, or at 0 where no port was ever
        // opened.
        port_close();
        EXPECT_FALSE(port_in_use());
        EXPECT_EQ(script_port_closes(), c.want_in_use ? 1 : 0);
    }
}

TEST(script_port, local_mode_takes_no_caller_input_but_keys_still_come) {
    script_reset();
    // A port_config left at its defaults opens in local mode.
    port_config local;
    ASSERT_TRUE(port_open(local));
    // These bytes and the hang-up below must not enter the queue. Left there with no port to read
    // them, the bytes would hold back the key, and the wait would not end at 3.
    script_caller("ignored");
    script_key("q", 3);
    script_hangup();
    EXPECT_FALSE(port_input_waiting());
    platform_wait(60);
    EXPECT_DOUBLE_EQ(script_elapsed(), 3);
    EXPECT_EQ(keyboard_read(), "q");
    platform_wait(1);
    EXPECT_FALSE(port_carrier_lost());  // no port: never lost
    EXPECT_FALSE(port_input_waiting());
}

TEST(script_port, carrier_watch_levels) {
    // Level 0 goes on sending and reading after the carrier is lost, level 1 stops sending only,
    // and level 2 stops both.
    struct watch_case {
        int level;
        bool sent_after_hangup, input_after_hangup;
    } cases[] = {{0, true, true}, {1, false, true}, {2, false, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.level);
        script_reset();
        ASSERT_TRUE(port_open(remote_port()));
        port_set_watch(c.level);
        EXPECT_EQ(script_watch_level(), c.level);
        // The hang-up is due at 10 and "late" follows it without a delay, so both have happened
        // when the wait ends. That puts input behind the lost carrier, which level 2 has to
        // withhold.
        script_hangup(10);
        script_caller("late");
        port_send("before ");
        // A hang-up that is queued but not yet due does not count as a lost carrier, so "before "
        // goes out at every level.
        EXPECT_FALSE(port_carrier_lost());
        platform_wait(60);
        EXPECT_DOUBLE_EQ(script_elapsed(), 10);  // the hang-up wakes the wait
        EXPECT_TRUE(port_carrier_lost());        // reported at every level
        port_send("after");
        EXPECT_EQ(script_caller_output(), c.sent_after_hangup ? "before after" : "before ");
        EXPECT_EQ(read_port(), c.input_after_hangup ? "late" : "");
    }
}

TEST(script_events, terminate_is_seen_once_due) {
    script_reset();
    script_terminate(30);
    EXPECT_FALSE(platform_end_requested());
    platform_wait(29);
    EXPECT_FALSE(platform_end_requested());
    // One second is left until 30, so this wait ends after 1 and not after 5.
    platform_wait(5);
    EXPECT_DOUBLE_EQ(script_elapsed(), 30);
    EXPECT_TRUE(platform_end_requested());
}

// Moves the state away from its starting values first, so that each check after the second reset
// shows something was really put back.
TEST(script_events, reset_starts_everything_fresh) {
    script_reset();
    ASSERT_TRUE(port_open(remote_port()));
    port_set_watch(0);
    script_set_driver_answer(false);
    port_send("x");
    platform_report("report");
    platform_print_plain("usage");
    script_hangup();
    script_terminate();
    script_key("k", 1);
    platform_wait(5);
    // If these two were not set before the reset, finding them clear afterwards would prove
    // nothing.
    ASSERT_TRUE(platform_end_requested());
    ASSERT_TRUE(port_carrier_lost());
    // Only the time of day is given, so the date checked below is the default one.
    script_reset(3600);
    EXPECT_DOUBLE_EQ(script_elapsed(), 0);
    EXPECT_DOUBLE_EQ(clock_time_of_day(), 3600);
    EXPECT_EQ(clock_date(), "12-22-2026");
    EXPECT_FALSE(platform_end_requested());
    EXPECT_FALSE(script_port_open());
    EXPECT_EQ(script_watch_level(), 2);
    EXPECT_EQ(script_caller_output(), "");
    EXPECT_TRUE(script_reports().empty());
    EXPECT_EQ(script_plain_output(), "");
    // Opening comes before the carrier check because without a port the carrier is never reported
    // lost, and the check would pass whatever the reset did.
    EXPECT_TRUE(port_open(remote_port()));  // the driver answers yes again
    EXPECT_FALSE(port_carrier_lost());
    // Longer than the one second the old key "k" was given, so a key left in the queue would have
    // arrived.
    platform_wait(10);
    EXPECT_EQ(keyboard_read(), "");  // the old queue is gone
}

TEST(script_events, reports_and_plain_text_are_kept_in_order) {
    script_reset();
    platform_report(" SYSOP: one");
    platform_report("two");
    platform_print_plain("Usage: ");
    platform_print_plain("N<node>\n");
    // Each report stays an entry of its own with its leading space, while plain text is joined
    // into one string with nothing added between the calls.
    EXPECT_EQ(script_reports(), (std::vector<std::string>{" SYSOP: one", "two"}));
    EXPECT_EQ(script_plain_output(), "Usage: N<node>\n");
    ASSERT_TRUE(port_open(remote_port()));
    port_send("abc");
    // Clearing drops the recorded output but leaves the port open, so the next send is still
    // recorded.
    script_clear_caller_output();
    port_send("d");
    EXPECT_EQ(script_caller_output(), "d");
}

TEST(script_events_death, a_visit_that_never_ends_aborts) {
    // The threadsafe style runs the test program anew for the death test instead of going on from
    // a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With nothing queued, each wait passes its full hour, so only the abort can end the loop. The
    // text is matched against what the dying process writes to stderr, so a death for another
    // reason fails the test.
    EXPECT_DEATH(
        {
            script_reset();
            for (;;) platform_wait(3600);
        },
        "48 fake hours");
}
