// The real add-on started as a BBS door would start it: in the node's
// directory with "N0", the caller's connection on standard input and output
// (a pseudo-terminal that is the program's controlling terminal, or a pipe
// pair with no terminal at all). Each test talks to it as the caller,
// waiting for markers with deadlines, and looks at the host files afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <ostream>
#include <string>

#include "tests/support/confinement.h"
#include "tests/support/e2e_support.h"

namespace {

using namespace e2e;

struct walk_case {
    const char* name;
    line_kind kind;
    std::string any_key;   // how the caller's client sends Enter at the any-key
};

void PrintTo(const walk_case& c, std::ostream* os) { *os << c.name; }

class door_walk : public door_host, public ::testing::WithParamInterface<walk_case> {};

// Greeting, hall, west, back, leave: the mark is set during the visit and
// cleared at the end, and the time left is written back. Enter arrives as
// CR LF or CR NUL: only the CR may count as a key, or the hall would take the
// trailing byte as a command and prompt twice.
TEST_P(door_walk, walks_the_hall_and_leaves) {
    const walk_case& c = GetParam();
    double started = now_seconds();
    line.small_buffers = c.kind == line_kind::pipes;   // keeps a copy of the program's output end
    ASSERT_TRUE(line.start(dir.path, c.kind));
    reach_hall(c.any_key);
    EXPECT_EQ(in_area_mark(), '+') << "the record is marked in the area while the visit runs";
    std::size_t hall_prompt_end = line.seen;

    walk_west_back_and_leave();
    if (HasFatalFailure()) return;
    double elapsed = now_seconds() - started;

    EXPECT_TRUE(line.exited_with_zero()) << line.transcript;
    // From the first hall prompt to the end: the walk's two prompts only.
    EXPECT_EQ(count_of(line.transcript.substr(hall_prompt_end), prompt_marker), 2) << line.transcript;
    expect_record_saved_and_left();

    std::string after = time_left();
    int minutes = -1, seconds = -1;
    ASSERT_NE(after, original_time_left) << "the time-left file was not written back";
    ASSERT_TRUE(parse_time_left(after, minutes, seconds)) << after;
    int left = minutes * 60 + seconds;
    EXPECT_LE(left, 3600);
    EXPECT_GE(left, 3600 - static_cast<int>(elapsed) - 2);
    // The caller's own terminal is never taken for the sysop's display.
    EXPECT_EQ(line.transcript.find("\x1b[?1049"), std::string::npos) << "display sent to the caller";
    EXPECT_EQ(line.transcript.find("\xE2\x96\x88"), std::string::npos) << "status row sent to the caller";
    if (c.kind == line_kind::pipes) {
        EXPECT_EQ(read_bytes(dir.path + "stderr.txt"), node_confinement_line() + end_line("left") + "\n");
        // Output is non-blocking during the visit only.
        ASSERT_GE(line.program_out_keep, 0);
        EXPECT_FALSE(::fcntl(line.program_out_keep, F_GETFL) & O_NONBLOCK) << "standard output left non-blocking";
    } else {
        expect_terminal_given_back(line.caller_keep);
    }
}

INSTANTIATE_TEST_SUITE_P(lines, door_walk,
                         ::testing::Values(walk_case{"pty_cr_nul", line_kind::pty, std::string("\r\0", 2)},
                                           walk_case{"pty_cr_lf", line_kind::pty, "\r\n"},
                                           walk_case{"pipes_cr_lf", line_kind::pipes, "\r\n"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

struct end_case {
    const char* name;
    line_kind kind;
    int signal_number;   // 0: the caller hangs up instead
};

void PrintTo(const end_case& c, std::ostream* os) { *os << c.name; }

class door_end : public door_host, public ::testing::WithParamInterface<end_case> {};

// A hang-up (the line dropped, or SIGHUP alone with the line still up), a
// termination or an interrupt at the prompt ends the visit at once through the
// return to the host: record saved with the mark cleared, exit status 0, and
// the time-left file left as the host wrote it.
TEST_P(door_end, ends_at_once_with_the_record_saved) {
    const end_case& c = GetParam();
    ASSERT_TRUE(line.start(dir.path, c.kind));
    reach_hall("x");
    ASSERT_EQ(in_area_mark(), '+');
    if (c.signal_number == 0) line.hang_up();
    else ::kill(line.pid, c.signal_number);
    ASSERT_TRUE(line.wait_exit(hangup_deadline)) << "still running after " << hangup_deadline
                                                 << " s\n" << line.transcript;
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    expect_record_saved_and_left();
    EXPECT_EQ(time_left(), original_time_left);
}

INSTANTIATE_TEST_SUITE_P(ends, door_end,
                         ::testing::Values(end_case{"pty_hangup", line_kind::pty, 0},
                                           end_case{"pty_sighup", line_kind::pty, SIGHUP},
                                           end_case{"pty_sigterm", line_kind::pty, SIGTERM},
                                           end_case{"pipes_hangup", line_kind::pipes, 0},
                                           end_case{"pipes_sighup", line_kind::pipes, SIGHUP},
                                           end_case{"pipes_sigterm", line_kind::pipes, SIGTERM},
                                           end_case{"pipes_sigint", line_kind::pipes, SIGINT}),
                         [](const auto& instance) { return std::string(instance.param.name); });

struct console_key_case {
    const char* name;
    const char* bytes;   // what the sysop's terminal sends for a special key
};

void PrintTo(const console_key_case& c, std::ostream* os) { *os << c.name; }

class door_console : public door_host, public ::testing::WithParamInterface<console_key_case> {};

// The sysop's console apart from the caller's line (the controlling
// terminal, the caller on pipes): the display goes to the console only, and
// the console's keys reach the visit. A lone ESC is one key (one prompt
// again); a special key is one key starting with byte 0, an unknown command
// at the hall (one prompt again), never the Enter that would leave. Read
// byte by byte it would be three unknown commands instead.
TEST_P(door_console, sysop_keys_beside_a_caller_on_pipes) {
    ASSERT_TRUE(line.start(dir.path, line_kind::pipes, input_mode::sysop_console));
    reach_hall("x");
    std::size_t before_keys = line.seen;
    sysop_types("\x1b");
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    sysop_types(GetParam().bytes);
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    sysop_types("*");
    ASSERT_TRUE(line.wait_exit(marker_deadline)) << line.transcript;
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    const std::string after_keys = line.transcript.substr(before_keys);
    EXPECT_EQ(count_of(after_keys, prompt_marker), 2) << line.transcript;
    EXPECT_EQ(count_of(after_keys, "That is not something you can do here."), 2) << line.transcript;
    expect_record_saved_and_left();
    EXPECT_NE(line.console_transcript.find("\xE2\x96\x88"), std::string::npos)
        << "the status row's block (CP437 219) is not on the console";
    EXPECT_EQ(line.transcript.find("\x1b[?1049"), std::string::npos) << "display sent to the caller";
    EXPECT_EQ(line.transcript.find("\xE2\x96\x88"), std::string::npos) << "status row sent to the caller";
    expect_terminal_given_back(line.console_keep);
}

INSTANTIATE_TEST_SUITE_P(keys, door_console,
                         ::testing::Values(console_key_case{"up_cursor_mode", "\x1b[A"},
                                           console_key_case{"down_application_mode", "\x1bOB"},
                                           console_key_case{"delete", "\x1b[3~"},
                                           console_key_case{"f1", "\x1bOP"},
                                           console_key_case{"f10", "\x1b[21~"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Ctrl-C from the caller's terminal is a key like any other: the hall
// answers it as an unknown command and the visit goes on to a normal leave.
TEST_F(door_host, ctrl_c_from_the_caller_is_a_key) {
    ASSERT_TRUE(line.start(dir.path, line_kind::pty));
    reach_hall("x");
    line.send("\x03");
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    line.send("*");
    ASSERT_TRUE(line.wait_exit(marker_deadline)) << line.transcript;
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_NE(time_left(), original_time_left) << "the visit did not end by leaving";
}

// Local mode (port 0) at a terminal: the screen is shown there with CP437
// turned into Unicode, the keys typed there play the visit, and the terminal
// is given back in its own modes.
TEST_F(door_host, local_mode_at_a_terminal) {
    write_bytes(dir.path + "MODEM.CFG", modem_cfg_text("Sam Sysop", 0, 1));
    ASSERT_TRUE(line.start(dir.path, line_kind::pty));
    // The status row's blocks (CP437 219 178 177 176): the display is up.
    ASSERT_TRUE(line.wait_for("\xE2\x96\x88")) << line.transcript;
    ASSERT_TRUE(line.wait_for("\xE2\x96\x93")) << line.transcript;
    // Typed ahead: the any-key, west, Ctrl-C (a key, never an interrupt: the
    // visit goes on), back, leave.
    line.send("xW\x03R*");
    ASSERT_TRUE(line.wait_exit(marker_deadline)) << line.transcript;
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    expect_record_saved_and_left();
    EXPECT_NE(time_left(), original_time_left) << "the time-left file was not written back";
    expect_terminal_given_back(line.caller_keep);
}

// A standard input the driver cannot read from: the port-driver message is
// repeated on standard error for the sysop's log, nothing reaches the caller
// and no file is touched.
TEST_F(door_host, unreadable_input_gives_the_driver_message_on_stderr) {
    ASSERT_TRUE(line.start(dir.path, line_kind::pipes, input_mode::write_only));
    ASSERT_TRUE(line.wait_exit(marker_deadline)) << line.transcript;
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_EQ(read_bytes(dir.path + "stderr.txt"),
              std::string(driver_message) + "\n" + end_line("connection not taken", "no player") + "\n");
    EXPECT_EQ(line.transcript, "");
    EXPECT_EQ(read_bytes(data + "PLAYERS.DAT"), players_before);
    EXPECT_EQ(time_left(), original_time_left);
}

}  // namespace
