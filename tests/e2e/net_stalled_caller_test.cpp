// A caller who stops reading in the middle of a long output (a pipe nobody
// drains, a TCP peer whose window stays shut): the visit goes on being
// served, the sysop's viewers among it. The time limit still ends it on time through the quit sequence,
// and a caller who takes no byte for a minute counts as a dropped line; in
// both the record is saved with the in-area mark cleared.
#include <gtest/gtest.h>

#include <poll.h>

#include <ostream>
#include <string>

#include "tests/support/console_support.h"
#include "tests/support/e2e_support.h"

namespace {

using namespace e2e;

enum class stall_end { time_limit, dropped_line };

struct stall_case {
    const char* name;
    line_kind kind;
    stall_end end;
};

void PrintTo(const stall_case& c, std::ostream* os) { *os << c.name; }

const stall_case stall_cases[] = {
    {"pipe_time_limit", line_kind::pipes, stall_end::time_limit},
    {"socket_time_limit", line_kind::socket, stall_end::time_limit},
    {"pipe_dropped_after_a_minute", line_kind::pipes, stall_end::dropped_line},
    {"socket_dropped_after_a_minute", line_kind::socket, stall_end::dropped_line},
};

// One minute and twenty seconds: the time is up at the 21st tick.
const std::string short_time_left = "1\r\n20\r\n";
constexpr double time_up_after = 21.0;
constexpr double stall_limit = 60.0;
// Loaded machines: the end may come this much later than due, never
// before due minus a second.
constexpr double lateness = 15.0;

class stalled_caller : public door_host, public ::testing::WithParamInterface<stall_case> {};

TEST_P(stalled_caller, ends_on_time_with_the_record_saved) {
    const stall_case& c = GetParam();
    if (c.end == stall_end::time_limit) write_bytes(dir.path + "TimeLeft.0", short_time_left);
    line.env.emplace_back("QUILLANE_CHARSET", "cp437");
    line.small_buffers = true;
    double started = now_seconds();
    ASSERT_TRUE(line.start(dir.path, c.kind));
    if (c.kind == line_kind::socket) line.send("\xff\xfd\x01\xff\xfd\x03");
    ASSERT_TRUE(line.wait_for(any_key_marker)) << line.transcript;
    // The any-key and a long run of redraws typed ahead; from now on the
    // caller reads nothing.
    double stopped_reading = now_seconds();
    line.send("x" + std::string(200, '?'));
    ASSERT_TRUE(line.wait_output_held()) << "the program's output was never held";
    ASSERT_EQ(in_area_mark(), '+') << "the visit had not marked the record";
    // The sysop's viewers are still served, and see the clock go on.
    program_result first = run_program({QUILLANE_CONSOLE_BIN, "--list", dir.path});
    ::poll(nullptr, 0, 2500);
    program_result second = run_program({QUILLANE_CONSOLE_BIN, "--list", dir.path});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out, "") << "the node was not listed";
    EXPECT_NE(second.out, first.out) << "the clock stood still: " << first.out;

    double due = c.end == stall_end::time_limit ? started + time_up_after : stopped_reading + stall_limit;
    ASSERT_TRUE(line.wait_exit(due + lateness - now_seconds(), false))
        << "still running " << lateness << " s after the visit was due to end";
    double ended = now_seconds();
    EXPECT_GE(ended, due - 1.0) << "ended early";
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    if (c.end == stall_end::time_limit) {
        // The quit sequence wrote the time left at the tick that found it up.
        int minutes = -1, seconds = -1;
        ASSERT_TRUE(parse_time_left(time_left(), minutes, seconds)) << time_left();
        EXPECT_EQ(minutes, 0);
        EXPECT_EQ(seconds, 59);
        EXPECT_EQ(in_area_mark(), ' ') << "in-area mark not cleared";
    } else {
        // As for a hang-up: the time left as the host wrote it, the record
        // as it was but for the mark.
        EXPECT_EQ(time_left(), original_time_left);
        expect_record_saved_and_left();
    }
}

INSTANTIATE_TEST_SUITE_P(lines, stalled_caller, ::testing::ValuesIn(stall_cases),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
