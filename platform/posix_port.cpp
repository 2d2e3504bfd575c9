// The caller connection: the port operations over a transport chosen once
// when the port is opened.
//
//   port 0                 local mode: nothing is opened, every operation
//                          does nothing
//   port > 0, driver 1     the connection inherited on standard input and
//                          output (pseudo-terminal, pipe pair or socket)
//   port > 0, other driver a serial device
//
// Received bytes are buffered here; an LF or NUL that directly follows a CR
// is dropped, so every Enter arrives as one CR. End of file, a read error, a
// failed write or SIGHUP count as a lost carrier.
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix_state.h"

posix_port port;

namespace {

// ---------------------------------------------------------------------------
// The inherited connection on standard input and output.

receive_result inherited_receive(std::string& bytes) {
    char chunk[4096];
    // Bounded, so a caller flooding the line cannot hold the program here.
    for (int round = 0; round < 16; ++round) {
        ssize_t n = read(port.in_fd, chunk, sizeof chunk);
        if (n > 0) {
            bytes.append(chunk, static_cast<std::size_t>(n));
            if (static_cast<std::size_t>(n) < sizeof chunk) return receive_result::data;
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

void inherited_close() { port_restore_connection(); }

const port_transport inherited_transport{
    "inherited", inherited_receive, plain_encode, always_carrying, inherited_close,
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

bool open_inherited() {
    if (!readable_fd(STDIN_FILENO) || !writable_fd(STDOUT_FILENO)) return false;
    port.in_fd = STDIN_FILENO;
    port.out_fd = STDOUT_FILENO;
    port.in_id = identity_of(port.in_fd);
    port.out_id = identity_of(port.out_fd);
    termios t{};
    if (isatty(port.in_fd) && tcgetattr(port.in_fd, &t) == 0) {
        port.saved_termios = t;
        port.termios_saved = true;
        make_raw(t);
        tcsetattr(port.in_fd, TCSANOW, &t);
    }
    int flags = fcntl(port.in_fd, F_GETFL);
    if (flags >= 0) {
        port.saved_flags = flags;
        fcntl(port.in_fd, F_SETFL, flags | O_NONBLOCK);
    }
    port.transport = &inherited_transport;
    return true;
}

// Marks the carrier lost when a SIGHUP came in or the line reports none.
void look_at_line() {
    if (!port.in_use || port.carrier_lost) return;
    if (signal_hangup) port.carrier_lost = true;
    else if (port.transport && !port.transport->carrier_present()) port.carrier_lost = true;
}

// Appends received bytes, dropping an LF or NUL right after a CR.
void take_received(const std::string& bytes) {
    if (port.input_pos > 0 && port.input_pos == port.input.size()) {
        port.input.clear();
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

}  // namespace

void port_pump() {
    look_at_line();
    if (!port.in_use || port.carrier_lost || !port.transport) return;
    std::string bytes;
    receive_result result = port.transport->receive(bytes);
    std::size_t before = port.input.size() - port.input_pos;
    take_received(bytes);
    if (port.input.size() - port.input_pos > before) events.progress = true;
    if (result == receive_result::hung_up) port.carrier_lost = true;
}

bool port_has_buffered_input() { return port.input_pos < port.input.size(); }

bool port_write_wire(const std::string& wire, bool look_at_carrier) {
    std::size_t done = 0;
    while (done < wire.size()) {
        if (look_at_carrier) {
            look_at_line();
            if (port.carrier_lost) return false;
        }
        ssize_t n = write(port.out_fd, wire.data() + done, wire.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            if (signal_end || signal_hangup) return false;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The caller is not taking bytes yet: wait for room, a signal, or
            // the line going away.
            pollfd fds[2] = {{port.out_fd, POLLOUT, 0}, {events.wake_read, POLLIN, 0}};
            int ready = poll(fds, events.wake_read >= 0 ? 2 : 1, 1000);
            if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
                port.carrier_lost = true;
                return false;
            }
            if (events.wake_read >= 0 && ready > 0 && fds[1].revents) drain_wake_pipe();
            if (signal_end || signal_hangup) {
                if (signal_hangup) port.carrier_lost = true;
                return false;
            }
            continue;
        }
        // EPIPE, EIO, ECONNRESET and the like: the caller is gone.
        port.carrier_lost = true;
        return false;
    }
    return true;
}

void port_restore_connection() {
    if (port.in_fd < 0) return;
    if (port.termios_saved) {
        tcsetattr(port.in_fd, TCSANOW, &port.saved_termios);
        port.termios_saved = false;
    }
    if (port.saved_flags >= 0) {
        fcntl(port.in_fd, F_SETFL, port.saved_flags);
        port.saved_flags = -1;
    }
}

bool port_open(const port_config& config) {
    if (port.in_use) port_close();
    port.decided = true;
    port.in_use = false;
    port.carrier_lost = false;
    port.watch = 2;
    port.input.clear();
    port.input_pos = 0;
    port.after_cr = false;
    port.transport = nullptr;
    if (config.port <= 0) return true;
    if (config.driver_mode != 1) throw run_time_error{"serial ports not supported yet"};
    if (!open_inherited()) return false;
    port.in_use = true;
    port.ever_used = true;
    return true;
}

void port_close() {
    if (!port.in_use) return;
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
    look_at_line();
    // Level 0 does not look at the carrier; levels 1 and 2 pass a text over
    // while it is lost instead of blocking on it.
    bool look = port.watch >= 1;
    if (look && port.carrier_lost) return;
    port_write_wire(port.transport->encode(bytes), look);
}

bool port_carrier_lost() {
    if (!port.in_use) return false;
    look_at_line();
    return port.carrier_lost;
}

void port_set_watch(int level) {
    port.watch = level < 0 ? 0 : (level > 2 ? 2 : level);
}
