// A local console nobody reads: the sysop's terminal (local mode, no caller)
// stops taking output while the program draws. The visit goes on as if the
// screen were shown, a SIGTERM, a hang-up or the time limit still end it at
// once, and a terminal that reads again is sent the whole current screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "tests/support/e2e_support.h"

namespace {

using namespace e2e;

// The console is a pseudo-terminal on standard input, output and error, as
// when the sysop starts the program by hand; its other side is the test.
class stalled_console : public door_host {
protected:
    // `full`: the terminal holds all it can before the program starts.
    void start_local(const std::string& time_left_file, bool full = false) {
        write_bytes(dir.path + "MODEM.CFG", crlf_lines({"Sam Sysop", "0", "0", "8", "0", "1", "0", "0", "1"}));
        if (time_left_file.empty()) ::unlink((dir.path + "TimeLeft.0").c_str());
        else write_bytes(dir.path + "TimeLeft.0", time_left_file);
        struct winsize size = {};
        size.ws_row = 25;
        size.ws_col = 80;
        int master = -1, slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
        if (full) {
            int filler = ::open(::ttyname(slave), O_WRONLY | O_NOCTTY | O_NONBLOCK);
            ASSERT_GE(filler, 0);
            const std::string block(1024, '.');
            while (::write(filler, block.data(), block.size()) > 0) {
            }
            ::close(filler);
        }
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setsid();
            for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
            for (int fd = 3; fd < 256; ++fd) ::close(fd);
            if (::chdir(dir.path.c_str()) != 0) ::_exit(126);
            ::setenv("TERM", "xterm", 1);
            ::execl(QUILLANE_BIN, "QUILLANE.EXE", "N0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        line.pid = pid;
        line.from_program = line.to_program = master;
        line.program_out_keep = slave;   // shows when the terminal takes no more
    }

    // Past the greeting, then many option lists asked for at once: far more
    // than the terminal holds while nobody reads it.
    void stall_at_the_hall() {
        ASSERT_TRUE(line.wait_for(any_key_marker)) << line.transcript;
        line.send("x" + std::string(200, '?'));
        ASSERT_TRUE(line.wait_output_held()) << "the console never filled up";
    }
};

// A text of the hallway's screen only.
const char* const hallway_marker = "purple to orange";

struct ending_case {
    const char* name;
    int signal_number;          // sent once the console is stalled, or 0
    const char* time_left;      // the time-left file the visit starts with
};

void PrintTo(const ending_case& c, std::ostream* os) { *os << c.name; }

// With 1:05 left the time runs out a few seconds into the visit.
const ending_case ending_cases[] = {
    {"sigterm", SIGTERM, "60\r\n0\r\n"},
    {"sighup", SIGHUP, "60\r\n0\r\n"},
    {"time_up", 0, "1\r\n5\r\n"},
};

class stalled_console_ending : public stalled_console, public ::testing::WithParamInterface<ending_case> {};

TEST_P(stalled_console_ending, ends_the_visit) {
    const ending_case& c = GetParam();
    start_local(c.time_left);
    stall_at_the_hall();
    ASSERT_EQ(in_area_mark(), '+') << "the visit had not marked the record";

    double deadline = hangup_deadline;
    if (c.signal_number != 0) ::kill(line.pid, c.signal_number);
    else deadline = marker_deadline;   // the clock has a few seconds to run down
    ASSERT_TRUE(line.wait_exit(deadline, false)) << "still running with the console stalled";
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_EQ(in_area_mark(), ' ') << "in-area mark not cleared";
    if (c.signal_number == 0) {
        int minutes = -1, seconds = -1;
        ASSERT_TRUE(parse_time_left(time_left(), minutes, seconds)) << time_left();
        EXPECT_EQ(minutes, 0) << "the visit did not end by the time limit";
    }
}

INSTANTIATE_TEST_SUITE_P(endings, stalled_console_ending, ::testing::ValuesIn(ending_cases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A report at the end of a visit goes to standard error, here the stalled
// console too: the program ends all the same.
TEST_F(stalled_console, a_report_for_a_stalled_terminal_does_not_hold_the_end) {
    start_local("", true);   // no time-left file: a run-time error, reported
    ASSERT_TRUE(line.wait_exit(marker_deadline, false)) << "still running with the console stalled";
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
}

// What a terminal shows after taking `bytes`, 80x25 with colours, from a
// private tmux server in the test's directory.
std::string shown_after(const std::string& dir, const std::string& name, const std::string& bytes) {
    std::string file = dir + name + ".bytes";
    write_bytes(file, bytes);
    std::string socket = dir + name + ".tmux";
    std::string tmux = "tmux -S '" + socket + "' -f /dev/null ";
    std::string shown;
    // The pane signals once the bytes are in, then stays until the server is killed.
    std::string start = tmux + "new-session -d -x 80 -y 25 \"cat '" + file + "'; " + tmux +
                        "wait-for -S " + name + "; exec sleep 600\"";
    if (std::system(start.c_str()) == 0 &&
        std::system(("timeout 20 " + tmux + "wait-for " + name).c_str()) == 0) {
        if (FILE* p = ::popen((tmux + "capture-pane -p -e -N").c_str(), "r")) {
            char buffer[4096];
            std::size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) shown.append(buffer, got);
            ::pclose(p);
        }
    }
    std::system((tmux + "kill-server 2>/dev/null").c_str());
    return shown;
}

TEST_F(stalled_console, reading_again_gets_the_whole_screen) {
    start_local("60\r\n0\r\n");
    stall_at_the_hall();
    // The terminal may have filled up with a frame that is then finished
    // rather than dropped. The clock's next tick draws a frame the full
    // terminal cannot take, so after it one has surely been dropped.
    ::poll(nullptr, 0, 2000);
    std::size_t resumed_at = line.transcript.size();
    // The status line is drawn once at the start and never changes its name:
    // it only comes again as part of a whole screen.
    ASSERT_TRUE(line.wait_for("Sam Sysop")) << "the terminal was not sent the whole screen";
    // The option lists asked for before may still be under way: a walk west,
    // taken after all of them, shows a screen of its own once they are done.
    line.send("W");
    ASSERT_TRUE(line.wait_for(hallway_marker)) << line.transcript.substr(resumed_at);
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript.substr(resumed_at);

    std::string whole = shown_after(dir.path, "whole", line.transcript);
    std::string resumed = shown_after(dir.path, "resumed", line.transcript.substr(resumed_at));
    ASSERT_NE(whole.find("Sam Sysop"), std::string::npos) << whole;
    ASSERT_NE(whole.find(hallway_marker), std::string::npos) << whole;
    EXPECT_EQ(resumed, whole) << "what the terminal took after it read again is not the whole screen";

    line.send("R*");
    EXPECT_TRUE(line.wait_exit(marker_deadline));
}

}  // namespace
