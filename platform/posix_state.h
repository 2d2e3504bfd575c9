// State shared by the pieces of the real platform (posix_*.cpp): the signal
// flags and wake-up pipe, the caller connection, the local console.
// Nothing outside platform/posix_*.cpp includes this.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/types.h>
#include <termios.h>

#include "platform/charset.h"
#include "platform/charset_probe.h"
#include "platform/telnet.h"

// ---------------------------------------------------------------------------
// Events: signals and the wake-up pipe (posix_events.cpp).

struct posix_events {
    int wake_read = -1, wake_write = -1;   // self-pipe written by the signal handlers
    bool initialised = false;
    bool shut_down = false;
    // Input was added to or taken from a buffer since the last wait: a wait
    // with buffered input then returns at once. A wait where nobody reads
    // (a delay) blocks instead of spinning on input it leaves alone.
    bool progress = false;
    // The local console's terminal went away (its other side closed) without
    // a SIGHUP reaching us: it is no longer watched.
    bool console_hung_up = false;
    std::vector<std::string> reports;
};
extern posix_events events;

// Set only by the signal handlers.
extern volatile std::sig_atomic_t signal_hangup;   // SIGHUP
extern volatile std::sig_atomic_t signal_end;      // SIGTERM, SIGINT

// Empties the wake-up pipe.
void drain_wake_pipe();

// ---------------------------------------------------------------------------
// File identity, to tell whether two descriptors are one terminal, pipe or
// socket.
struct fd_identity {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    dev_t rdev = 0;
    bool is_char_device = false;
};
fd_identity identity_of(int fd);
bool same_target(const fd_identity& a, const fd_identity& b);

// ---------------------------------------------------------------------------
// Caller connection (posix_port.cpp).

enum class receive_result { data, nothing, hung_up };

// One way of talking to the caller, chosen once at port_open.
struct port_transport {
    const char* name;
    // Reads what is there, at most `most` wire bytes, without blocking and
    // appends the caller's bytes (already decoded from the wire) to `bytes`.
    receive_result (*receive)(std::string& bytes, std::size_t most);
    // The wire bytes for a text the program sends.
    std::string (*encode)(const std::string& text);
    // Modem lines: false when the line reports no carrier.
    bool (*carrier_present)();
    // Puts the connection back as it was found.
    void (*close)();
};

struct posix_port {
    bool decided = false;          // port_open ran (local console can be chosen)
    bool in_use = false;
    bool ever_used = false;        // a caller was connected during this run
    int in_fd = -1, out_fd = -1;
    const port_transport* transport = nullptr;
    int watch = 2;
    bool carrier_lost = false;
    std::string input;             // caller bytes received, not yet read
    std::size_t input_pos = 0;
    // Wire bytes the caller has not taken yet, sent as the connection takes
    // them; `waiting_since` is when the caller last took a byte (or when
    // the queue filled from empty), the measure of a stalled caller.
    std::string outbound;
    std::size_t outbound_pos = 0;
    double waiting_since = 0;
    bool after_cr = false;         // the last byte taken from the caller was CR
    // What port_open changed on the connection, to put back.
    bool termios_saved = false;
    termios saved_termios{};
    int saved_nodelay = -1;        // a TCP socket's TCP_NODELAY, when it was switched on
    bool own_fd = false;           // a serial device we opened (closed at the end)
    // How each end of an inherited connection is read or written without
    // blocking and without changing the open file it shares with the host:
    // a terminal or a pipe opened again (a description of our own,
    // non-blocking), a socket with MSG_DONTWAIT, anything else (or a pipe
    // that does not open again) looked at with poll() before each read and
    // before each write of at most PIPE_BUF bytes.
    enum class end_kind : unsigned char { own, socket, polled };
    end_kind in_kind = end_kind::own, out_kind = end_kind::own;
    int reopened_in = -1, reopened_out = -1;   // the ends opened again, closed at the end
    // Telnet on a socket, and the UTF-8 form of the caller's text.
    telnet_state telnet;
    bool utf8 = false;
    utf8_reader utf8_in;
    // QUILLANE_CHARSET=auto: the terminal was asked, and what it answers is
    // kept out of the caller's keys while `probe` watches.
    bool probed = false;
    charset_probe probe;
    // The connection's identity, kept after close for the end-of-run reports.
    fd_identity in_id, out_id;
};
extern posix_port port;

// Reads what the caller sent so far into port.input (never blocks), as far
// as the input's bound leaves room; the rest waits on the line.
void port_pump();
// The input has room and nothing holds reading back: a wait should watch
// the caller's line for input.
bool port_wants_input();
// Queues wire bytes behind what the caller has not taken yet and writes what
// the connection takes now. Over the queue's bound it waits for room a
// moment, never long enough to hold the safe points up. False when the
// carrier is lost.
bool port_write_wire(const std::string& wire, bool look_at_carrier);
// The descriptor a wait should watch for room while output is queued, or -1;
// port_push_output writes what the caller takes then (never blocks).
int port_output_fd();
void port_push_output();
// Puts the inherited connection's terminal modes and flags back.
void port_restore_connection();
bool port_has_buffered_input();
// Seconds until the caller connection has something to do without new
// bytes (a held sequence given back, a stalled caller given up), or -1.
double port_due_in();

// ---------------------------------------------------------------------------
// Local console (posix_console.cpp).

// The file descriptor a wait should watch for local keys, or -1.
int console_input_fd();
// Moves keys the console has received into the key queue (never blocks).
void console_pump();
// The descriptor a wait should watch for room on the console's terminal
// while a frame is under way, or -1; display_refresh goes on with it.
int console_output_fd();
bool console_has_buffered_keys();
// Ends the display and gives the terminal back; safe when none was opened.
void console_close();
// The console's terminal hung up: its keys are no longer waited for.
void console_forget_input();

// ---------------------------------------------------------------------------
// The console socket the sysop's viewers attach to (posix_console_server.cpp).

struct pollfd;
struct sockaddr_un;
// Fills in the address of the socket `name`, relative to the current
// directory (the node's), and returns its length.
socklen_t console_socket_address(sockaddr_un& at, const char* name);
// Room a wait leaves in its poll set for the listening socket and viewers.
constexpr int console_server_max_fds = 9;
// Adds the listening socket and every viewer to a wait's poll set; returns
// how many entries it filled.
int console_server_poll_fds(pollfd* fds, int room);
// Acts on what poll() said about the entries console_server_poll_fds filled.
void console_server_serve(const pollfd* fds, int count);
// Sends the newest screen to viewers when it changed (display_refresh).
void console_server_refresh();
bool console_server_has_keys();
std::string console_server_take_key();   // "" when none
// The chat's count of who takes part (keyboard_note_typists): the viewer
// whose key was taken last, when `last_key_was_a_viewers`, and every viewer
// whose key is taken after. Gone: some count began and no viewer counted is
// still attached.
void console_server_note_typists(bool last_key_was_a_viewers);
bool console_server_typists_gone();
// Closes every viewer and removes the socket, when it is still ours.
void console_server_close();

// ---------------------------------------------------------------------------
// Files (common_files.cpp), for the confinement (posix_confine.cpp).

// `name` found by the rule of links without opening it: the directory it is
// really in and the file itself, as O_PATH descriptors the caller closes.
// false when it is missing or the rule refuses it.
bool file_locate(const std::string& name, int& dir, int& fd);
