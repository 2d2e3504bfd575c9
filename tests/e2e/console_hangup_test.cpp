// The sysop's terminal going away under a program that has no caller: a
// terminal that is not the program's controlling terminal sends no SIGHUP
// when its other side closes, it only stays readable for ever. The program
// must take that as the end (nobody is left to play) instead of waiting on
// it in a busy loop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "tests/support/e2e_support.h"

namespace {

using namespace e2e;

struct console_case {
    const char* name;
    const char* program;
    const char* argument;   // the command line, or none
    const char* shown;      // on the screen once the program waits for a key
};

void PrintTo(const console_case& c, std::ostream* os) { *os << c.name; }

const console_case console_cases[] = {
    {"setup", SETUP_BIN, nullptr, "Setup"},
    {"quillane_local_mode", QUILLANE_BIN, "N0", any_key_marker},
};

class console_gone : public door_host, public ::testing::WithParamInterface<console_case> {};

TEST_P(console_gone, ends_the_program) {
    const console_case& c = GetParam();
    // Local mode: port 0, so the terminal on standard input and output is
    // the local console and no caller is connected.
    write_bytes(dir.path + "MODEM.CFG", crlf_lines({"Sam Sysop", "0", "0", "8", "0", "1", "0", "0", "1"}));
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid();   // a session without a controlling terminal
        int err = ::open((dir.path + "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(err, 2);
        for (int fd = 3; fd < 256; ++fd) ::close(fd);
        if (::chdir(dir.path.c_str()) != 0) ::_exit(126);
        ::setenv("TERM", "xterm", 1);
        ::execl(c.program, c.program, c.argument, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    line.pid = pid;   // killed by the fixture if it never ends
    line.from_program = line.to_program = master;
    ASSERT_TRUE(line.wait_for(c.shown)) << line.transcript;

    line.hang_up();
    ASSERT_TRUE(line.wait_exit(hangup_deadline, false)) << "still running after the terminal went away";
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    // The add-on left through the return to the host: the record is saved
    // with the in-area mark cleared.
    if (std::string(c.program) == QUILLANE_BIN) {
        expect_record_saved_and_left();
        // And the log says so.
        const std::string reports = read_bytes(dir.path + "stderr.txt");
        const std::string last = end_line("local console hung up") + "\n";
        EXPECT_TRUE(reports.size() >= last.size() &&
                    reports.compare(reports.size() - last.size(), last.size(), last) == 0)
            << reports;
    }
}

INSTANTIATE_TEST_SUITE_P(programs, console_gone, ::testing::ValuesIn(console_cases),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
