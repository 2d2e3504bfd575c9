// Driver mode 1 takes the port only when standard input can be read and
// standard output written; otherwise the port-driver message ends the run
// before anything is written.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/e2e_support.h"

namespace {

using namespace e2e;

// One way of breaking the line: `mode` says which end is unusable, `kind` what carries it. The
// name doubles as the test's suffix.
struct unusable_case {
    const char* name;
    line_kind kind;
    input_mode mode;
};

// Found by googletest through the parameter's type, so a failure shows the case's name instead of
// the struct's raw bytes.
void PrintTo(const unusable_case& c, std::ostream* os) { *os << c.name; }

class unusable_line : public door_host, public ::testing::WithParamInterface<unusable_case> {};

TEST_P(unusable_line, gives_the_driver_message_and_writes_nothing) {
    const unusable_case& c = GetParam();
    ASSERT_TRUE(line.start(dir.path, c.kind, c.mode));
    ASSERT_TRUE(line.wait_exit(marker_deadline)) << line.transcript;
    // A refused line still counts as an orderly end, so the status is zero and only standard error
    // tells the two apart.
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    // Compared whole: one extra or missing line in the log fails the case.
    EXPECT_EQ(read_bytes(dir.path + "stderr.txt"),
              std::string(driver_message) + "\n" + end_line("connection not taken", "no player") + "\n");
    EXPECT_EQ(line.transcript, "");
    EXPECT_EQ(read_bytes(data + "PLAYERS.DAT"), players_before);
    EXPECT_EQ(time_left(), original_time_left);
}

// Names must be unique and hold only letters, digits and underscores; the first case runs as
// lines/unusable_line.gives_the_driver_message_and_writes_nothing/input_closed.
INSTANTIATE_TEST_SUITE_P(lines, unusable_line,
                         ::testing::Values(unusable_case{"input_closed", line_kind::pipes, input_mode::input_closed},
                                           unusable_case{"output_read_only", line_kind::pipes,
                                                         input_mode::output_read_only},
                                           unusable_case{"output_closed", line_kind::pipes, input_mode::output_closed},
                                           unusable_case{"socket_input_closed", line_kind::socket,
                                                         input_mode::input_closed}),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
