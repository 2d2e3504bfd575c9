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
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <deque>

#include <fcntl.h>
#include <termios.h>
#include <langinfo.h>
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
    FILE* out = nullptr;
    SCREEN* term = nullptr;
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

bool start_display(int in_fd, int out_fd) {
    console.wide = choose_locale();
    int in_copy = dup(in_fd);
    int out_copy = dup(out_fd);
    if (in_copy < 0 || out_copy < 0) {
        if (in_copy >= 0) close(in_copy);
        if (out_copy >= 0) close(out_copy);
        return false;
    }
    console.in = fdopen(in_copy, "r");
    console.out = fdopen(out_copy, "w");
    if (!console.in || !console.out) {
        if (console.in) std::fclose(console.in); else close(in_copy);
        if (console.out) std::fclose(console.out); else close(out_copy);
        console.in = console.out = nullptr;
        return false;
    }
    const char* type = std::getenv("TERM");
    if (!type || !*type) type = "ansi";
    console.term = newterm(type, console.out, console.in);
    if (!console.term) {
        std::fclose(console.in);
        std::fclose(console.out);
        console.in = console.out = nullptr;
        return false;
    }
    set_term(console.term);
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
        delscreen(console.term);
        console.term = nullptr;
        std::fclose(console.in);
        std::fclose(console.out);
        console.in = console.out = nullptr;
        console.input_fd = -1;
        if (console.tty_fd >= 0) close(console.tty_fd);
        console.tty_fd = -1;
    }
    console.kind = console_kind::none;
    console.keys.clear();
}

void display_refresh() {
    if (console.kind == console_kind::undecided) {
        if (!port.decided) return;   // the caller's terminal might be ours
        decide();
    }
    if (console.kind != console_kind::terminal) return;
    int rows = LINES < 25 ? LINES : 25;
    int columns = COLS < 80 ? COLS : 80;
    if (!screen.dirty && console.shown_valid && console.shown_row == screen.row &&
        console.shown_column == screen.column)
        return;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const screen_cell& cell = screen.cells[r][c];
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
    int row = screen.row - 1, column = screen.column - 1;
    if (row >= LINES) row = LINES - 1;
    if (column >= COLS) column = COLS - 1;
    wmove(stdscr, row < 0 ? 0 : row, column < 0 ? 0 : column);
    wnoutrefresh(stdscr);
    doupdate();
    console.shown_row = screen.row;
    console.shown_column = screen.column;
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
