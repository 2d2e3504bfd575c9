// A caller who stops reading, on a pseudo-terminal whose output end the BBS
// opened on its own (so it blocks while the input end does not), and a
// SIGTERM or SIGHUP while the program is held inside a long output: the
// program ends at once through the return to the host, even when the signal
// cuts a write short in the middle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "tests/support/e2e_support.h"

namespace {

using namespace e2e;

struct stall_case {
    const char* name;
    int signal_number;
};

void PrintTo(const stall_case& c, std::ostream* os) { *os << c.name; }

const stall_case stall_cases[] = {{"sigterm", SIGTERM}, {"sighup", SIGHUP}};

class stalled_output : public door_host, public ::testing::WithParamInterface<stall_case> {};

TEST_P(stalled_output, ends_at_once) {
    int master = -1, slave = -1;
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    const char* name = ::ttyname(slave);
    ASSERT_NE(name, nullptr);
    int out = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);   // a blocking end of its own
    ASSERT_GE(out, 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid();
        int err = ::open((dir.path + "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(slave, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        for (int fd = 3; fd < 256; ++fd) ::close(fd);
        if (::chdir(dir.path.c_str()) != 0) ::_exit(126);
        ::setenv("TERM", "xterm", 1);
        ::execl(QUILLANE_BIN, "QUILLANE.EXE", "N0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    line.pid = pid;
    line.from_program = line.to_program = master;
    line.program_out_keep = out;   // shows when the terminal takes no more
    ASSERT_TRUE(line.wait_for(any_key_marker)) << line.transcript;
    line.send("x" + std::string(200, '?'));
    ASSERT_TRUE(line.wait_output_held()) << "the program's output was never held";
    ASSERT_EQ(in_area_mark(), '+') << "the visit had not marked the record";

    ::kill(pid, GetParam().signal_number);
    ASSERT_TRUE(line.wait_exit(hangup_deadline, false)) << "still running after the signal";
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_EQ(in_area_mark(), ' ') << "in-area mark not cleared";
}

INSTANTIATE_TEST_SUITE_P(signals, stalled_output, ::testing::ValuesIn(stall_cases),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
