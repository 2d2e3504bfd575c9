/*
 * Starts the door program on one of several kinds of caller line and lets a test act as the
 * caller: type, wait for text, hang up and wait for the exit. caller_line::start builds the line
 * and forks; after that read_some moves output into the transcripts, driven by wait_for and
 * wait_exit. wait_for searches onward from its last match, so markers must be awaited in the order
 * they are printed. door_host adds a host on disk and compares the player file before and after a
 * visit.
 */
#include "tests/support/e2e_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "demo/host_writer.h"
#include "tests/support/shown.h"
#include "tests/support/temp_dir.h"

namespace e2e {

std::string end_line(const std::string& way, const std::string& player) {
    return "Visit ended: " + way + " (caller Sam Sysop, " + player + ", 0 minutes in the area)";
}

double now_seconds() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed, so deadlines built on it
    // hold; the value is no time of day.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool set_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Port 0 lets the kernel choose a free port, so parallel tests do not collide, and getsockname
// tells which one it was. port is set only on success; the descriptor is then the caller's to
// close.
int loopback_listener(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = 0;
    socklen_t length = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(at.sin_port);
    return fd;
}

// accept alone would block for as long as no client comes, so poll bounds the wait. A timeout and
// a failure both give -1.
int accept_within(int listener, double seconds) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Each branch puts the program's ends in child_in and child_out, and the fork below is common to
// all. The caller's ends go to to_program and from_program, except with tmux, whose pane is read
// and typed by tmux commands. A pty or a socket uses one descriptor for both directions, so code
// that closes them must check for equal numbers. A serial line leaves child_in and child_out at -1
// until the child opens files for them.
bool caller_line::start(const std::string& node_dir, line_kind how, input_mode mode) {
    kind = how;
    int child_in = -1, child_out = -1, console_slave = -1;
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    if (how == line_kind::pty) {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
        to_program = from_program = master;
        child_in = child_out = slave;
    } else if (how == line_kind::pipes) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
        // A small pipe fills soon, which lets a test hold the program's output back. The duplicate
        // of its write end is what wait_output_held asks for room.
        if (small_buffers) {
            ::fcntl(out[1], F_SETPIPE_SZ, 4096);
            program_out_keep = ::dup(out[1]);
        }
        to_program = in[1];
        child_in = in[0];
        from_program = out[0];
        child_out = out[1];
    } else if (how == line_kind::socket) {
        int port = 0;
        int listener = loopback_listener(port);
        if (listener < 0) return false;
        int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int smallest = 1;
        // Must come before connect, because TCP settles its window scaling while the connection is
        // made. The kernel raises the 1 to its own minimum.
        if (small_buffers) ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(static_cast<uint16_t>(port));
        // The connection completes against the listener's backlog, so one thread can connect first
        // and accept afterwards.
        if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            ::close(listener);
            return false;
        }
        int accepted = accept_within(listener, marker_deadline);
        ::close(listener);
        if (accepted < 0) return false;
        if (small_buffers) {
            ::setsockopt(accepted, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
            program_out_keep = ::dup(accepted);
        }
        to_program = from_program = client;
        child_in = child_out = accepted;
    } else if (how == line_kind::telnet_client) {
        int port = 0;
        int listener = loopback_listener(port);
        if (listener < 0) return false;
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
        // A real telnet client runs on a pty of its own and connects to the listener; the program
        // gets the accepted socket. What the test types thus passes through the client before it
        // reaches the program.
        helper = ::fork();
        if (helper < 0) return false;
        if (helper == 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
            for (int fd = 3; fd < 256; ++fd) ::close(fd);
            ::setenv("TERM", "xterm", 1);
            std::string port_text = std::to_string(port);
            ::execlp("telnet", "telnet", "127.0.0.1", port_text.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(slave);
        int accepted = accept_within(listener, marker_deadline);
        ::close(listener);
        if (accepted < 0) return false;
        to_program = from_program = master;
        caller_keep = ::dup(master);
        child_in = child_out = accepted;
    } else if (how == line_kind::tmux_telnet) {
        int port = 0;
        int listener = loopback_listener(port);
        if (listener < 0) return false;
        // Holds the command prefix for this private server. A non-empty value also tells the
        // destructor that there is a server to kill, hence the clear below when it does not start.
        tmux = "LANG=C.UTF-8 tmux -u -S '" + node_dir + "caller.tmux' -f /dev/null ";
        std::string open = tmux + "new-session -d -x 80 -y 25 -e LANG=C.UTF-8 'telnet 127.0.0.1 " +
                           std::to_string(port) + "'";
        if (std::system(open.c_str()) != 0) {
            ::close(listener);
            tmux.clear();
            return false;
        }
        int accepted = accept_within(listener, marker_deadline);
        ::close(listener);
        if (accepted < 0) return false;
        child_in = child_out = accepted;
    } else {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
        const char* name = ::ttyname(slave);
        if (!name) return false;
        serial_device = name;
        // Keeps the slave open in the test: once the last slave descriptor closes, reads on the
        // master fail with EIO, and the line would seem dead before the program has opened the
        // device.
        serial_slave_keep = slave;
        termios t{};
        if (::tcgetattr(slave, &t) != 0) return false;
        ::cfsetspeed(&t, serial_speed);
        if (serial_two_stop_bits) t.c_cflag |= CSTOPB;
        // The settings are read back after they are set, so serial_before holds what is in force
        // when the program starts.
        if (::tcsetattr(slave, TCSANOW, &t) != 0 || ::tcgetattr(slave, &serial_before) != 0) return false;
        to_program = from_program = master;
        caller_keep = ::dup(master);
        env.emplace_back("QUILLANE_COM" + std::to_string(serial_com), serial_device);
    }
    if (mode == input_mode::sysop_console &&
        ::openpty(&console, &console_slave, nullptr, nullptr, &size) != 0)
        return false;
    pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // A session of its own: its controlling terminal is the caller's
        // pty, the sysop's pty, or none at all.
        ::setsid();
        if (console_slave >= 0) ::ioctl(console_slave, TIOCSCTTY, 0);
        else if (how == line_kind::pty) ::ioctl(child_in, TIOCSCTTY, 0);
        if (how == line_kind::serial) {
            // The door's own standard input and output are not the caller's.
            child_in = ::open("/dev/null", O_RDONLY);
            child_out = ::open((node_dir + "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        // Standard error: the caller's pty, the sysop's terminal, or a log file.
        int err = how == line_kind::pty ? child_out
                  : console_slave >= 0
                      ? console_slave
                      : ::open((node_dir + "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // These two modes give a descriptor that is open but in the wrong direction, so a read or
        // write on it fails with EBADF. input_closed and output_closed leave the number with no
        // file at all.
        if (mode == input_mode::write_only) child_in = ::open("/dev/null", O_WRONLY);
        if (mode == input_mode::output_read_only) child_out = ::open("/dev/null", O_RDONLY);
        ::dup2(child_in, 0);
        ::dup2(child_out, 1);
        ::dup2(err, 2);
        // Closing has to follow the dup2 calls, which would fill the number again.
        if (mode == input_mode::input_closed) ::close(0);
        if (mode == input_mode::output_closed) ::close(1);
        // fork copied the caller's ends too. If the program kept them, the test could close its
        // own side without the program seeing a hang-up.
        for (int fd = 3; fd < 256; ++fd) ::close(fd);
        if (::chdir(node_dir.c_str()) != 0) ::_exit(126);
        ::setenv("TERM", "xterm", 1);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        ::execl(program.c_str(), "QUILLANE.EXE", "N0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The parent must drop the program's ends, or reading the caller's side would not come to an
    // end when the program exits. On a serial line both are still -1 here.
    if (how != line_kind::serial) {
        ::close(child_in);
        if (child_out != child_in) ::close(child_out);
    }
    if (console_slave >= 0) ::close(console_slave);
    // wait_exit can close from_program; this duplicate keeps the pty alive until hang_up, so its
    // settings can still be read after the program has ended.
    if (how == line_kind::pty) caller_keep = ::dup(from_program);
    if (console >= 0) console_keep = ::dup(console);
    return true;
}

// A write may take only part of the bytes, so it repeats from where the last one stopped. A failed
// write ends it without a report; a test notices by the next wait.
void caller_line::send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(to_program, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Makes one poll and at most one read from each side. False means that the program's side is unset
// or at its end; a timeout or an interrupted read gives true while that side is open, so a caller
// has to watch its own deadline.
bool caller_line::read_some(int ms) {
    pollfd p[2] = {{from_program, POLLIN, 0}, {console, POLLIN, 0}};
    if (from_program < 0 && console < 0) return false;
    if (::poll(p, 2, ms) <= 0) return from_program >= 0;
    char buffer[4096];
    if (console >= 0 && p[1].revents) {
        ssize_t got = ::read(console, buffer, sizeof buffer);
        if (got > 0) console_transcript.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            ::close(console);
            // poll skips a negative descriptor, so the ended console no longer wakes later calls;
            // console_keep still holds the terminal open.
            console = -1;
        }
    }
    if (from_program < 0) return false;
    if (!p[0].revents) return true;
    ssize_t got = ::read(from_program, buffer, sizeof buffer);
    if (got > 0) {
        transcript.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    // A pty master fails with EIO once its last slave end is closed, and that counts as the end of
    // the line, like a read of 0.
    return got < 0 && (errno == EINTR || errno == EAGAIN);
}

bool caller_line::wait_for(const std::string& marker, double seconds) {
    double deadline = now_seconds() + seconds;
    for (;;) {
        // Starts at seen, so a prompt that was already matched is not found again. When an 8-byte
        // marker is found at 140, seen becomes 148 and the next search begins there.
        std::size_t at = transcript.find(marker, seen);
        if (at != std::string::npos) {
            seen = at + marker.size();
            return true;
        }
        double left = deadline - now_seconds();
        if (left <= 0) return false;
        if (!read_some(static_cast<int>(left * 1000) + 1)) {
            at = transcript.find(marker, seen);
            if (at == std::string::npos) return false;
            seen = at + marker.size();
            return true;
        }
    }
}

bool caller_line::wait_output_held(double seconds) {
    if (program_out_keep < 0) return false;
    double deadline = now_seconds() + seconds;
    while (now_seconds() < deadline) {
        pollfd p{program_out_keep, POLLOUT, 0};
        // A result of 0 means that the output has no room, so the program's next write must wait.
        // The duplicate is then closed, as it would otherwise hold the line open after the program
        // has gone.
        if (::poll(&p, 1, 0) == 0) {
            ::close(program_out_keep);
            program_out_keep = -1;
            return true;
        }
        ::poll(nullptr, 0, 5);
    }
    return false;
}

// Takes output while it waits, because a program blocked on a full line would not exit; with
// take_output false it stays unread until the exit. False means the deadline passed with the
// program still running.
bool caller_line::wait_exit(double seconds, bool take_output) {
    double deadline = now_seconds() + seconds;
    while (!exited) {
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            exited = true;
            break;
        }
        double left = deadline - now_seconds();
        if (left <= 0) return false;
        int slice = static_cast<int>(left * 1000) + 1;
        // Short slices bring the loop back to waitpid soon, since an exit does not wake the poll
        // by itself.
        if (slice > 20) slice = 20;
        if (!take_output) {
            ::poll(nullptr, 0, slice);
        } else if (!read_some(slice) && from_program >= 0) {
            // The program's side closed; keep waiting for the exit itself.
            ::close(from_program);
            // On a pty or a socket both members hold the same number, so both must forget it; a
            // later close could otherwise hit a descriptor that has since reused it.
            if (to_program == from_program) to_program = -1;
            from_program = -1;
        } else if (from_program < 0 && console < 0) {
            ::poll(nullptr, 0, slice);
        }
    }
    // What was still under way when it ended.
    for (int round = 0; round < 1000; ++round) {
        // The exit can be noticed before the last output has been read, so the rest is taken here
        // without waiting. The limit of 1000 rounds ends the drain even if another process goes on
        // writing.
        pollfd p[2] = {{from_program, POLLIN, 0}, {console, POLLIN, 0}};
        if (::poll(p, 2, 0) <= 0) break;
        if (!read_some(0) && from_program >= 0) {
            ::close(from_program);
            if (to_program == from_program) to_program = -1;
            from_program = -1;
        }
    }
    return true;
}

// The duplicates go too, since the other side sees a hang-up only when the last descriptor of this
// end is closed. Each member becomes -1, so a second call, such as the destructor's after a test
// has hung up, does nothing.
void caller_line::hang_up() {
    if (program_out_keep >= 0) ::close(program_out_keep);
    program_out_keep = -1;
    if (to_program >= 0) ::close(to_program);
    if (from_program >= 0 && from_program != to_program) ::close(from_program);
    to_program = from_program = -1;
    if (caller_keep >= 0) ::close(caller_keep);
    caller_keep = -1;
}

std::string caller_line::pane() const {
    std::string shown;
    if (FILE* p = ::popen((tmux + "capture-pane -p").c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) shown.append(buffer, got);
        ::pclose(p);
    }
    return shown;
}

bool caller_line::pane_wait_for(const std::string& text, double seconds) const {
    double deadline = now_seconds() + seconds;
    for (;;) {
        // Looks before it checks the time, so even zero seconds gives one look at the pane.
        if (pane().find(text) != std::string::npos) return true;
        if (now_seconds() > deadline) return false;
        ::poll(nullptr, 0, 50);
    }
}

void caller_line::pane_type(const std::string& keys) const {
    // -l types the keys literally, so a word like Enter arrives as letters. The keys stand in
    // single quotes for the shell and must not contain one.
    std::string type = tmux + "send-keys -l '" + keys + "'";
    [[maybe_unused]] int ignored = std::system(type.c_str());
}

caller_line::~caller_line() {
    // A program that has exited is not signalled, because its number may belong to another process
    // by now. The line is closed next, and only then do the telnet client and the tmux server
    // behind it go.
    if (pid > 0 && !exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    hang_up();
    if (helper > 0) {
        ::kill(helper, SIGKILL);
        ::waitpid(helper, nullptr, 0);
    }
    if (!tmux.empty()) {
        [[maybe_unused]] int ignored = std::system((tmux + "kill-server 2>/dev/null").c_str());
    }
    for (int fd : {console, console_keep, serial_slave_keep})
        if (fd >= 0) ::close(fd);
}

// Expects the caller to be where R leads back to the hall. A failed ASSERT returns from this
// function only, so the test that called it carries on.
void back_to_hall_and_leave(caller_line& line) {
    line.send("R");
    ASSERT_TRUE(line.wait_for(hall_marker)) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    line.send("*");
    ASSERT_TRUE(line.wait_exit(marker_deadline)) << line.transcript;
}

void door_host::SetUp() {
    ASSERT_FALSE(dir.path.empty());
    host_options options;
    options.node = 0;
    options.port = 1;
    options.driver_mode = 1;
    data = write_host(dir.path, options);
    write_bytes(dir.path + "TimeLeft.0", original_time_left);
    // Read after the host is written and before a program runs, as the copy that
    // expect_record_saved_and_left compares with. The size check makes sure that the first record,
    // with its in-area column, is complete.
    players_before = read_bytes(data + "PLAYERS.DAT");
    ASSERT_GE(players_before.size(), record_size);
}

char door_host::in_area_mark() const {
    std::string players = read_bytes(data + "PLAYERS.DAT");
    // The column counts from 1, hence the minus 1. A missing or short file gives '?', so the mark
    // is not read out of range.
    return players.size() >= record_size ? players[in_area_column - 1] : '?';
}

void door_host::reach_hall(const std::string& any_key) {
    ASSERT_TRUE(line.wait_for("The Quillane")) << line.transcript;
    ASSERT_TRUE(line.wait_for(any_key_marker)) << line.transcript;
    line.send(any_key);
    ASSERT_TRUE(line.wait_for(hall_marker)) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
}

void door_host::walk_west_back_and_leave() {
    line.send("W");
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    back_to_hall_and_leave(line);
}

void door_host::sysop_types(const std::string& keys) {
    ASSERT_GE(line.console, 0);
    ASSERT_EQ(::write(line.console, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void door_host::expect_terminal_given_back(int master) {
    termios t{};
    // On a pty the master reports the settings of its slave, so they can be checked after the
    // program has closed its side.
    ASSERT_EQ(::tcgetattr(master, &t), 0);
    EXPECT_TRUE(t.c_lflag & ECHO) << "echo left off";
    EXPECT_TRUE(t.c_lflag & ICANON) << "line editing left off";
    EXPECT_TRUE(t.c_oflag & OPOST) << "output processing left off";
}

void door_host::expect_record_saved_and_left() {
    std::string players = read_bytes(data + "PLAYERS.DAT");
    ASSERT_EQ(players.size(), players_before.size());
    EXPECT_EQ(players[in_area_column - 1], ' ') << "in-area mark not cleared";
    // Nothing else of the record changed on a walk without actions.
    EXPECT_EQ(players, players_before);
}

// Counts closes after writing, so a file rewritten with the same content still counts. Without a
// watch fd is -1, and take then gives 0.
write_counter::write_counter(const std::string& path) {
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && ::inotify_add_watch(fd, path.c_str(), IN_CLOSE_WRITE) < 0) {
        ::close(fd);
        fd = -1;
    }
}

write_counter::~write_counter() {
    if (fd >= 0) ::close(fd);
}

// Empties the queue, so each call counts only what came since the last one; the non-blocking read
// fails when nothing is left, which ends the loop.
int write_counter::take() {
    int n = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return n;
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->mask & IN_CLOSE_WRITE) ++n;
            // Events vary in length: a fixed header and then e->len bytes of name, which is 0 when
            // the watched path is itself a file.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

// Accepts exactly two lines, each ended by CR LF, with nothing after them: "15\r\n30\r\n" gives 15
// and 30. When the second number cannot be read, minutes has already been changed.
bool parse_time_left(const std::string& text, int& minutes, int& seconds) {
    std::size_t first = text.find("\r\n");
    if (first == std::string::npos) return false;
    std::size_t second = text.find("\r\n", first + 2);
    if (second == std::string::npos || second + 2 != text.size()) return false;
    try {
        minutes = std::stoi(text.substr(0, first));
        seconds = std::stoi(text.substr(first + 2, second - first - 2));
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace e2e
