// The local console: the 80x25 screen buffer shown with ncurses, and the
// local keyboard read raw and without waiting.
//
// Which terminal is the console is decided once:
//   no caller connected (local mode, or a program without a port):
//       the terminal on standard input and output, when both are terminals;
//   a remote caller: the controlling terminal (/dev/tty), when it opens and
//       is not the caller's own connection;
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

#include <clocale>
#include <cstdio>
#include <cstring>
#include <deque>

#include <cerrno>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/platform.h"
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
    // not be opened apart, it shares the inherited description, whose flags
    // are then put back at close.
    int output_fd = -1;
    int output_flags = -1;
    std::string unsent;               // the rest of a frame the terminal has not taken yet
    bool redraw_owed = false;         // a frame was dropped: the next one is the whole screen
    int modes_fd = -1;                // the terminal whose modes were changed, and its modes before
    termios saved_modes{};
    bool wide = true;                 // the terminal takes UTF-8
    int colour_mode = 0;              // 0 none, 8 colours + bold, 16 colours
    std::deque<std::string> keys;
    screen_cell shown[25][80];
    bool shown_valid = false;
    int shown_row = 0, shown_column = 0;
};
posix_console console;

// PC colour number (0-7) -> curses colour: the PC counts blue, green, cyan,
// red, magenta, brown, grey; curses counts red, green, yellow, blue, ...
const short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Terminal special keys -> PC scan codes (sent as byte 0 and the code).
struct special_key {
    int curses_key;
    int scan_code;
};
const special_key special_keys[] = {
    {KEY_UP, 72},   {KEY_DOWN, 80},  {KEY_LEFT, 75},  {KEY_RIGHT, 77}, {KEY_HOME, 71},
    {KEY_END, 79},  {KEY_PPAGE, 73}, {KEY_NPAGE, 81}, {KEY_IC, 82},    {KEY_DC, 83},
    {KEY_A1, 71},   {KEY_C1, 79},    {KEY_A3, 73},    {KEY_C3, 81},    {KEY_F(1), 59},
    {KEY_F(2), 60}, {KEY_F(3), 61},  {KEY_F(4), 62},  {KEY_F(5), 63},  {KEY_F(6), 64},
    {KEY_F(7), 65}, {KEY_F(8), 66},  {KEY_F(9), 67},  {KEY_F(10), 68},
};

// Sequences terminals send for the special keys whatever their terminfo
// entry says: cursor keys in both modes, the editing keys of the VT220 and
// the Linux console, F1-F10 in their common forms.
struct key_sequence {
    const char* bytes;
    int curses_key;
};
const key_sequence extra_sequences[] = {
    {"\x1b[A", KEY_UP},       {"\x1b[B", KEY_DOWN},     {"\x1b[C", KEY_RIGHT},   {"\x1b[D", KEY_LEFT},
    {"\x1bOA", KEY_UP},       {"\x1bOB", KEY_DOWN},     {"\x1bOC", KEY_RIGHT},   {"\x1bOD", KEY_LEFT},
    {"\x1b[H", KEY_HOME},     {"\x1b[F", KEY_END},      {"\x1bOH", KEY_HOME},    {"\x1bOF", KEY_END},
    {"\x1b[1~", KEY_HOME},    {"\x1b[4~", KEY_END},     {"\x1b[7~", KEY_HOME},   {"\x1b[8~", KEY_END},
    {"\x1b[2~", KEY_IC},      {"\x1b[3~", KEY_DC},      {"\x1b[5~", KEY_PPAGE},  {"\x1b[6~", KEY_NPAGE},
    {"\x1bOP", KEY_F(1)},     {"\x1bOQ", KEY_F(2)},     {"\x1bOR", KEY_F(3)},    {"\x1bOS", KEY_F(4)},
    {"\x1b[11~", KEY_F(1)},   {"\x1b[12~", KEY_F(2)},   {"\x1b[13~", KEY_F(3)},  {"\x1b[14~", KEY_F(4)},
    {"\x1b[[A", KEY_F(1)},    {"\x1b[[B", KEY_F(2)},    {"\x1b[[C", KEY_F(3)},   {"\x1b[[D", KEY_F(4)},
    {"\x1b[[E", KEY_F(5)},    {"\x1b[15~", KEY_F(5)},   {"\x1b[17~", KEY_F(6)},  {"\x1b[18~", KEY_F(7)},
    {"\x1b[19~", KEY_F(8)},   {"\x1b[20~", KEY_F(9)},   {"\x1b[21~", KEY_F(10)},
};

// Shown on a terminal without UTF-8: the nearest ASCII.
char ascii_stand_in(unsigned char c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<char>(c);
    if (c == 0 || c == 0xFF) return ' ';
    if ((c >= 0xB0 && c <= 0xB2) || (c >= 0xDB && c <= 0xDF) || c == 0xFE) return '#';
    if (c == 0xB3 || c == 0xBA) return '|';
    if (c == 0xC4 || c == 0xCD) return '-';
    if (c >= 0xB4 && c <= 0xDA) return '+';
    return '?';
}

bool locale_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// UTF-8 unless the environment names another character set: an unset locale
// on today's terminals is nearly always UTF-8 in practice.
bool choose_locale() {
    std::setlocale(LC_CTYPE, "");
    if (locale_is_utf8()) return true;
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value && std::strcmp(value, "C") != 0 && std::strcmp(value, "POSIX") != 0)
            return false;
    }
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name) && locale_is_utf8()) return true;
    return false;
}

short pair_of(int fg, int bg) {
    fg &= 15;
    bg &= 7;
    if (console.colour_mode == 16) return static_cast<short>(bg * 16 + fg + 1);
    // Pair 0 is the terminal's own grey on black.
    return static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
}

void set_up_colours() {
    console.colour_mode = 0;
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
        console.colour_mode = 16;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg)
                init_pair(pair_of(fg, bg), static_cast<short>(pc_to_curses[fg & 7] + (fg >= 8 ? 8 : 0)),
                          pc_to_curses[bg]);
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
        console.colour_mode = 8;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg) {
                short pair = pair_of(fg, bg);
                if (pair != 0) init_pair(pair, pc_to_curses[fg], pc_to_curses[bg]);
            }
    }
}

// A descriptor for writing to the terminal on `fd` that never blocks. A new
// open of the terminal gets a description of its own, so the inherited one
// (shared with the shell or the BBS) keeps its flags.
int open_output(int fd) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    int own = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0) return own;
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

bool start_display(int in_fd, int out_fd) {
    console.wide = choose_locale();
    int in_copy = dup(in_fd);
    int draw_fd = memfd_create("quillane-console", MFD_CLOEXEC);
    int output = open_output(out_fd);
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
    const char* type = std::getenv("TERM");
    if (!type || !*type) type = "ansi";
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
    set_escdelay(25);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    for (const key_sequence& k : extra_sequences)
        if (key_defined(k.bytes) == 0) define_key(k.bytes, k.curses_key);
    nodelay(stdscr, TRUE);
    set_up_colours();
    curs_set(1);
    console.input_fd = in_copy;
    console.shown_valid = false;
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
        if (start_display(fd, fd)) {
            console.tty_fd = fd;
            console.kind = console_kind::terminal;
        } else {
            close(fd);
        }
        return;
    }
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) &&
        start_display(STDIN_FILENO, STDOUT_FILENO))
        console.kind = console_kind::terminal;
}

void push_key(std::string key) {
    console.keys.push_back(std::move(key));
    events.progress = true;
}

void take_special(int code) {
    if (code == KEY_RESIZE) {
        fit_to_terminal();
        console.shown_valid = false;
        clearok(stdscr, TRUE);
        screen.dirty = true;
        return;
    }
    if (code == KEY_BACKSPACE) return push_key("\b");
    if (code == KEY_ENTER) return push_key("\r");
    for (const special_key& k : special_keys)
        if (k.curses_key == code) return push_key(std::string(1, '\0') + static_cast<char>(k.scan_code));
}

void take_character(wint_t c) {
    if (c == 0) return push_key(std::string(1, '\0') + '\3');   // Ctrl-@, as the PC gives it
    if (c == 127) return push_key("\b");                         // the Backspace key of most terminals
    if (c < 0x80) return push_key(std::string(1, static_cast<char>(c)));
    int b = console.wide ? unicode_to_cp437(static_cast<char32_t>(c)) : static_cast<int>(c & 0xFF);
    if (b >= 0) push_key(std::string(1, static_cast<char>(b)));
}

}  // namespace

int console_input_fd() {
    return console.kind == console_kind::terminal ? console.input_fd : -1;
}

void console_pump() {
    if (console.kind != console_kind::terminal) return;
    for (int i = 0; i < 256; ++i) {
        wint_t c = 0;
        int got = wget_wch(stdscr, &c);
        if (got == ERR) break;
        if (got == KEY_CODE_YES) take_special(static_cast<int>(c));
        else take_character(c);
    }
    send_drawn();   // a resize has ncurses draw on its own
}

int console_output_fd() {
    return console.kind == console_kind::terminal && !console.unsent.empty() ? console.output_fd : -1;
}

bool console_has_buffered_keys() { return !console.keys.empty(); }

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

namespace {

// The screen buffer into ncurses' picture of the terminal: the cells that
// changed since they were last drawn, and the cursor.
void draw_screen(const local_screen& shown_screen) {
    int rows = LINES < 25 ? LINES : 25;
    int columns = COLS < 80 ? COLS : 80;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const screen_cell& cell = shown_screen.cells[r][c];
            screen_cell& was = console.shown[r][c];
            if (console.shown_valid && was.ch == cell.ch && was.fg == cell.fg && was.bg == cell.bg)
                continue;
            was = cell;
            attr_t attrs = A_NORMAL;
            short pair = 0;
            if (console.colour_mode == 0) {
                if (cell.fg >= 8) attrs |= A_BOLD;
                if (cell.bg != 0) attrs |= A_REVERSE;
            } else {
                pair = pair_of(cell.fg, cell.bg);
                if (console.colour_mode == 8 && cell.fg >= 8) attrs |= A_BOLD;
            }
            wchar_t text[2] = {console.wide ? static_cast<wchar_t>(cp437_to_unicode[cell.ch])
                                            : static_cast<wchar_t>(ascii_stand_in(cell.ch)),
                               0};
            cchar_t shown{};
            setcchar(&shown, text, attrs, pair, nullptr);
            mvwadd_wch(stdscr, r, c, &shown);
        }
    }
    console.shown_valid = true;
    int row = shown_screen.row - 1, column = shown_screen.column - 1;
    if (row >= LINES) row = LINES - 1;
    if (column >= COLS) column = COLS - 1;
    wmove(stdscr, row < 0 ? 0 : row, column < 0 ? 0 : column);
    console.shown_row = shown_screen.row;
    console.shown_column = shown_screen.column;
    wnoutrefresh(stdscr);
}

}  // namespace

void display_refresh() {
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
    if (!screen.dirty && console.shown_valid && console.shown_row == screen.row &&
        console.shown_column == screen.column)
        return;
    draw_screen(screen);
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
    if (console.kind != console_kind::terminal) return "";
    if (console.keys.empty()) console_pump();
    if (console.keys.empty()) return "";
    std::string key = console.keys.front();
    console.keys.pop_front();
    events.progress = true;
    return key;
}
