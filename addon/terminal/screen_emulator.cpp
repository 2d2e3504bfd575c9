// The local screen interpreter: draws what the caller is sent on the sysop's
// 80x25 screen. It understands the small ANSI subset the add-on and its texts
// use: ESC[J clear, ESC[..m colour, ESC[r;cH position, ESC[nA/B/C/D moves.
//
// A sequence is collected as ESC plus every byte after it up to a letter
// (the letter is the command and is not collected). Numbers are read from
// fixed slices of that text, counted from 1 with ESC at position 1:
//   position: row from positions 3-4, column from the two characters after
//             the first ";" at position 4 or later;
//   moves:    the single character after the first "[";
//   colour:   positions 3-4, then two characters after each of the first two ";".
// Cursor commands end with one clamp into the text area (rows 1-24, columns
// 1-80), so nothing a text sends reaches the status row.
#include "addon/terminal/screen_emulator.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>

#include "addon/terminal/output.h"
#include "platform/screen.h"

emulator_state emu;

namespace {

constexpr char esc = 27;
constexpr int text_rows = 24;
constexpr int text_columns = 80;
constexpr int tab_width = 8;

enum class command { none, clear, colour, position, up, down, right, left };

struct command_letter {
    char letter;
    command what;
};

// Final letters that do something; every other letter drops the sequence.
constexpr command_letter command_letters[] = {
    {'J', command::clear},    {'m', command::colour},   {'H', command::position},
    {'h', command::position}, {'F', command::position}, {'f', command::position},
    {'A', command::up},       {'B', command::down},     {'C', command::right},
    {'D', command::left},
};

command command_of(char letter) {
    for (const auto& entry : command_letters)
        if (entry.letter == letter) return entry.what;
    return command::none;
}

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Value of the leading decimal digits of `length` characters from 0-based
// `from`; no digits (or a slice past the end) give 0. Slices are at most two
// characters, so the value cannot overflow.
int value_at(std::string_view text, std::size_t from, std::size_t length) {
    int value = 0;
    for (std::size_t i = from; i < text.size() && i < from + length; ++i) {
        if (text[i] < '0' || text[i] > '9') break;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Two characters after the `nth` (1 or 2) ";" of the text; -1 when absent.
int value_after_semicolon(std::string_view text, int nth) {
    std::size_t at = std::string_view::npos;
    for (std::size_t from = 0; nth > 0; --nth, from = at + 1) {
        at = text.find(';', from);
        if (at == std::string_view::npos) return -1;
    }
    return value_at(text, at + 1, 2);
}

void move_cursor_within_text_area(int row, int column) {
    screen_locate(std::clamp(row, 1, text_rows), std::clamp(column, 1, text_columns));
    assert(screen_row() >= 1 && screen_row() <= text_rows);
}

int move_count(std::string_view seq) {
    std::size_t bracket = seq.find('[');
    return bracket == std::string_view::npos ? 0 : value_at(seq, bracket + 1, 1);
}

// PC colour of an ANSI foreground/background code; bright is the dim colour
// plus 8.
int foreground_of(int intensity, int code) {
    if (code < 30 || code > 37) return 0;
    if (intensity == 0) return pc_ansi_hue[code - 30];
    if (intensity == 1) return 8 + pc_ansi_hue[code - 30];
    return 0;
}

int background_of(int code) { return (code >= 40 && code <= 47) ? pc_ansi_hue[code - 40] : 0; }

void apply_colour(std::string_view seq) {
    int params[3] = {value_at(seq, 2, 2), value_after_semicolon(seq, 1), value_after_semicolon(seq, 2)};
    sgr_state now;
    for (int p : params) {
        if (p < 0) continue;
        if (p == 0 || p == 1) now.intensity = p;
        else if (p >= 30 && p <= 39) now.fg = p;
        else if (p >= 40) now.bg = p;
    }
    if (now.intensity >= 0 && now.fg < 0 && now.bg < 0) {
        now.fg = emu.last.fg;
        now.bg = emu.last.bg;
    }
    if (now.intensity < 0) now.intensity = emu.last.intensity;
    if (now.fg >= 0) emu.fg = foreground_of(now.intensity, now.fg);
    if (now.bg >= 0) emu.bg = background_of(now.bg);
    // Only the half named is set: the screen keeps the other half of its colour.
    if (now.fg >= 0 || now.bg >= 0) screen_colour(now.fg >= 0 ? emu.fg : -1, now.bg >= 0 ? emu.bg : -1);
    emu.last = now;
}

void interpret(std::string_view seq, char letter) {
    const int row = screen_row(), column = screen_column();
    switch (command_of(letter)) {
    case command::none:
        return;
    case command::clear:
        screen_clear();
        return;
    case command::colour:
        apply_colour(seq);
        return;
    case command::position: {
        const int new_row = value_at(seq, 2, 2);
        const std::size_t semicolon = seq.size() > 3 ? seq.find(';', 3) : std::string_view::npos;
        const int new_column = semicolon == std::string_view::npos ? 0 : value_at(seq, semicolon + 1, 2);
        move_cursor_within_text_area(new_row, new_column);
        return;
    }
    case command::up:
        move_cursor_within_text_area(row - move_count(seq), column);
        return;
    case command::down:
        move_cursor_within_text_area(row + move_count(seq), column);
        return;
    case command::right:
        move_cursor_within_text_area(row, column + move_count(seq));
        return;
    case command::left:
        if (column >= 3) move_cursor_within_text_area(row, column - move_count(seq));
        return;
    }
}

// A plain byte outside a sequence. TAB moves to the next tab stop and BEL
// shows nothing, as on the caller's terminal; every other byte (CP437
// graphics included) is drawn by screen_put.
void put_plain(std::string& pending, char c) {
    if (c == '\t' || c == 7) {
        if (!pending.empty()) screen_put(pending);
        pending.clear();
        if (c == '\t') {
            const int column = screen_column();
            screen_locate(screen_row(), std::clamp(((column - 1) / tab_width + 1) * tab_width + 1, 1, text_columns));
        }
        return;
    }
    pending += c;
}

}  // namespace

void local_screen_write(const std::string& text) {
    bool in_sequence = false;
    std::string seq;
    std::string pending;   // plain bytes not yet put on the screen
    auto flush = [&] {
        if (!pending.empty()) screen_put(pending);
        pending.clear();
    };
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 10) continue;
        if (byte == 8) {
            flush();
            if (screen_column() > 1) screen_locate(screen_row(), screen_column() - 1);
            continue;
        }
        if (byte == esc) {
            flush();
            in_sequence = true;
            seq.assign(1, c);
            continue;
        }
        if (in_sequence) {
            if (is_letter(byte)) {
                interpret(seq, c);
                in_sequence = false;
                seq.clear();
            } else {
                seq += c;
            }
            continue;
        }
        put_plain(pending, c);
    }
    flush();
}
