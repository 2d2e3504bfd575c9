// Support for the end-to-end tests: the real add-on started as a BBS door
// would start it, in the node's directory with "N0", and the caller's side of
// its connection, which the test drives, waiting for markers with deadlines.
//
// The caller's connection can be
//   pty            a pseudo-terminal on standard input and output, the
//                  program's controlling terminal;
//   pipes          a pipe pair, no terminal at all;
//   socket         a loopback TCP socket on standard input and output, the
//                  test speaking telnet on the other end (inetd's way);
//   telnet_client  the same socket with a real telnet client at the other
//                  end, itself on a pseudo-terminal the test reads and types on;
//   tmux_telnet    the same socket with a real telnet client in the pane of a
//                  private tmux server (socket in the node's directory), a
//                  UTF-8 terminal (LANG=C.UTF-8); the test types into the pane
//                  and reads what it shows;
//   serial         a pseudo-terminal named by QUILLANE_COM<n> as the serial
//                  device, standard input and output not the caller's.
#pragma once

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

constexpr double marker_deadline = 10.0;   // a loaded machine, not the program's speed
constexpr double hangup_deadline = 3.0;    // a BBS kills a door a few seconds after a hang-up
constexpr std::size_t record_size = 240;
constexpr std::size_t in_area_column = 49;  // 1-based column of the in-area mark

inline const char* const prompt_marker = "Your Command?";
inline const char* const hall_marker = "Hall in the Quillane";
inline const char* const any_key_marker = "PresS AnY KeY To ContinuE";
inline const char* const driver_message = " SYSOP: Fossil was not initialized correctly.";
// The sysop's log line of a short visit by the test caller (player Samwise
// unless `player` names another way of being known).
inline std::string end_line(const std::string& way, const std::string& player = "player Samwise") {
    return "Visit ended: " + way + " (caller Sam Sysop, " + player + ", 0 minutes in the area)";
}
// The time-left file as a host may write it: numbers with line ends, no blanks.
inline const std::string original_time_left = "60\r\n0\r\n";

inline double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

enum class line_kind { pty, pipes, socket, telnet_client, tmux_telnet, serial };

// How standard input and output are handed over; `write_only`,
// `input_closed`, `output_read_only` and `output_closed` are lines the driver
// cannot take. `sysop_console`: the program's controlling terminal is a
// second pseudo-terminal, the sysop's, apart from the caller's line.
enum class input_mode { normal, write_only, input_closed, output_read_only, output_closed, sysop_console };

inline bool set_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A listening TCP socket on 127.0.0.1 with a port of the system's choice.
inline int loopback_listener(int& port) {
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

// Waits up to `seconds` for one connection.
inline int accept_within(int listener, double seconds) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// The caller's side of the connection, with everything the program sent.
struct caller_line {
    line_kind kind = line_kind::pty;
    int to_program = -1;
    int from_program = -1;
    int console = -1;              // master of the sysop's terminal
    // Copies of the masters, kept open to read the terminals' modes after
    // the program ended.
    int caller_keep = -1, console_keep = -1;
    // Set before start:
    std::string program = QUILLANE_BIN;   // started as "QUILLANE.EXE N0"
    std::vector<std::pair<std::string, std::string>> env;   // added to the program's environment
    bool small_buffers = false;    // pipes and sockets hold as little as the system allows
    int serial_com = 1;            // serial: the n of QUILLANE_COM<n>
    // serial: the line as the host left it, speed and framing.
    speed_t serial_speed = B19200;
    bool serial_two_stop_bits = true;
    termios serial_before{};       // serial: the device's modes before the program ran
    // A copy of the program's own output end (small_buffers only), to see
    // that it cannot take more.
    int program_out_keep = -1;
    int serial_slave_keep = -1;    // serial: the device end, held so it stays there
    std::string serial_device;
    pid_t pid = -1;
    pid_t helper = -1;             // the telnet client
    std::string tmux;              // tmux_telnet: the command naming the private server
    int status = -1;
    bool exited = false;
    std::string transcript;
    std::string console_transcript;
    std::size_t seen = 0;          // markers are looked for after the last one found

    bool start(const std::string& node_dir, line_kind how, input_mode mode = input_mode::normal) {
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
            if (small_buffers) ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            at.sin_port = htons(static_cast<uint16_t>(port));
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
            serial_slave_keep = slave;
            termios t{};
            if (::tcgetattr(slave, &t) != 0) return false;
            ::cfsetspeed(&t, serial_speed);
            if (serial_two_stop_bits) t.c_cflag |= CSTOPB;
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
            if (mode == input_mode::write_only) child_in = ::open("/dev/null", O_WRONLY);
            if (mode == input_mode::output_read_only) child_out = ::open("/dev/null", O_RDONLY);
            ::dup2(child_in, 0);
            ::dup2(child_out, 1);
            ::dup2(err, 2);
            if (mode == input_mode::input_closed) ::close(0);
            if (mode == input_mode::output_closed) ::close(1);
            for (int fd = 3; fd < 256; ++fd) ::close(fd);
            if (::chdir(node_dir.c_str()) != 0) ::_exit(126);
            ::setenv("TERM", "xterm", 1);
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            ::execl(program.c_str(), "QUILLANE.EXE", "N0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (how != line_kind::serial) {
            ::close(child_in);
            if (child_out != child_in) ::close(child_out);
        }
        if (console_slave >= 0) ::close(console_slave);
        if (how == line_kind::pty) caller_keep = ::dup(from_program);
        if (console >= 0) console_keep = ::dup(console);
        return true;
    }

    void send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(to_program, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // Takes what the program sent within `ms` (on the caller's line and the
    // sysop's terminal); false once the caller's side is closed.
    bool read_some(int ms) {
        pollfd p[2] = {{from_program, POLLIN, 0}, {console, POLLIN, 0}};
        if (from_program < 0 && console < 0) return false;
        if (::poll(p, 2, ms) <= 0) return from_program >= 0;
        char buffer[4096];
        if (console >= 0 && p[1].revents) {
            ssize_t got = ::read(console, buffer, sizeof buffer);
            if (got > 0) console_transcript.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(console);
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
        return got < 0 && (errno == EINTR || errno == EAGAIN);
    }

    bool wait_for(const std::string& marker, double seconds = marker_deadline) {
        double deadline = now_seconds() + seconds;
        for (;;) {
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

    // Waits, without reading what the program sends, until its output end
    // cannot take more: the program is then held inside its output.
    bool wait_output_held(double seconds = marker_deadline) {
        if (program_out_keep < 0) return false;
        double deadline = now_seconds() + seconds;
        while (now_seconds() < deadline) {
            pollfd p{program_out_keep, POLLOUT, 0};
            if (::poll(&p, 1, 0) == 0) {
                ::close(program_out_keep);
                program_out_keep = -1;
                return true;
            }
            ::poll(nullptr, 0, 5);
        }
        return false;
    }

    // Waits for the program to end, taking its output meanwhile, or (a
    // caller whose line is stalled) leaving it where it is.
    bool wait_exit(double seconds, bool take_output = true) {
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
            if (slice > 20) slice = 20;
            if (!take_output) {
                ::poll(nullptr, 0, slice);
            } else if (!read_some(slice) && from_program >= 0) {
                // The program's side closed; keep waiting for the exit itself.
                ::close(from_program);
                if (to_program == from_program) to_program = -1;
                from_program = -1;
            } else if (from_program < 0 && console < 0) {
                ::poll(nullptr, 0, slice);
            }
        }
        // What was still under way when it ended.
        for (int round = 0; round < 1000; ++round) {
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

    // The caller drops the line: every end the parent holds is closed.
    void hang_up() {
        if (program_out_keep >= 0) ::close(program_out_keep);
        program_out_keep = -1;
        if (to_program >= 0) ::close(to_program);
        if (from_program >= 0 && from_program != to_program) ::close(from_program);
        to_program = from_program = -1;
        if (caller_keep >= 0) ::close(caller_keep);
        caller_keep = -1;
    }

    bool exited_with_zero() const { return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

    // tmux_telnet: what the pane shows, one line per row, as UTF-8.
    std::string pane() const {
        std::string shown;
        if (FILE* p = ::popen((tmux + "capture-pane -p").c_str(), "r")) {
            char buffer[4096];
            std::size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) shown.append(buffer, got);
            ::pclose(p);
        }
        return shown;
    }

    // tmux_telnet: waits until the pane shows `text`.
    bool pane_wait_for(const std::string& text, double seconds = marker_deadline) const {
        double deadline = now_seconds() + seconds;
        for (;;) {
            if (pane().find(text) != std::string::npos) return true;
            if (now_seconds() > deadline) return false;
            ::poll(nullptr, 0, 50);
        }
    }

    // tmux_telnet: letters typed into the pane (no quote among them).
    void pane_type(const std::string& keys) const {
        std::string type = tmux + "send-keys -l '" + keys + "'";
        [[maybe_unused]] int ignored = std::system(type.c_str());
    }

    ~caller_line() {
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
};

// A host laid out for node 0 with the caller on port 1 through driver mode 1.
// From a prompt west of the hall: back east ("R") to the hall's prompt,
// and leave with "*"; waits for the program to end.
inline void back_to_hall_and_leave(caller_line& line) {
    line.send("R");
    ASSERT_TRUE(line.wait_for(hall_marker)) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    line.send("*");
    ASSERT_TRUE(line.wait_exit(marker_deadline)) << line.transcript;
}

struct door_host : ::testing::Test {
    temp_dir dir;
    std::string data;
    std::string players_before;
    caller_line line;

    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        host_options options;
        options.node = 0;
        options.port = 1;
        options.driver_mode = 1;
        data = write_host(dir.path, options);
        write_bytes(dir.path + "TimeLeft.0", original_time_left);
        players_before = read_bytes(data + "PLAYERS.DAT");
        ASSERT_GE(players_before.size(), record_size);
    }

    char in_area_mark() const {
        std::string players = read_bytes(data + "PLAYERS.DAT");
        return players.size() >= record_size ? players[in_area_column - 1] : '?';
    }

    std::string time_left() const { return read_bytes(dir.path + "TimeLeft.0"); }

    // Up to the first command prompt in the hall, the any-key answered with
    // `any_key`.
    void reach_hall(const std::string& any_key) {
        ASSERT_TRUE(line.wait_for("The Quillane")) << line.transcript;
        ASSERT_TRUE(line.wait_for(any_key_marker)) << line.transcript;
        line.send(any_key);
        ASSERT_TRUE(line.wait_for(hall_marker)) << line.transcript;
        ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    }

    // From the hall prompt: west to the hallway, back east to the hall, and
    // leave with "*"; waits for the program to end.
    void walk_west_back_and_leave() {
        line.send("W");
        ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
        back_to_hall_and_leave(line);
    }

    void sysop_types(const std::string& keys) {
        ASSERT_GE(line.console, 0);
        ASSERT_EQ(::write(line.console, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The terminal is back in the modes a new pseudo-terminal starts with.
    static void expect_terminal_given_back(int master) {
        termios t{};
        ASSERT_EQ(::tcgetattr(master, &t), 0);
        EXPECT_TRUE(t.c_lflag & ECHO) << "echo left off";
        EXPECT_TRUE(t.c_lflag & ICANON) << "line editing left off";
        EXPECT_TRUE(t.c_oflag & OPOST) << "output processing left off";
    }

    void expect_record_saved_and_left() {
        std::string players = read_bytes(data + "PLAYERS.DAT");
        ASSERT_EQ(players.size(), players_before.size());
        EXPECT_EQ(players[in_area_column - 1], ' ') << "in-area mark not cleared";
        // Nothing else of the record changed on a walk without actions.
        EXPECT_EQ(players, players_before);
    }
};

// Counts the writes of one file: every record save opens the player file for
// writing and closes it again.
struct write_counter {
    int fd = -1;
    explicit write_counter(const std::string& path) {
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0 && ::inotify_add_watch(fd, path.c_str(), IN_CLOSE_WRITE) < 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~write_counter() {
        if (fd >= 0) ::close(fd);
    }
    // Writes finished since the last call.
    int take() {
        int n = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) return n;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->mask & IN_CLOSE_WRITE) ++n;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
};

// The numbers of a time-left file as the add-on writes it: two lines, each
// ended by CR LF.
inline bool parse_time_left(const std::string& text, int& minutes, int& seconds) {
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
