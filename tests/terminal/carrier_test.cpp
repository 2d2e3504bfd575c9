// The caller's carrier: how often an output looks at it (on a serial line
// each look is one ioctl), and that a dropped line still ends the visit
// wherever it drops: in the middle of a long output, in each wait for keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "addon/area/locations.h"
#include "addon/frame/startup.h"
#include "addon/frame/status.h"
#include "addon/terminal/input.h"
#include "addon/terminal/output.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "tests/support/direct_step.h"
#include "tests/support/visit.h"

namespace {

// What the main loop draws for a location: the cleared screen with its
// status line, then the location's screen.
void draw_location_screen() {
    clk.status_on = true;
    port_set_watch(1);
    clear_screen_status();
    show_location(location::hall);
}

struct counted {
    long long checks, sends;
};

counted count_of(const std::function<void()>& output) {
    const long long checks = script_carrier_checks(), sends = script_port_sends();
    output();
    return {script_carrier_checks() - checks, script_port_sends() - sends};
}

}  // namespace

TEST(carrier_checks, each_output_looks_at_the_carrier_once) {
    struct row {
        const char* what;
        std::function<void()> output;
    } rows[] = {
        {"plain text", [] { print_coded("hello\r\n"); }},
        {"text with many colour codes", [] { print_coded("`1a`2b`3c`4d`5e`6f`7g`8h`9i`0j`!k`@l`#m`$n`%o"); }},
        {"a line", [] { print_coded_line("`%a line`"); }},
        {"a line break", [] { print_newline(); }},
        {"a cursor position", [] { cursor_to(10, 5); }},
        {"a colour sent", [] { colour_sequence(12, 0, true); }},
        {"the input field", [] { show_input_field(12); }},
        {"the cleared screen", [] {
             clk.status_on = true;
             clear_screen_status();
         }},
    };
    for (const row& r : rows) {
        ASSERT_TRUE(open_remote_caller());
        const counted c = count_of(r.output);
        EXPECT_GE(c.sends, 1) << r.what;
        EXPECT_EQ(c.checks, c.sends) << r.what;
    }
}

TEST(carrier_checks, a_location_screen_looks_once_per_text_sent) {
    direct_step step(remote_caller());
    const counted c = count_of(draw_location_screen);
    // The hall's screen is sent as 14 texts: the clear, the cursor home, the
    // title, three rules, five lines of description, two of the menu and the
    // Re-List line. Each looks at the carrier once (it used to cost 57).
    EXPECT_EQ(c.sends, 14);
    EXPECT_EQ(c.checks, c.sends);
    EXPECT_LE(c.checks, 14);
}

TEST(carrier_checks, a_hang_up_in_the_middle_of_a_screen_stops_it_at_the_next_output) {
    long long whole = 0;
    {
        direct_step step(remote_caller());
        whole = count_of(draw_location_screen).sends;
    }
    ASSERT_GE(whole, 3);
    for (long long n = 1; n < whole; ++n) {
        SCOPED_TRACE(testing::Message() << "hang-up after text " << n << " of " << whole);
        direct_step step(remote_caller());
        script_hangup_after_sends(n);
        EXPECT_THROW(draw_location_screen(), visit_over);
        // Nothing more was handed to the line once it dropped.
        EXPECT_EQ(script_port_sends(), n);
        EXPECT_EQ(run.end, visit_end::line_dropped);
        EXPECT_FALSE(script_port_open());
    }
}

TEST(carrier_checks, a_dropped_line_ends_each_wait_for_keys) {
    struct wait_case {
        const char* what;
        std::function<void()> wait;
        long long texts_before_keys;   // what the wait sends before it takes a key
        bool chat = false;
    } waits[] = {
        {"get_key", [] { get_key(); }, 0},
        {"input_line", [] { input_line(20); }, 1},
        {"the any-key prompt", [] { press_any_key(); }, 1},
        {"the yes/no question", [] { ask_yes_no(); }, 0},
        {"the sysop chat", [] { get_key(); }, 0, true},
    };
    // The line drops while the caller is quiet, or right after keys came in
    // that nothing has read yet: those keys are neither echoed nor taken.
    struct drop_case {
        const char* what;
        bool keys_first;
    } drops[] = {{"while waiting", false}, {"with keys received", true}};
    for (const wait_case& w : waits) {
        for (const drop_case& d : drops) {
            SCOPED_TRACE(testing::Message() << w.what << ", " << d.what);
            ASSERT_TRUE(open_remote_caller());
            port_set_watch(1);
            if (w.chat) input.chat = chat_state::in_progress;
            if (d.keys_first) {
                script_caller("yz\r", 1);
                script_hangup(0);
            } else {
                script_hangup(5);
            }
            EXPECT_THROW(w.wait(), visit_over);
            EXPECT_EQ(run.end, visit_end::line_dropped);
            EXPECT_EQ(script_port_sends(), w.texts_before_keys) << script_caller_output();
            EXPECT_LT(script_elapsed(), 7.0);
            EXPECT_FALSE(script_port_open());
        }
    }
}

// A hang-up and an end request that come together: the visit ends as a
// dropped line, in an output and in a wait alike.
TEST(carrier_checks, a_hang_up_with_an_end_request_is_a_dropped_line) {
    struct row {
        const char* what;
        std::function<void()> step;
    } rows[] = {
        {"an output", [] { print_coded("`%hello"); }},
        {"a delay", [] { delay(3); }},
        {"get_key", [] { get_key(); }},
        {"input_line", [] { input_line(5); }},
    };
    for (const row& r : rows) {
        ASSERT_TRUE(open_remote_caller());
        script_hangup(0);
        script_terminate(0);
        EXPECT_THROW(r.step(), visit_over) << r.what;
        EXPECT_EQ(run.end, visit_end::line_dropped) << r.what;
    }
}
