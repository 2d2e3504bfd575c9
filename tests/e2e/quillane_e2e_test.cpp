// The real add-on started as a BBS door would start it: in the node's
// directory with "N0", the caller's connection on standard input and output
// (a pseudo-terminal that is the program's controlling terminal, or a pipe
// pair with no terminal at all). Each test talks to it as the caller,
// waiting for markers with deadlines, and looks at the host files afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "demo/host_writer.h"

namespace {

constexpr double marker_deadline = 10.0;   // a loaded machine, not the program's speed
constexpr double hangup_deadline = 3.0;    // a BBS kills a door a few seconds after a hang-up
constexpr std::size_t record_size = 240;
constexpr std::size_t in_area_column = 49;  // 1-based column of the in-area mark

const char* const prompt_marker = "Your Command?";
const char* const hall_marker = "Hall in the Quillane";
const char* const any_key_marker = "PresS AnY KeY To ContinuE";
const char* const driver_message = " SYSOP: Fossil was not initialized correctly.";
// The time-left file as a host may write it: numbers with line ends, no blanks.
const std::string original_time_left = "60\r\n0\r\n";

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct temp_dir {
    std::string path;   // with its final "/"
    temp_dir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quillane-e2e-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern + "/";
    }
    ~temp_dir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

enum class line_kind { pty, pipes };

// How standard input is handed over; `write_only` is a line the driver
// cannot take. `sysop_console`: the program's controlling terminal is a
// second pseudo-terminal, the sysop's, apart from the caller's line.
enum class input_mode { normal, write_only, sysop_console };

// The caller's side of the connection, with everything the program sent.
struct caller_line {
    line_kind kind = line_kind::pty;
    int to_program = -1;
    int from_program = -1;
    int console = -1;              // master of the sysop's terminal
    // Copies of the masters, kept open to read the terminals' modes after
    // the program ended.
    int caller_keep = -1, console_keep = -1;
    pid_t pid = -1;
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
        } else {
            int in[2], out[2];
            if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
            to_program = in[1];
            child_in = in[0];
            from_program = out[0];
            child_out = out[1];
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
            // Standard error: the caller's pty, the sysop's terminal, or a log file.
            int err = how == line_kind::pty ? child_out
                      : console_slave >= 0
                          ? console_slave
                          : ::open((node_dir + "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (mode == input_mode::write_only) child_in = ::open("/dev/null", O_WRONLY);
            ::dup2(child_in, 0);
            ::dup2(child_out, 1);
            ::dup2(err, 2);
            for (int fd = 3; fd < 256; ++fd) ::close(fd);
            if (::chdir(node_dir.c_str()) != 0) ::_exit(126);
            ::setenv("TERM", "xterm", 1);
            ::execl(QUILLANE_BIN, "QUILLANE.EXE", "N0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(child_in);
        if (child_out != child_in) ::close(child_out);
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

    // Waits for the program to end, taking its output meanwhile.
    bool wait_exit(double seconds) {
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
            if (!read_some(slice) && from_program >= 0) {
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
        if (to_program >= 0) ::close(to_program);
        if (from_program >= 0 && from_program != to_program) ::close(from_program);
        to_program = from_program = -1;
        if (caller_keep >= 0) ::close(caller_keep);
        caller_keep = -1;
    }

    bool exited_with_zero() const { return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

    ~caller_line() {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        hang_up();
        for (int fd : {console, console_keep})
            if (fd >= 0) ::close(fd);
    }
};

// A host laid out for node 0 with the caller on port 1 through driver mode 1.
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

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The numbers of a time-left file as the add-on writes it: two lines, each
// ended by CR LF.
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
    ASSERT_TRUE(line.start(dir.path, c.kind));
    reach_hall(c.any_key);
    EXPECT_EQ(in_area_mark(), '+') << "the record is marked in the area while the visit runs";
    std::size_t hall_prompt_end = line.seen;

    line.send("W");
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    line.send("R");
    ASSERT_TRUE(line.wait_for(hall_marker)) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    line.send("*");
    ASSERT_TRUE(line.wait_exit(marker_deadline)) << line.transcript;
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
        EXPECT_EQ(read_bytes(dir.path + "stderr.txt"), "");
    } else {
        expect_terminal_given_back(line.caller_keep);
    }
}

INSTANTIATE_TEST_SUITE_P(lines, door_walk,
                         ::testing::Values(walk_case{"pty_cr_nul", line_kind::pty, std::string("\r\0", 2)},
                                           walk_case{"pty_cr_lf", line_kind::pty, "\r\n"},
                                           walk_case{"pipes_cr_lf", line_kind::pipes, "\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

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
                         [](const auto& info) { return std::string(info.param.name); });

struct console_key_case {
    const char* name;
    const char* bytes;   // what the sysop's terminal sends for a special key
};

void PrintTo(const console_key_case& c, std::ostream* os) { *os << c.name; }

class door_console : public door_host, public ::testing::WithParamInterface<console_key_case> {};

// The sysop's console apart from the caller's line (the controlling
// terminal, the caller on pipes): the display goes to the console only, and
// the console's keys reach the visit. A lone ESC is one key (one prompt
// again); a special key is one key starting with byte 0, which the hall
// takes as its default, the leave. Read byte by byte it would be three
// unknown commands instead.
TEST_P(door_console, sysop_keys_beside_a_caller_on_pipes) {
    ASSERT_TRUE(line.start(dir.path, line_kind::pipes, input_mode::sysop_console));
    reach_hall("x");
    std::size_t before_keys = line.seen;
    sysop_types("\x1b");
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    sysop_types(GetParam().bytes);
    ASSERT_TRUE(line.wait_exit(marker_deadline)) << line.transcript;
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_EQ(count_of(line.transcript.substr(before_keys), prompt_marker), 1) << line.transcript;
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
                         [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_EQ(read_bytes(dir.path + "stderr.txt"), std::string(driver_message) + "\n");
    EXPECT_EQ(line.transcript, "");
    EXPECT_EQ(read_bytes(data + "PLAYERS.DAT"), players_before);
    EXPECT_EQ(time_left(), original_time_left);
}

}  // namespace
