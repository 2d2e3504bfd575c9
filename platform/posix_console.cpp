// The local console: the 80x25 screen buffer shown with ncurses, and the
// local keyboard read raw and without waiting.
//
// Which terminal is the console is decided once:
//   no caller connected (local mode, or a program without a port):
//       the terminal on standard input and output, when both are terminals;
//   a remote caller: the controlling terminal (/dev/tty), when it opens, is
//       not the caller's own connection and this process group is its
//       foreground group;
//   otherwise none: the buffer lives in memory only.
// The decision waits for port_open, so the caller's terminal never receives
// the display. A program that never opens a port decides at its first
// keyboard_read.
//
// Output never blocks the visit. ncurses draws into an in-memory file
// (memfd); what it drew is then written to the terminal through a
// descriptor of its own that does not block. A frame the terminal has not
// taken is finished later, as it takes it, and the frames drawn meanwhile are
// dropped: once the terminal has caught up it is sent the whole screen again.
// ncurses never sees the terminal itself, so the console's modes and size are
// set here, and put back with TCSANOW, which never waits for output to drain.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix_display.h"
#include "platform/posix_state.h"
#include "platform/screen.h"

namespace {

enum class console_kind { undecided, none, terminal };

struct posix_console {
    console_kind kind = console_kind::undecided;
    int tty_fd = -1;                  // /dev/tty when we opened it
    int input_fd = -1;
    FILE* in = nullptr;
    FILE* drawn = nullptr;            // the in-memory file ncurses writes into
    SCREEN* term = nullptr;
    // The terminal's own end for output, which never blocks. When it could
    // not be opened apart, it shares the description of /dev/tty opened
    // here, whose flags are then put back at close.
    int output_fd = -1;
    int output_flags = -1;
    std::string unsent;               // the rest of a frame the terminal has not taken yet
    bool redraw_owed = false;         // a frame was dropped: the next one is the whole screen
    int modes_fd = -1;                // the terminal whose modes were changed, and its modes before
    termios saved_modes{};
    curses_display display;           // colours, glyphs, what ncurses was given
    std::deque<std::string> keys;
    bool last_key_local = false;      // the key keyboard_read gave last came from this terminal
};
posix_console console;

// A descriptor for writing to the terminal on `fd` that never blocks. A new
// open of the terminal (through /proc/self/fd, or by its name) gets a
// description of its own, so the inherited one (shared with the shell or
// the BBS) keeps its flags even when the program is killed. Only a
// description the program opened itself (`ours`) is ever made non-blocking.
int open_output(int fd, bool ours) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    int own = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0) return own;
    if (const char* name = ttyname(fd)) {
        own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (own >= 0) return own;
    }
    if (!ours) return -1;
    int shared = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (shared < 0) return -1;
    console.output_flags = fcntl(shared, F_GETFL);
    if (console.output_flags < 0 || fcntl(shared, F_SETFL, console.output_flags | O_NONBLOCK) != 0) {
        close(shared);
        console.output_flags = -1;
        return -1;
    }
    return shared;
}

// The modes ncurses would set on a terminal of its own: raw, no echo, no
// CR/NL mapping either way, tabs not expanded, no flush on an interrupt.
void set_modes(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    console.saved_modes = t;
    console.modes_fd = fd;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR);
    t.c_lflag |= NOFLSH;
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR | TABDLY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

void restore_modes() {
    if (console.modes_fd >= 0) tcsetattr(console.modes_fd, TCSANOW, &console.saved_modes);
    console.modes_fd = -1;
}

// ncurses cannot ask a memory file for the window size: it is asked here.
bool terminal_size(int& rows, int& columns) {
    struct winsize size {};
    if (console.modes_fd < 0 || ioctl(console.modes_fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 ||
        size.ws_col == 0)
        return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

void fit_to_terminal() {
    int rows = 0, columns = 0;
    if (terminal_size(rows, columns)) resize_term(rows, columns);
}

// newterm takes the size from LINES and COLUMNS when it cannot ask the
// terminal, and sets its scrolling region from it at once: they hold the
// terminal's size for that call only.
SCREEN* new_screen(const char* type) {
    int rows = 0, columns = 0;
    bool known = terminal_size(rows, columns);
    std::string lines_before, columns_before;
    const char* names[2] = {"LINES", "COLUMNS"};
    std::string* before[2] = {&lines_before, &columns_before};
    bool had[2] = {false, false};
    if (known) {
        for (int i = 0; i < 2; ++i) {
            if (const char* value = std::getenv(names[i])) {
                had[i] = true;
                *before[i] = value;
            }
        }
        setenv("LINES", std::to_string(rows).c_str(), 1);
        setenv("COLUMNS", std::to_string(columns).c_str(), 1);
    }
    SCREEN* made = newterm(type, console.drawn, console.in);
    if (known) {
        for (int i = 0; i < 2; ++i) {
            if (had[i]) setenv(names[i], before[i]->c_str(), 1);
            else unsetenv(names[i]);
        }
    }
    return made;
}

// Writes what the terminal takes now of the frame under way.
void push_unsent() {
    std::size_t done = 0;
    while (done < console.unsent.size()) {
        ssize_t n = write(console.output_fd, console.unsent.data() + done, console.unsent.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // The terminal is gone: nothing more will reach it.
            console.unsent.clear();
            console.redraw_owed = false;
            return;
        }
    }
    console.unsent.erase(0, done);
}

// Takes what ncurses drew since the last call out of the memory file.
std::string take_drawn() {
    std::fflush(console.drawn);
    int fd = fileno(console.drawn);
    off_t length = lseek(fd, 0, SEEK_CUR);
    std::string bytes;
    if (length <= 0) return bytes;
    bytes.resize(static_cast<std::size_t>(length));
    ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    if (ftruncate(fd, 0) != 0) bytes.clear();
    lseek(fd, 0, SEEK_SET);
    return bytes;
}

// Hands what ncurses drew to the terminal. While an earlier frame is still
// under way the new one is dropped: cutting into a frame would leave the
// terminal inside an escape sequence.
void send_drawn() {
    std::string frame = take_drawn();
    push_unsent();
    if (frame.empty()) return;
    if (!console.unsent.empty()) {
        console.redraw_owed = true;
        return;
    }
    console.unsent = std::move(frame);
    push_unsent();
}

bool start_display(int in_fd, int out_fd, bool ours) {
    display_choose_locale();
    int in_copy = dup(in_fd);
    int draw_fd = memfd_create("quillane-console", MFD_CLOEXEC);
    int output = open_output(out_fd, ours);
    auto give_up = [&] {
        if (console.in) std::fclose(console.in); else if (in_copy >= 0) close(in_copy);
        if (console.drawn) std::fclose(console.drawn); else if (draw_fd >= 0) close(draw_fd);
        if (output >= 0) {
            if (console.output_flags >= 0) fcntl(output, F_SETFL, console.output_flags);
            close(output);
        }
        console.in = console.drawn = nullptr;
        console.output_flags = -1;
        return false;
    };
    if (in_copy < 0 || draw_fd < 0 || output < 0) return give_up();
    console.in = fdopen(in_copy, "r");
    console.drawn = fdopen(draw_fd, "w");
    if (!console.in || !console.drawn) return give_up();
    const char* type = display_terminal_type();
    set_modes(in_fd);
    console.term = new_screen(type);
    if (!console.term) {
        restore_modes();
        return give_up();
    }
    set_term(console.term);
    console.output_fd = output;
    console.unsent.clear();
    console.redraw_owed = false;
    display_set_up(console.display);
    console.input_fd = in_copy;
    send_drawn();
    return true;
}

void decide() {
    if (console.kind != console_kind::undecided) return;
    console.kind = console_kind::none;
    if (port.in_use) {
        int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return;
        // /dev/tty names the controlling terminal only by its generic node, so
        // ask whether the caller's line is that terminal of our session.
        pid_t session = getsid(0);
        bool callers = false;
        for (int caller_fd : {port.in_fd, port.out_fd})
            if (caller_fd >= 0 && isatty(caller_fd) && tcgetsid(caller_fd) == session)
                callers = true;
        fd_identity tty = identity_of(fd);
        if (callers || same_target(tty, port.in_id) || same_target(tty, port.out_id)) {
            close(fd);
            return;
        }
        // A node started in the background (a BBS run with `&`) would be
        // stopped by the terminal as soon as it set its modes or drew.
        if (tcgetpgrp(fd) != getpgrp()) {
            close(fd);
            platform_report("Local console: none (the terminal belongs to another process group)");
            return;
        }
        if (start_display(fd, fd, true)) {
            console.tty_fd = fd;
            console.kind = console_kind::terminal;
        } else {
            close(fd);
        }
        return;
    }
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) &&
        start_display(STDIN_FILENO, STDOUT_FILENO, false))
        console.kind = console_kind::terminal;
}

}  // namespace

int console_input_fd() {
    return console.kind == console_kind::terminal ? console.input_fd : -1;
}

void console_pump() {
    if (console.kind != console_kind::terminal) return;
    std::vector<std::string> keys;
    if (display_read_keys(console.display, keys)) {
        fit_to_terminal();
        clearok(stdscr, TRUE);
        screen.dirty = true;
    }
    for (std::string& key : keys) console.keys.push_back(std::move(key));
    if (!keys.empty()) events.progress = true;
    send_drawn();   // a resize has ncurses draw on its own
}

int console_output_fd() {
    return console.kind == console_kind::terminal && !console.unsent.empty() ? console.output_fd : -1;
}

bool console_has_buffered_keys() { return !console.keys.empty() || console_server_has_keys(); }

void console_forget_input() {
    console.input_fd = -1;
    events.console_hung_up = true;
}

void console_close() {
    if (console.kind == console_kind::terminal) {
        curs_set(1);
        endwin();
        // What endwin drew follows the frame under way, if any: one more try,
        // no waiting.
        console.unsent += take_drawn();
        push_unsent();
        restore_modes();
        delscreen(console.term);
        console.term = nullptr;
        std::fclose(console.in);
        std::fclose(console.drawn);
        console.in = console.drawn = nullptr;
        console.input_fd = -1;
        if (console.output_flags >= 0) fcntl(console.output_fd, F_SETFL, console.output_flags);
        close(console.output_fd);
        console.output_fd = -1;
        console.output_flags = -1;
        console.unsent.clear();
        console.redraw_owed = false;
        if (console.tty_fd >= 0) close(console.tty_fd);
        console.tty_fd = -1;
    }
    console.kind = console_kind::none;
    console.keys.clear();
}

void display_refresh() {
    // Viewers see the screen whatever the local console turns out to be.
    console_server_refresh();
    if (console.kind == console_kind::undecided) {
        if (!port.decided) return;   // the caller's terminal might be ours
        decide();
    }
    if (console.kind != console_kind::terminal) return;
    push_unsent();
    if (console.redraw_owed && console.unsent.empty()) {
        // The terminal caught up after frames were dropped: all of it again.
        console.redraw_owed = false;
        clearok(curscr, TRUE);
        screen.dirty = true;
    }
    const curses_display& d = console.display;
    if (!screen.dirty && d.shown_valid && d.shown_row == screen.row && d.shown_column == screen.column)
        return;
    display_draw(console.display, screen.cells, screen.row, screen.column);
    doupdate();
    send_drawn();
    screen.dirty = false;
}

std::string keyboard_read() {
    if (console.kind == console_kind::undecided) {
        decide();
        if (console.kind == console_kind::terminal) {
            screen.dirty = true;
            display_refresh();
        }
    }
    if (console.kind == console_kind::terminal && console.keys.empty()) console_pump();
    std::string key;
    if (!console.keys.empty()) {
        key = console.keys.front();
        console.keys.pop_front();
        console.last_key_local = true;
    } else {
        key = console_server_take_key();
        if (key.empty()) return "";
        console.last_key_local = false;
    }
    events.progress = true;
    return key;
}

void keyboard_note_typists() { console_server_note_typists(!console.last_key_local); }

bool keyboard_typists_gone() {
    bool keyboard_attached = console.kind == console_kind::terminal && console.input_fd >= 0;
    return !keyboard_attached && console_server_typists_gone();
}
