// The ncurses display of an 80x25 cell screen and the terminal's keys as PC
// keys, shared by the local console and the sysop's viewer.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include "platform/posix_display.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>
#include <unistd.h>

#include "platform/charset.h"

namespace {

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

short pair_of(const curses_display& d, int fg, int bg) {
    fg &= 15;
    bg &= 7;
    if (d.colour_mode == 16) return static_cast<short>(bg * 16 + fg + 1);
    // Pair 0 is the terminal's own grey on black.
    return static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
}

void set_up_colours(curses_display& d) {
    d.colour_mode = 0;
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
        d.colour_mode = 16;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg)
                init_pair(pair_of(d, fg, bg),
                          static_cast<short>(pc_to_curses[fg & 7] + (fg >= 8 ? 8 : 0)), pc_to_curses[bg]);
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
        d.colour_mode = 8;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg) {
                short pair = pair_of(d, fg, bg);
                if (pair != 0) init_pair(pair, pc_to_curses[fg], pc_to_curses[bg]);
            }
    }
}

void push_key(std::vector<std::string>& keys, std::string key) { keys.push_back(std::move(key)); }

void take_special(std::vector<std::string>& keys, int code) {
    if (code == KEY_BACKSPACE) return push_key(keys, "\b");
    if (code == KEY_ENTER) return push_key(keys, "\r");
    for (const special_key& k : special_keys)
        if (k.curses_key == code)
            return push_key(keys, std::string(1, '\0') + static_cast<char>(k.scan_code));
}

void take_character(const curses_display& d, std::vector<std::string>& keys, wint_t c) {
    if (c == 0) return push_key(keys, std::string(1, '\0') + '\3');   // Ctrl-@, as the PC gives it
    if (c == 127) return push_key(keys, "\b");                         // the Backspace key of most terminals
    if (c < 0x80) return push_key(keys, std::string(1, static_cast<char>(c)));
    int b = d.wide ? unicode_to_cp437(static_cast<char32_t>(c)) : static_cast<int>(c & 0xFF);
    if (b >= 0) push_key(keys, std::string(1, static_cast<char>(b)));
}

bool same_cell(const screen_cell& a, const screen_cell& b) {
    return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg;
}

}  // namespace

bool display_choose_locale() { return choose_locale(); }

void display_set_up(curses_display& d) {
    d.wide = locale_is_utf8();
    set_escdelay(25);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    d.keypad_switch_owed = d.numeric_keypad;
    for (const key_sequence& k : extra_sequences)
        if (key_defined(k.bytes) == 0) define_key(k.bytes, k.curses_key);
    nodelay(stdscr, TRUE);
    set_up_colours(d);
    curs_set(1);
    d.shown_valid = false;
}

display_layout display_layout_for(int lines, int columns) {
    display_layout l;
    if (lines >= 26) {
        l.small = columns < 80;
    } else if (lines == 25 && columns >= 80) {
        l.bottom_line = -1;
    } else {
        // The status row on the bottom line and the notice above it; the
        // text area keeps what room is left, from its top.
        l.small = true;
        l.status_line = lines - 1;
        l.bottom_line = lines >= 2 ? lines - 2 : -1;
        l.text_rows = lines >= 2 ? lines - 2 : 0;
    }
    return l;
}

std::string display_small_notice(int lines, int columns, const std::string& detach_hint) {
    display_layout l = display_layout_for(lines, columns);
    std::string hidden;
    if (l.text_rows < 24)
        hidden = l.text_rows == 23 ? "row 24" : "rows " + std::to_string(l.text_rows + 1) + "-24";
    if (columns < 80) {
        if (!hidden.empty()) hidden += ", ";
        hidden += columns == 79 ? "column 80" : "columns " + std::to_string(columns + 1) + "-80";
    }
    // The hint first: a narrow terminal cuts the end off.
    std::string notice = detach_hint + "  -  terminal " + std::to_string(columns) + "x" + std::to_string(lines) +
                         ", needs 80x26";
    if (!hidden.empty()) notice += ": " + hidden + " not shown";
    return notice;
}

namespace {

void draw_cell(curses_display& d, int line, int c, const screen_cell& cell) {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    if (d.colour_mode == 0) {
        if (cell.fg >= 8) attrs |= A_BOLD;
        if (cell.bg != 0) attrs |= A_REVERSE;
    } else {
        pair = pair_of(d, cell.fg, cell.bg);
        if (d.colour_mode == 8 && cell.fg >= 8) attrs |= A_BOLD;
    }
    wchar_t text[2] = {d.wide ? static_cast<wchar_t>(cp437_to_unicode[cell.ch])
                              : static_cast<wchar_t>(ascii_stand_in(cell.ch)),
                       0};
    cchar_t shown{};
    setcchar(&shown, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, line, c, &shown);
}

}  // namespace

void display_draw(curses_display& d, const screen_cell (&cells)[25][80], int row, int column,
                  const std::string& footer, const std::string& small_notice) {
    display_layout layout;
    if (d.keep_status_row) {
        layout = display_layout_for(LINES, COLS);
    } else {
        layout.text_rows = LINES < 25 ? LINES : 24;
        layout.status_line = LINES < 25 ? -1 : 24;
        layout.bottom_line = LINES > 25 ? 25 : -1;
    }
    int columns = COLS < 80 ? COLS : 80;
    bool redraw_all = !d.shown_valid;
    if (redraw_all && d.keep_status_row) werase(stdscr);
    // Screen row r (0-based) goes to terminal line line_of[r], or nowhere.
    int line_of[25];
    for (int r = 0; r < 25; ++r) line_of[r] = r < layout.text_rows ? r : -1;
    if (layout.status_line >= 0) line_of[24] = layout.status_line;
    for (int r = 0; r < 25; ++r) {
        if (line_of[r] < 0) continue;
        for (int c = 0; c < columns; ++c) {
            const screen_cell& cell = cells[r][c];
            screen_cell& was = d.shown[r][c];
            if (!redraw_all && same_cell(was, cell)) continue;
            was = cell;
            draw_cell(d, line_of[r], c, cell);
        }
    }
    const std::string& bottom = layout.small ? small_notice : footer;
    if (layout.bottom_line >= 0 && (redraw_all || !bottom.empty())) {
        wmove(stdscr, layout.bottom_line, 0);
        wclrtoeol(stdscr);
        waddnstr(stdscr, bottom.c_str(), COLS);
    }
    d.shown_valid = true;
    // A cursor on a row not shown stays at the foot of what is.
    int r = row - 1, c = column - 1;
    if (r >= 0 && r < 25 && line_of[r] >= 0) r = line_of[r];
    else if (layout.text_rows > 0) r = layout.text_rows - 1;
    if (r >= LINES) r = LINES - 1;
    if (c >= COLS) c = COLS - 1;
    wmove(stdscr, r < 0 ? 0 : r, c < 0 ? 0 : c);
    wnoutrefresh(stdscr);
    if (d.keypad_switch_owed) {
        // ncurses switches the keypad to its application mode (keypad_xmit)
        // once, by the first update: it is switched straight back after it.
        doupdate();
        const char* numeric = tigetstr("rmkx");
        if (numeric && numeric != reinterpret_cast<const char*>(-1)) {
            // putp writes through standard output's buffer.
            putp(numeric);
            std::fflush(stdout);
        }
        d.keypad_switch_owed = false;
    }
    d.shown_row = row;
    d.shown_column = column;
}

bool display_read_keys(curses_display& d, std::vector<std::string>& keys, int limit) {
    bool resized = false;
    for (int i = 0; i < limit; ++i) {
        wint_t c = 0;
        int got = wget_wch(stdscr, &c);
        if (got == ERR) break;
        if (got == KEY_CODE_YES && c == KEY_RESIZE) {
            d.shown_valid = false;
            clearok(stdscr, TRUE);
            resized = true;
        } else if (got == KEY_CODE_YES) {
            take_special(keys, static_cast<int>(c));
        } else {
            take_character(d, keys, c);
        }
    }
    return resized;
}

const char* display_terminal_type() {
    const char* type = std::getenv("TERM");
    return type && *type ? type : "ansi";
}

terminal_fault display_terminal_fault() {
    if (!isatty(STDIN_FILENO)) return terminal_fault::input_not_a_terminal;
    if (!isatty(STDOUT_FILENO)) return terminal_fault::output_not_a_terminal;
    switch (display_type_moves_cursor(display_terminal_type(), STDOUT_FILENO)) {
    case 1: return terminal_fault::none;
    case 0: return terminal_fault::no_cursor_moves;
    default: return terminal_fault::type_unknown;
    }
}

// Last in this file: term.h defines every capability's name as a macro.
#include <term.h>

int display_type_moves_cursor(const char* type, int fd) {
    int found = 0;
    TERMINAL* before = cur_term;
    if (setupterm(type, fd, &found) != OK || found != 1) return -1;
    const char* cursor = tigetstr("cup");
    bool moves = cursor && cursor != reinterpret_cast<const char*>(-1) && *cursor;
    del_curterm(set_curterm(before));
    return moves ? 1 : 0;
}
