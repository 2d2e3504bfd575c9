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

#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstddef>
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
std::string end_line(const std::string& way, const std::string& player = "player Samwise");
// The time-left file as a host may write it: numbers with line ends, no blanks.
inline const std::string original_time_left = "60\r\n0\r\n";

double now_seconds();

enum class line_kind { pty, pipes, socket, telnet_client, tmux_telnet, serial };

// How standard input and output are handed over; `write_only`,
// `input_closed`, `output_read_only` and `output_closed` are lines the driver
// cannot take. `sysop_console`: the program's controlling terminal is a
// second pseudo-terminal, the sysop's, apart from the caller's line.
enum class input_mode { normal, write_only, input_closed, output_read_only, output_closed, sysop_console };

bool set_nonblocking(int fd);

// A listening TCP socket on 127.0.0.1 with a port of the system's choice.
int loopback_listener(int& port);

// Waits up to `seconds` for one connection.
int accept_within(int listener, double seconds);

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

    bool start(const std::string& node_dir, line_kind how, input_mode mode = input_mode::normal);

    void send(const std::string& bytes);

    // Takes what the program sent within `ms` (on the caller's line and the
    // sysop's terminal); false once the caller's side is closed.
    bool read_some(int ms);

    bool wait_for(const std::string& marker, double seconds = marker_deadline);

    // Waits, without reading what the program sends, until its output end
    // cannot take more: the program is then held inside its output.
    bool wait_output_held(double seconds = marker_deadline);

    // Waits for the program to end, taking its output meanwhile, or (a
    // caller whose line is stalled) leaving it where it is.
    bool wait_exit(double seconds, bool take_output = true);

    // The caller drops the line: every end the parent holds is closed.
    void hang_up();

    bool exited_with_zero() const { return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

    // tmux_telnet: what the pane shows, one line per row, as UTF-8.
    std::string pane() const;

    // tmux_telnet: waits until the pane shows `text`.
    bool pane_wait_for(const std::string& text, double seconds = marker_deadline) const;

    // tmux_telnet: letters typed into the pane (no quote among them).
    void pane_type(const std::string& keys) const;

    ~caller_line();
};

// A host laid out for node 0 with the caller on port 1 through driver mode 1.
// From a prompt west of the hall: back east ("R") to the hall's prompt,
// and leave with "*"; waits for the program to end.
void back_to_hall_and_leave(caller_line& line);

struct door_host : ::testing::Test {
    temp_dir dir;
    std::string data;
    std::string players_before;
    caller_line line;

    void SetUp() override;

    char in_area_mark() const;

    std::string time_left() const { return read_bytes(dir.path + "TimeLeft.0"); }

    // Up to the first command prompt in the hall, the any-key answered with
    // `any_key`.
    void reach_hall(const std::string& any_key);

    // From the hall prompt: west to the hallway, back east to the hall, and
    // leave with "*"; waits for the program to end.
    void walk_west_back_and_leave();

    void sysop_types(const std::string& keys);

    // The terminal is back in the modes a new pseudo-terminal starts with.
    static void expect_terminal_given_back(int master);

    void expect_record_saved_and_left();
};

// Counts the writes of one file: every record save opens the player file for
// writing and closes it again.
struct write_counter {
    int fd = -1;
    explicit write_counter(const std::string& path);
    ~write_counter();
    // Writes finished since the last call.
    int take();
};

// The numbers of a time-left file as the add-on writes it: two lines, each
// ended by CR LF.
bool parse_time_left(const std::string& text, int& minutes, int& seconds);

}  // namespace e2e
