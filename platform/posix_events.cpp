// Signals, the one wait of the program, the start and end of the process,
// the sysop's reports.
//
// Every wait blocks in poll() on the caller's connection, the local console's
// keyboard and a self-pipe that the signal handlers write, so a key, a byte
// from the caller, a hang-up or a termination request wakes it at once.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <sys/stat.h>

#include "platform/charset.h"
#include "platform/console_link.h"
#include "platform/platform.h"
#include "platform/posix_state.h"

posix_events events;
volatile std::sig_atomic_t signal_hangup = 0;
volatile std::sig_atomic_t signal_end = 0;
// Which of SIGTERM and SIGINT set signal_end, for the log.
volatile std::sig_atomic_t signal_end_number = 0;

namespace {

volatile int wake_fd = -1;   // the write end, as the handlers see it

void wake_up() {
    int saved = errno;
    int fd = wake_fd;
    if (fd >= 0) {
        char byte = 1;
        // A full pipe already holds a wake-up: nothing lost.
        [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
    }
    errno = saved;
}

void on_hangup(int) {
    signal_hangup = 1;
    wake_up();
}

void on_end(int signal_number) {
    signal_end_number = signal_number;
    signal_end = 1;
    wake_up();
}

void install(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write blocked on a stalled caller returns EINTR, so
    // the program can still end within a second of the signal.
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
}

// Writes `text` whole unless the reader takes nothing for `patience` seconds
// at a time.
void write_all(int fd, const std::string& text, double patience = 1.0) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out{fd, POLLOUT, 0};
            if (poll(&out, 1, static_cast<int>(patience * 1000)) <= 0) return;
        } else {
            return;
        }
    }
}

// Standard error may be the local console's terminal, which nobody reads
// any more: the reports go through a description of their own that never
// blocks, and wait half a second at most for room. A file is written as it
// is (a new description would start at its beginning).
void write_reports(const std::string& text) {
    struct stat st {};
    if (text.empty() || fstat(STDERR_FILENO, &st) != 0) return;
    int fd = -1;
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))
        fd = open("/proc/self/fd/2", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    write_all(fd >= 0 ? fd : STDERR_FILENO, text, 0.5);
    if (fd >= 0) close(fd);
}

// A report line as plain UTF-8 text: CP437 letters and signs kept, control
// bytes dropped, a UTF-8 path name shown as itself.
std::string plain_line(const std::string& line) { return printable_report(line); }

// A standard descriptor the parent left closed would be handed to the next
// file or pipe opened, and that would then pass for the caller's line. Each
// closed one is held by /dev/null opened the wrong way round for its use, so
// it still reads as unusable: the driver refuses a closed standard input or
// output instead of taking whatever landed there.
void hold_standard_descriptors() {
    const int unusable[3] = {O_WRONLY, O_RDONLY, O_RDONLY};
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = open("/dev/null", unusable[fd]);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

}  // namespace

void drain_wake_pipe() {
    if (events.wake_read < 0) return;
    char sink[64];
    while (read(events.wake_read, sink, sizeof sink) > 0) {
    }
}

fd_identity identity_of(int fd) {
    fd_identity id;
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return id;
    id.known = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.rdev = st.st_rdev;
    id.is_char_device = S_ISCHR(st.st_mode);
    return id;
}

bool same_target(const fd_identity& a, const fd_identity& b) {
    if (!a.known || !b.known) return false;
    if (a.dev == b.dev && a.ino == b.ino) return true;
    // One terminal reached through two device nodes (/dev/tty and /dev/pts/N).
    return a.is_char_device && b.is_char_device && a.rdev == b.rdev;
}

void platform_init() {
    hold_standard_descriptors();
    events.shut_down = false;
    events.progress = false;
    events.console_hung_up = false;
    events.reports.clear();
    signal_hangup = 0;
    signal_end = 0;
    signal_end_number = 0;
    if (!events.initialised) {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            events.wake_read = fds[0];
            events.wake_write = fds[1];
            wake_fd = fds[1];
        }
        events.initialised = true;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    install(SIGHUP, on_hangup);
    install(SIGTERM, on_end);
    install(SIGINT, on_end);
    // A host may start the program with these blocked (a mask is inherited
    // through exec): a hang-up or a termination request would then never
    // arrive. SIGWINCH tells the local console's display of a new size.
    sigset_t relied_on;
    sigemptyset(&relied_on);
    for (int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGWINCH}) sigaddset(&relied_on, signal_number);
    sigprocmask(SIG_UNBLOCK, &relied_on, nullptr);
}

bool platform_end_requested() {
    // A hang-up while no caller is connected means the sysop's terminal went
    // away: nobody is left to play, so the visit ends as on a termination.
    if ((signal_hangup || events.console_hung_up) && !port.ever_used) return true;
    return signal_end != 0;
}

std::string platform_signal_name() {
    if (signal_end) return signal_end_number == SIGINT ? "SIGINT" : "SIGTERM";
    if (signal_hangup) return "SIGHUP";
    return "";
}

void platform_wait(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    // The caller's connection may hold bytes back for a moment (the end of
    // a possible answer of the terminal): their time is a deadline too.
    if (port_due_in() == 0) port_pump();
    double due = port_due_in();
    if (due >= 0 && due < seconds) seconds = due;
    if (events.progress && (port_has_buffered_input() || console_has_buffered_keys())) {
        events.progress = false;
        return;
    }
    events.progress = false;

    pollfd fds[5 + console_server_max_fds];
    int count = 0;
    int wake_at = -1, caller_at = -1, sending_at = -1, console_at = -1, display_at = -1;
    if (events.wake_read >= 0) {
        wake_at = count;
        fds[count++] = pollfd{events.wake_read, POLLIN, 0};
    }
    if (port_wants_input() && !signal_hangup && port.in_fd >= 0) {
        caller_at = count;
        fds[count++] = pollfd{port.in_fd, POLLIN, 0};
    }
    // Output the caller has not taken yet goes on as room comes.
    int sending = port_output_fd();
    if (sending >= 0) {
        sending_at = count;
        fds[count++] = pollfd{sending, POLLOUT, 0};
    }
    int keyboard = console_input_fd();
    if (keyboard >= 0) {
        console_at = count;
        fds[count++] = pollfd{keyboard, POLLIN, 0};
    }
    int display = console_output_fd();
    if (display >= 0) {
        display_at = count;
        fds[count++] = pollfd{display, POLLOUT, 0};
    }
    int server_at = count;
    int server_count = console_server_poll_fds(fds + count, console_server_max_fds);
    count += server_count;
    // Rounded up, so a wait never ends just before its deadline and spins.
    double ms = std::ceil(seconds * 1000.0);
    int timeout = ms > 3600000.0 ? 3600000 : static_cast<int>(ms);
    int ready = poll(fds, static_cast<nfds_t>(count), timeout);
    if (ready <= 0) return;   // time-out, or a signal (EINTR)
    if (wake_at >= 0 && fds[wake_at].revents) drain_wake_pipe();
    if (sending_at >= 0 && fds[sending_at].revents) port_push_output();
    if (caller_at >= 0 && fds[caller_at].revents) port_pump();
    if (console_at >= 0 && fds[console_at].revents) {
        console_pump();
        // A terminal that hung up stays readable for ever: watching it on
        // would turn every wait into a busy loop.
        if (fds[console_at].revents & (POLLHUP | POLLERR | POLLNVAL)) console_forget_input();
    }
    if (display_at >= 0 && fds[display_at].revents) display_refresh();
    if (server_count > 0) console_server_serve(fds + server_at, server_count);
    events.progress = false;
}

void platform_report(const std::string& line) {
    events.reports.push_back(line);
}

void platform_print_plain(const std::string& text) {
    std::fflush(stdout);
    write_all(STDOUT_FILENO, text);
}

void platform_print_error(const std::string& text) { write_all(STDERR_FILENO, text); }

void platform_shutdown() {
    if (events.shut_down) return;
    events.shut_down = true;
    console_server_close();
    console_close();
    if (port.in_use) port_close();
    port_restore_connection();
    // The reports go to standard error unless that is the caller's line.
    fd_identity err = identity_of(STDERR_FILENO);
    bool to_caller = same_target(err, port.in_id) || same_target(err, port.out_id);
    if (!to_caller) {
        std::string text;
        for (const std::string& line : events.reports) text += plain_line(line) + "\n";
        std::fflush(stderr);
        write_reports(text);
    }
    events.reports.clear();
}
