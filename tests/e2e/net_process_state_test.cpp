// The program started in whatever state a host leaves a process in: in a
// background process group of a terminal (a BBS started with `&`), with
// SIGHUP or SIGTERM blocked, and killed outright while the host goes on
// using its connection, whose open files must keep their flags.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/support/e2e_support.h"

namespace {

using namespace e2e;

// Starts the add-on as a door on `in` and `out`, standard error into
// stderr.txt of the node's directory; `prepare` runs in the child first.
pid_t start_door(const std::string& node_dir, int in, int out, const std::function<void()>& prepare) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    prepare();
    int err = ::open((node_dir + "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (int fd = 3; fd < 256; ++fd) ::close(fd);
    if (::chdir(node_dir.c_str()) != 0) ::_exit(126);
    ::setenv("TERM", "xterm", 1);
    ::setenv("QUILLANE_CHARSET", "cp437", 1);
    ::execl(QUILLANE_BIN, "QUILLANE.EXE", "N0", static_cast<char*>(nullptr));
    ::_exit(127);
}

struct pipe_pair {
    int to_door[2] = {-1, -1};
    int from_door[2] = {-1, -1};
    bool open() { return ::pipe2(to_door, O_CLOEXEC) == 0 && ::pipe2(from_door, O_CLOEXEC) == 0; }
    ~pipe_pair() {
        for (int fd : {to_door[0], to_door[1], from_door[0], from_door[1]})
            if (fd >= 0) ::close(fd);
    }
};

class process_state : public door_host {
  protected:
    pid_t node = -1;   // the add-on itself, when it is not line.pid

    void TearDown() override {
        if (node > 0) ::kill(node, SIGKILL);
    }

    std::string stderr_text() const { return read_bytes(dir.path + "stderr.txt"); }
};

// The sysop's shell holds the terminal; the BBS, and so the node, runs as a
// background job of it. The node leaves the terminal alone, greets its
// caller and says why it has no local console.
TEST_F(process_state, node_in_a_background_process_group_greets_the_caller) {
    int console_master = -1, console_slave = -1;
    ASSERT_EQ(::openpty(&console_master, &console_slave, nullptr, nullptr, nullptr), 0);
    pipe_pair pipes;
    ASSERT_TRUE(pipes.open());
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    // The session leader stands for the shell, in the foreground; the node
    // is its child in a process group of its own.
    pid_t shell = ::fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        ::setsid();
        ::ioctl(console_slave, TIOCSCTTY, 0);
        pid_t door = start_door(dir.path, pipes.to_door[0], pipes.from_door[1], [] { ::setpgid(0, 0); });
        ::setpgid(door, door);
        [[maybe_unused]] ssize_t n = ::write(told[1], &door, sizeof door);
        // Only the door holds the caller's line.
        for (int fd = 3; fd < 256; ++fd) ::close(fd);
        int status = 0;
        ::waitpid(door, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
    }
    ::close(console_slave);
    ::close(told[1]);
    ASSERT_EQ(::read(told[0], &node, sizeof node), static_cast<ssize_t>(sizeof node));
    ::close(told[0]);
    ::close(pipes.to_door[0]);
    ::close(pipes.from_door[1]);
    pipes.to_door[0] = pipes.from_door[1] = -1;
    line.pid = shell;
    line.from_program = pipes.from_door[0];
    line.to_program = pipes.to_door[1];
    pipes.from_door[0] = pipes.to_door[1] = -1;

    reach_hall("x");
    line.hang_up();
    ASSERT_TRUE(line.wait_exit(hangup_deadline, false)) << "still running after the caller hung up";
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_EQ(in_area_mark(), ' ') << "in-area mark not cleared";
    std::string report = stderr_text();
    EXPECT_NE(report.find("Local console: none"), std::string::npos) << report;
    ::close(console_master);
}

struct blocked_case {
    const char* name;
    int signal_number;
};

void PrintTo(const blocked_case& c, std::ostream* os) { *os << c.name; }

const blocked_case blocked_cases[] = {{"sighup", SIGHUP}, {"sigterm", SIGTERM}};

class blocked_signals : public process_state, public ::testing::WithParamInterface<blocked_case> {};

// Started with SIGHUP and SIGTERM blocked (the mask survives exec): each
// still ends the visit at once through the return to the host.
TEST_P(blocked_signals, end_the_visit) {
    pipe_pair pipes;
    ASSERT_TRUE(pipes.open());
    pid_t pid = start_door(dir.path, pipes.to_door[0], pipes.from_door[1], [] {
        ::setsid();
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGHUP);
        sigaddset(&blocked, SIGTERM);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
    });
    ASSERT_GE(pid, 0);
    line.pid = pid;
    line.from_program = pipes.from_door[0];
    line.to_program = pipes.to_door[1];
    pipes.from_door[0] = pipes.to_door[1] = -1;
    reach_hall("x");
    ASSERT_EQ(in_area_mark(), '+') << "the visit had not marked the record";
    ::kill(pid, GetParam().signal_number);
    ASSERT_TRUE(line.wait_exit(hangup_deadline)) << "still running after the signal";
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_EQ(in_area_mark(), ' ') << "in-area mark not cleared";
}

INSTANTIATE_TEST_SUITE_P(signals, blocked_signals, ::testing::ValuesIn(blocked_cases),
                         [](const auto& instance) { return std::string(instance.param.name); });

enum class host_line { socket, pipes, pty };

struct flags_case {
    const char* name;
    host_line kind;
};

void PrintTo(const flags_case& c, std::ostream* os) { *os << c.name; }

const flags_case flags_cases[] = {
    {"socket", host_line::socket}, {"pipes", host_line::pipes}, {"pty", host_line::pty}};

class host_flags : public process_state, public ::testing::WithParamInterface<flags_case> {};

// The host's ends of the connection, as the host goes on using them after
// its door was killed (SIGKILL, the OOM killer): their open files' flags
// are the ones they had before the door ran.
TEST_P(host_flags, unchanged_after_the_node_is_killed) {
    const flags_case& c = GetParam();
    int door_in = -1, door_out = -1;      // the host's ends handed to the door
    pipe_pair pipes;
    if (c.kind == host_line::socket) {
        int port = 0;
        int listener = loopback_listener(port);
        ASSERT_GE(listener, 0);
        int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(static_cast<uint16_t>(port));
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        door_in = door_out = accept_within(listener, marker_deadline);
        ::close(listener);
        ASSERT_GE(door_in, 0);
        line.from_program = line.to_program = client;
    } else if (c.kind == host_line::pipes) {
        ASSERT_TRUE(pipes.open());
        door_in = pipes.to_door[0];
        door_out = pipes.from_door[1];
        line.from_program = pipes.from_door[0];
        line.to_program = pipes.to_door[1];
        pipes.from_door[0] = pipes.to_door[1] = -1;
    } else {
        int master = -1, slave = -1;
        struct winsize size = {};
        size.ws_row = 25;
        size.ws_col = 80;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
        door_in = door_out = slave;
        line.from_program = line.to_program = master;
    }
    int in_before = ::fcntl(door_in, F_GETFL), out_before = ::fcntl(door_out, F_GETFL);
    ASSERT_GE(in_before, 0);
    ASSERT_GE(out_before, 0);
    bool pty = c.kind == host_line::pty;
    pid_t pid = start_door(dir.path, door_in, door_out, [&] {
        ::setsid();
        if (pty) ::ioctl(door_in, TIOCSCTTY, 0);
    });
    ASSERT_GE(pid, 0);
    line.pid = pid;
    if (c.kind == host_line::socket) line.send("\xff\xfd\x01\xff\xfd\x03");
    reach_hall("x");
    // Inside a long output as well as at rest: a run of redraws typed ahead.
    line.send(std::string(20, '?'));
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(line.wait_exit(marker_deadline, false));
    EXPECT_EQ(::fcntl(door_in, F_GETFL), in_before) << "the input end's flags changed";
    EXPECT_EQ(::fcntl(door_out, F_GETFL), out_before) << "the output end's flags changed";
    if (door_out != door_in) ::close(door_out);
    ::close(door_in);
    if (c.kind == host_line::pipes) pipes.to_door[0] = pipes.from_door[1] = -1;
}

INSTANTIATE_TEST_SUITE_P(lines, host_flags, ::testing::ValuesIn(flags_cases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A host that hands over plain files (the caller's keys from one, the
// output into another, as a script or a test bench of a BBS may): the ends
// are looked at with poll() before each read and write, the visit runs to
// the end of the keys, and the files' open flags stay as they were.
TEST_F(process_state, plain_files_are_read_and_written_as_they_are) {
    const std::string keys_name = dir.path + "keys.txt", out_name = dir.path + "out.txt";
    write_bytes(keys_name, "x*");
    int keys = ::open(keys_name.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(keys, 0);
    ASSERT_GE(out, 0);
    int keys_before = ::fcntl(keys, F_GETFL), out_before = ::fcntl(out, F_GETFL);
    pid_t pid = start_door(dir.path, keys, out, [] { ::setsid(); });
    ASSERT_GE(pid, 0);
    line.pid = pid;
    ASSERT_TRUE(line.wait_exit(marker_deadline, false)) << "still running at the end of the keys";
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    std::string sent = read_bytes(out_name);
    EXPECT_NE(sent.find(hall_marker), std::string::npos) << sent;
    EXPECT_NE(sent.find(prompt_marker), std::string::npos) << sent;
    EXPECT_EQ(in_area_mark(), ' ') << "in-area mark not cleared";
    EXPECT_EQ(::fcntl(keys, F_GETFL), keys_before);
    EXPECT_EQ(::fcntl(out, F_GETFL), out_before);
    ::close(keys);
    ::close(out);
}

}  // namespace
