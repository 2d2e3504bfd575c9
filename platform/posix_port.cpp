// The caller connection: the port operations over a transport chosen once
// when the port is opened.
//
//   port 0                 local mode: nothing is opened, every operation
//                          does nothing
//   port > 0, driver 1     the connection inherited on standard input and
//                          output (pseudo-terminal, pipe pair or socket);
//                          telnet is spoken on a TCP socket, or as
//                          QUILLANE_TELNET=on/off says
//   port > 0, other driver a serial device: COM1-COM4 (or their PC base
//                          addresses) are /dev/ttyS0-3 unless QUILLANE_COM1-4
//                          name another device
//
// Received bytes are buffered here; an LF or NUL that directly follows a CR
// is dropped, so every Enter arrives as one CR. With QUILLANE_CHARSET=utf8
// the caller's text travels as UTF-8 and is read back into CP437; with
// `auto` (the default on sockets, pseudo-terminals and serial lines; pipes
// get CP437) the caller's terminal is asked once at open which of the two it
// shows. End of file, a read error, a
// failed write, a dropped DCD line or SIGHUP count as a lost carrier.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/charset_probe.h"
#include "platform/platform.h"
#include "platform/posix_state.h"
#include "platform/telnet.h"

posix_port port;

namespace {

// Output the caller has not taken is queued up to this many bytes; beyond
// it a text waits a moment for room (full_queue_patience) before it is
// queued anyway, so the program reaches its next safe point on time.
constexpr std::size_t outbound_bound = 64 * 1024;
constexpr double full_queue_patience = 0.25;
// A caller who takes no byte for this long while output waits has dropped
// the line.
constexpr double stall_limit = 60.0;
// At the end the last texts are sent while the caller keeps taking bytes,
// but a pause this long ends the wait.
constexpr double close_patience = 1.0;
// The caller's bytes read ahead of the program: a flooding caller's rest
// waits on the line, in the kernel's buffers.
constexpr std::size_t input_bound = 4096;

// ---------------------------------------------------------------------------
// Reading and writing the wire.

// One read of the caller's end that never blocks; EAGAIN when nothing is
// there.
ssize_t read_end(char* into, std::size_t most) {
    switch (port.in_kind) {
    case posix_port::end_kind::socket: return recv(port.in_fd, into, most, MSG_DONTWAIT);
    case posix_port::end_kind::polled: {
        pollfd p{port.in_fd, POLLIN, 0};
        int ready = poll(&p, 1, 0);
        if (ready < 0) return -1;
        if (ready == 0) {
            errno = EAGAIN;
            return -1;
        }
        return read(port.in_fd, into, most);
    }
    case posix_port::end_kind::own: break;
    }
    return read(port.in_fd, into, most);
}

// One write to the caller's end that never blocks; EAGAIN when there is no
// room. On a pipe, poll() saying there is room promises PIPE_BUF bytes.
ssize_t write_end(const char* from, std::size_t length) {
    switch (port.out_kind) {
    case posix_port::end_kind::socket: return send(port.out_fd, from, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    case posix_port::end_kind::polled: {
        pollfd p{port.out_fd, POLLOUT, 0};
        int ready = poll(&p, 1, 0);
        if (ready < 0) return -1;
        if (ready == 0) {
            errno = EAGAIN;
            return -1;
        }
        return write(port.out_fd, from, length < PIPE_BUF ? length : PIPE_BUF);
    }
    case posix_port::end_kind::own: break;
    }
    return write(port.out_fd, from, length);
}

// Reads what is there, at most `most` bytes, without blocking.
receive_result read_wire(std::string& bytes, std::size_t most) {
    char chunk[4096];
    while (most > 0) {
        std::size_t asked = most < sizeof chunk ? most : sizeof chunk;
        ssize_t n = read_end(chunk, asked);
        if (n > 0) {
            bytes.append(chunk, static_cast<std::size_t>(n));
            most -= static_cast<std::size_t>(n);
            if (static_cast<std::size_t>(n) < asked) return receive_result::data;
            continue;
        }
        if (n == 0) return receive_result::hung_up;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return receive_result::nothing;
        return receive_result::hung_up;
    }
    return receive_result::data;
}

std::string plain_encode(const std::string& text) { return text; }

bool always_carrying() { return true; }

// ---------------------------------------------------------------------------
// The inherited connection, plain or telnet.

void inherited_close() { port_restore_connection(); }

const port_transport inherited_transport{
    "inherited", read_wire, plain_encode, always_carrying, inherited_close,
};

// Commands and subnegotiations are taken out here; the client's option
// requests are answered at once.
receive_result telnet_read(std::string& bytes, std::size_t most) {
    std::string wire;
    receive_result result = read_wire(wire, most);
    std::string replies;
    telnet_receive(port.telnet, wire.data(), wire.size(), bytes, replies);
    if (!replies.empty() && result != receive_result::hung_up) port_write_wire(replies, false);
    return result;
}

std::string telnet_encode(const std::string& text) { return telnet_escape(text); }

const port_transport telnet_transport{
    "telnet", telnet_read, telnet_encode, always_carrying, inherited_close,
};

bool readable_fd(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    int mode = flags & O_ACCMODE;
    return mode == O_RDONLY || mode == O_RDWR;
}

bool writable_fd(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    int mode = flags & O_ACCMODE;
    return mode == O_WRONLY || mode == O_RDWR;
}

bool is_tcp_socket(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    int domain = 0, type = 0;
    socklen_t length = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return false;
    length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return false;
    return (domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM;
}

// QUILLANE_TELNET=on or off decides; otherwise a TCP socket speaks telnet.
bool telnet_wanted(int fd) {
    std::string choice = platform_setting("QUILLANE_TELNET");
    if (choice == "on") return true;
    if (choice == "off") return false;
    return is_tcp_socket(fd);
}

// Raw mode: no echo, no line editing, no signals from keys, 8-bit clean, no
// output post-processing.
void make_raw(termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

bool is_socket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool is_pipe(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// A terminal or a pipe opened again, non-blocking, through /proc/self/fd
// (or a terminal by its name); -1 when it does not open. Not a host file,
// so not the file layer's open: the point is a new open file description
// of the very line the host gave us (checked by its identity), whose flags
// are ours to set while the host's stay as they were.
int reopen_end(int fd, int mode) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    int own = open(path.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0 && same_target(identity_of(own), identity_of(fd))) return own;
    if (own >= 0) close(own);
    if (!isatty(fd)) return -1;
    const char* name = ttyname(fd);
    if (!name) return -1;
    own = open(name, mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0 && !same_target(identity_of(own), identity_of(fd))) {
        close(own);
        return -1;
    }
    return own;
}

// Chooses how one inherited end is used; returns the descriptor to use.
int take_end(int fd, int mode, posix_port::end_kind& kind, int& reopened) {
    if (is_socket(fd)) {
        kind = posix_port::end_kind::socket;
        return fd;
    }
    if (isatty(fd) || is_pipe(fd)) {
        int own = reopen_end(fd, mode);
        if (own >= 0) {
            kind = posix_port::end_kind::own;
            reopened = own;
            return own;
        }
    }
    kind = posix_port::end_kind::polled;
    return fd;
}

// The host's own descriptors keep their flags: the add-on works on ends of
// its own (see posix_port::end_kind), so a node killed outright leaves the
// host's connection exactly as it was.
bool open_inherited() {
    if (!readable_fd(STDIN_FILENO) || !writable_fd(STDOUT_FILENO)) return false;
    port.own_fd = false;
    port.in_id = identity_of(STDIN_FILENO);
    port.out_id = identity_of(STDOUT_FILENO);
    port.reopened_in = port.reopened_out = -1;
    bool one_terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && same_target(port.in_id, port.out_id);
    port.in_fd = take_end(STDIN_FILENO, one_terminal ? O_RDWR : O_RDONLY, port.in_kind, port.reopened_in);
    if (one_terminal && port.reopened_in >= 0) {
        port.out_fd = port.in_fd;
        port.out_kind = port.in_kind;
    } else {
        port.out_fd = take_end(STDOUT_FILENO, O_WRONLY, port.out_kind, port.reopened_out);
    }
    termios t{};
    if (isatty(port.in_fd) && tcgetattr(port.in_fd, &t) == 0) {
        port.saved_termios = t;
        port.termios_saved = true;
        make_raw(t);
        tcsetattr(port.in_fd, TCSANOW, &t);
    }
    // Each text goes out as it is written. Otherwise, once the caller has
    // typed (or the terminal has answered), a text written while the one
    // before is unacknowledged waits for the caller's delayed acknowledgement,
    // tens of milliseconds and more, on every screen.
    int nodelay = 0;
    socklen_t length = sizeof nodelay;
    if (is_tcp_socket(port.out_fd) &&
        getsockopt(port.out_fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &length) == 0 && !nodelay) {
        int on = 1;
        if (setsockopt(port.out_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) port.saved_nodelay = nodelay;
    }
    if (telnet_wanted(STDIN_FILENO)) {
        port.transport = &telnet_transport;
        port.telnet = telnet_state{};
        port_write_wire(telnet_open(port.telnet), false);
    } else {
        port.transport = &inherited_transport;
    }
    return true;
}

// ---------------------------------------------------------------------------
// A serial device in direct mode.

// The PC's base addresses of COM1-COM4.
const int base_addresses[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

// 0-3 for COM1-COM4, -1 for a port the machine does not have.
int serial_index(int number) {
    if (number >= 1 && number <= 4) return number - 1;
    for (int i = 0; i < 4; ++i)
        if (base_addresses[i] == number) return i;
    return -1;
}

std::string serial_device(int index) {
    return platform_setting("QUILLANE_COM" + std::to_string(index + 1));
}

// Raw 8-bit input and output; the speed and the framing (data bits, parity,
// stop bits) stay as the host left them. Item 8 chooses the flow control.
void make_serial_raw(termios& t, int flow) {
    bool xon_xoff = flow == 1 || flow == 3;
    bool rts_cts = flow == 2 || flow == 3;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF | IXANY);
    if (xon_xoff) t.c_iflag |= IXON | IXOFF;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD;
    if (rts_cts) t.c_cflag |= CRTSCTS;
    else t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// DCD; a device without modem lines (a pseudo-terminal, some adapters)
// carries until it hangs up.
bool serial_carrier() {
    int lines = 0;
    if (ioctl(port.in_fd, TIOCMGET, &lines) != 0) return true;
    return (lines & TIOCM_CAR) != 0;
}

void serial_close() {
    if (port.in_fd < 0) return;
    // The last text may still be on its way out: give it a moment, but
    // never wait on a dead or held line, or past a hang-up or an end
    // request, so the program still ends within a second.
    int pending = 0;
    if (!port.carrier_lost && !signal_hangup && !signal_end) {
        double deadline = clock_monotonic() + 0.5;
        while (ioctl(port.in_fd, TIOCOUTQ, &pending) == 0 && pending > 0 &&
               clock_monotonic() < deadline)
            poll(nullptr, 0, 10);
    }
    if (ioctl(port.in_fd, TIOCOUTQ, &pending) != 0 || pending > 0) tcflush(port.in_fd, TCOFLUSH);
    if (port.termios_saved) tcsetattr(port.in_fd, TCSANOW, &port.saved_termios);
    port.termios_saved = false;
    close(port.in_fd);
    port.in_fd = port.out_fd = -1;
    port.own_fd = false;
}

const port_transport serial_transport{
    "serial", read_wire, plain_encode, serial_carrier, serial_close,
};

void open_serial(const port_config& config) {
    int index = serial_index(config.port);
    if (index < 0) throw run_time_error{"no serial port " + std::to_string(config.port)};
    std::string device = serial_device(index);
    // Without O_NONBLOCK a modem line with no carrier would hold the open.
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw run_time_error{"cannot open serial port " + device + ": " + std::strerror(errno)};
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        close(fd);
        throw run_time_error{"cannot open serial port " + device + ": not a serial device"};
    }
    port.saved_termios = t;
    port.termios_saved = true;
    make_serial_raw(t, config.flow);
    tcsetattr(fd, TCSANOW, &t);
    port.in_fd = port.out_fd = fd;
    port.own_fd = true;
    port.in_kind = port.out_kind = posix_port::end_kind::own;
    port.in_id = port.out_id = identity_of(fd);
    port.transport = &serial_transport;
}

// Marks the carrier lost when a SIGHUP came in, the line reports none, or
// output has waited for a caller who took no byte for `stall_limit`
// seconds: what was not sent by then is dropped. Asking the line is a
// system call on a serial device; `ask_line` false leaves it out.
void look_at_line(bool ask_line = true) {
    if (!port.in_use || port.carrier_lost) return;
    if (signal_hangup) port.carrier_lost = true;
    else if (ask_line && port.transport && !port.transport->carrier_present()) port.carrier_lost = true;
    else if (port.outbound.size() > port.outbound_pos &&
             clock_monotonic() - port.waiting_since >= stall_limit)
        port.carrier_lost = true;
    if (port.carrier_lost) {
        port.outbound.clear();
        port.outbound_pos = 0;
    }
}

// Appends received bytes, dropping an LF or NUL right after a CR.
void take_received(const std::string& bytes) {
    // What was read already goes, so the buffer stays within its bound.
    if (port.input_pos > 0) {
        port.input.erase(0, port.input_pos);
        port.input_pos = 0;
    }
    for (char c : bytes) {
        if (port.after_cr && (c == '\n' || c == '\0')) {
            port.after_cr = false;
            continue;
        }
        port.after_cr = c == '\r';
        port.input += c;
    }
}

// The caller's keys, in the character set in use, into the input.
void hand_over(std::string bytes) {
    if (port.utf8) {
        std::string cp437;
        utf8_to_cp437(port.utf8_in, bytes, cp437);
        bytes.swap(cp437);
    }
    std::size_t before = port.input.size() - port.input_pos;
    take_received(bytes);
    if (port.input.size() - port.input_pos > before) events.progress = true;
}

enum class charset_setting { cp437, utf8, ask };

// QUILLANE_CHARSET=cp437, utf8 (or utf-8) or auto decides. Otherwise the
// terminal is asked wherever one may be at the other end: telnet, any
// socket, a pseudo-terminal (a telnet server's, a BBS's, an ssh session) and
// a serial line. A terminal that answers costs nothing, one that does not
// costs the question's one second. Pipes and files get CP437 unasked: a
// program, not a terminal, reads them.
charset_setting charset_wanted(bool telnet) {
    std::string choice = platform_setting("QUILLANE_CHARSET");
    if (choice == "utf8" || choice == "utf-8") return charset_setting::utf8;
    if (choice == "cp437") return charset_setting::cp437;
    if (choice == "auto") return charset_setting::ask;
    if (telnet || is_socket(port.in_fd) || isatty(port.in_fd)) return charset_setting::ask;
    return charset_setting::cp437;
}

// Asks the terminal whether it shows UTF-8 and waits in poll() for the
// answer until the probe's deadline, a hang-up or an end request. Keys typed
// meanwhile are handed over once the choice says how to read them.
void ask_charset() {
    port.probed = true;
    port_write_wire(port.transport->encode(charset_probe_request), true);
    charset_probe_start(port.probe, clock_monotonic());
    std::string keys;
    for (;;) {
        double now = clock_monotonic();
        keys += charset_probe_expire(port.probe, now);
        if (port.probe.choice != charset_choice::undecided) break;
        look_at_line();
        if (port.carrier_lost || signal_end) {
            keys += charset_probe_expire(port.probe, port.probe.deadline);
            break;
        }
        // Once the keys fill their room the line is no longer read: the
        // rest waits there until the question is over.
        std::size_t room = keys.size() < charset_probe_key_room ? charset_probe_key_room - keys.size() : 0;
        pollfd fds[2] = {{room > 0 ? port.in_fd : -1, POLLIN, 0}, {events.wake_read, POLLIN, 0}};
        int ms = static_cast<int>(std::ceil((port.probe.deadline - now) * 1000.0));
        int ready = poll(fds, events.wake_read >= 0 ? 2 : 1, ms < 0 ? 0 : ms);
        if (ready > 0 && events.wake_read >= 0 && fds[1].revents) drain_wake_pipe();
        if (room == 0) continue;
        // Also after a time-out: an answer that came in just before the
        // deadline while this process was not running still counts.
        std::string bytes;
        receive_result result = port.transport->receive(bytes, room);
        keys += charset_probe_receive(port.probe, bytes, clock_monotonic());
        if (result == receive_result::hung_up) port.carrier_lost = true;
    }
    port.utf8 = port.probe.choice == charset_choice::utf8;
    if (!port.carrier_lost) port_write_wire(port.transport->encode(charset_probe_wipe), true);
    hand_over(keys);
    platform_report(charset_probe_report(port.probe));
}

std::size_t input_unread() { return port.input.size() - port.input_pos; }

}  // namespace

bool port_wants_input() {
    if (!port.in_use || port.carrier_lost || !port.transport || input_unread() >= input_bound) return false;
    // Telnet answers the caller's requests: while the caller takes no output
    // its requests wait on the line too, so the answers cannot pile up.
    return port.transport != &telnet_transport || port.outbound.size() - port.outbound_pos <= outbound_bound;
}

void port_pump() {
    look_at_line();
    if (!port_wants_input()) return;
    std::string bytes;
    receive_result result = port.transport->receive(bytes, input_bound - input_unread());
    if (port.probed && charset_probe_watching(port.probe)) {
        double now = clock_monotonic();
        std::string keys = charset_probe_expire(port.probe, now);
        keys += charset_probe_receive(port.probe, bytes, now);
        bytes.swap(keys);
    }
    hand_over(bytes);
    if (result == receive_result::hung_up) port.carrier_lost = true;
}

double port_due_in() {
    if (!port.in_use || port.carrier_lost) return -1;
    double due = -1;
    if (port.probed && charset_probe_watching(port.probe)) due = charset_probe_next_due(port.probe);
    if (port.outbound.size() > port.outbound_pos) {
        double given_up = port.waiting_since + stall_limit;
        if (due < 0 || given_up < due) due = given_up;
    }
    if (due < 0) return -1;
    double left = due - clock_monotonic();
    return left > 0 ? left : 0;
}

bool port_has_buffered_input() { return port.input_pos < port.input.size(); }

namespace {

std::size_t outbound_left() { return port.outbound.size() - port.outbound_pos; }

void drop_outbound() {
    port.outbound.clear();
    port.outbound_pos = 0;
}

// Waits in poll() up to `seconds` for room on the caller's line, a signal or
// the line going away; true when there may be room.
bool wait_for_room(double seconds) {
    pollfd fds[2] = {{port.out_fd, POLLOUT, 0}, {events.wake_read, POLLIN, 0}};
    int ms = static_cast<int>(std::ceil(seconds * 1000.0));
    int ready = poll(fds, events.wake_read >= 0 ? 2 : 1, ms < 0 ? 0 : ms);
    if (ready <= 0) return false;
    if (events.wake_read >= 0 && fds[1].revents) drain_wake_pipe();
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        port.carrier_lost = true;
        drop_outbound();
        return false;
    }
    return fds[0].revents != 0;
}

}  // namespace

void port_push_output() {
    while (outbound_left() > 0) {
        ssize_t n = write_end(port.outbound.data() + port.outbound_pos, outbound_left());
        if (n > 0) {
            port.outbound_pos += static_cast<std::size_t>(n);
            port.waiting_since = clock_monotonic();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // EPIPE, EIO, ECONNRESET and the like: the caller is gone.
        port.carrier_lost = true;
        drop_outbound();
        return;
    }
    if (outbound_left() == 0) {
        drop_outbound();
    } else if (port.outbound_pos >= outbound_bound) {
        port.outbound.erase(0, port.outbound_pos);
        port.outbound_pos = 0;
    }
}

int port_output_fd() {
    if (!port.in_use || port.carrier_lost || outbound_left() == 0) return -1;
    return port.out_fd;
}

bool port_write_wire(const std::string& wire, bool look_at_carrier) {
    if (look_at_carrier) look_at_line();
    if (port.carrier_lost) return false;
    if (outbound_left() == 0) port.waiting_since = clock_monotonic();
    port.outbound += wire;
    port_push_output();
    // Over the bound: the caller is given a moment to take some, but only
    // until the next safe point is due; the bytes stay queued in order. The
    // moment is one of the program's waits, so viewers are served in it.
    double until = clock_monotonic() + full_queue_patience;
    while (!port.carrier_lost && outbound_left() > outbound_bound && !signal_end && !signal_hangup) {
        double left = until - clock_monotonic();
        if (left <= 0) break;
        platform_wait(left);
        look_at_line();
    }
    if (look_at_carrier) look_at_line();
    return !port.carrier_lost;
}

void port_restore_connection() {
    if (port.in_fd < 0 || port.own_fd) return;
    if (port.termios_saved) {
        tcsetattr(port.in_fd, TCSANOW, &port.saved_termios);
        port.termios_saved = false;
    }
    if (port.saved_nodelay >= 0) {
        setsockopt(port.out_fd, IPPROTO_TCP, TCP_NODELAY, &port.saved_nodelay, sizeof port.saved_nodelay);
        port.saved_nodelay = -1;
    }
    // The ends opened again are ours to close; the host's ends stay.
    for (int* reopened : {&port.reopened_in, &port.reopened_out}) {
        if (*reopened >= 0) close(*reopened);
        *reopened = -1;
    }
    port.in_fd = port.out_fd = -1;
}

bool port_open(const port_config& config) {
    if (port.in_use) port_close();
    port.decided = true;
    port.in_use = false;
    port.carrier_lost = false;
    port.watch = 2;
    port.input.clear();
    port.input_pos = 0;
    port.outbound.clear();
    port.outbound_pos = 0;
    port.after_cr = false;
    port.transport = nullptr;
    port.utf8 = false;
    port.utf8_in = utf8_reader{};
    port.probed = false;
    port.probe = charset_probe{};
    if (config.port <= 0) return true;
    if (config.driver_mode == 1) {
        if (!open_inherited()) return false;
    } else {
        open_serial(config);
    }
    port.in_use = true;
    port.ever_used = true;
    charset_setting charset = charset_wanted(port.transport == &telnet_transport);
    port.utf8 = charset == charset_setting::utf8;
    if (charset == charset_setting::ask) ask_charset();
    return true;
}

namespace {

// The last texts go out while the caller takes them; a stalled caller, a
// hang-up or an end request ends the wait, and what is left is dropped.
void send_the_rest() {
    look_at_line();
    while (!port.carrier_lost && port.outbound.size() > port.outbound_pos) {
        port_push_output();
        if (port.outbound.size() == port.outbound_pos || signal_end || signal_hangup) break;
        double left = port.waiting_since + close_patience - clock_monotonic();
        if (left <= 0) break;
        if (wait_for_room(left)) port_push_output();
        look_at_line();
    }
    port.outbound.clear();
    port.outbound_pos = 0;
}

}  // namespace

void port_close() {
    if (!port.in_use) return;
    send_the_rest();
    if (port.transport && port.transport->close) port.transport->close();
    port.in_use = false;
    port.transport = nullptr;
    port.input.clear();
    port.input_pos = 0;
}

bool port_in_use() { return port.in_use; }

void port_discard_input() {
    if (!port.in_use) return;
    port_pump();
    port.input.clear();
    port.input_pos = 0;
}

bool port_input_waiting() {
    if (!port.in_use) return false;
    if (!port_has_buffered_input()) port_pump();
    else look_at_line();
    if (port.watch >= 2 && port.carrier_lost) return false;
    return port_has_buffered_input();
}

int port_read_char() {
    if (!port.in_use) return 0;
    // Normally bytes are waiting; otherwise wait for one like the driver's
    // receive-with-wait, but never past a lost carrier or an end request.
    while (!port_has_buffered_input()) {
        port_pump();
        if (port_has_buffered_input()) break;
        if (port.carrier_lost || signal_end) return 0;
        pollfd fds[2] = {{port.in_fd, POLLIN, 0}, {events.wake_read, POLLIN, 0}};
        if (poll(fds, events.wake_read >= 0 ? 2 : 1, 1000) > 0 && events.wake_read >= 0 &&
            fds[1].revents)
            drain_wake_pipe();
    }
    unsigned char c = static_cast<unsigned char>(port.input[port.input_pos++]);
    events.progress = true;
    return c;
}

void port_send(const std::string& bytes) {
    if (!port.in_use || bytes.empty()) return;
    // The program asks for the carrier (port_carrier_lost) before each text
    // it sends: the device is not asked again here, so a text costs no
    // second ioctl.
    look_at_line(false);
    // Level 0 does not look at the carrier; levels 1 and 2 pass a text over
    // while it is lost instead of blocking on it.
    bool look = port.watch >= 1;
    if (look && port.carrier_lost) return;
    port_write_wire(port.transport->encode(port.utf8 ? cp437_to_utf8(bytes) : bytes), false);
}

bool port_carrier_lost() {
    if (!port.in_use) return false;
    look_at_line();
    return port.carrier_lost;
}

void port_set_watch(int level) {
    port.watch = level < 0 ? 0 : (level > 2 ? 2 : level);
}
