// The local screen interpreter fed arbitrary caller-bound bytes, in up to
// three calls (a sequence cut between calls is dropped, never carried).
// Nothing may reach the status row, the cursor stays in the text area and
// every colour stays a PC colour.
//
// The input is also read as a recipe for the bytes the add-on itself sends:
// plain characters, CR, the three-parameter colour sequences, positions
// inside the text area, clears and one-digit moves. The screen must then
// hold what a small reference model of the sysop's 80x25 screen draws for
// them, cell by cell with colours, the cursor where the model has it, whether
// the bytes come in one call or one call per piece.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "addon/terminal/screen_emulator.h"
#include "platform/screen.h"
#include "tests/support/fuzz_support.h"

namespace {

bool sgr_state_valid(const sgr_state& s) {
    return (s.intensity == -1 || s.intensity == 0 || s.intensity == 1) && (s.fg == -1 || (s.fg >= 30 && s.fg <= 39)) &&
           (s.bg == -1 || s.bg >= 40);
}

// ANSI colour 0-7 to PC colour, dim and bright.
constexpr int pc_dim[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int pc_bright[8] = {8, 12, 10, 14, 9, 13, 11, 15};

// The reference: 24 text rows that scroll, a cursor, a drawing colour.
struct model {
    screen_cell cells[24][80];
    int row, column, fg, bg;
    int clears = 0;   // a clear costs a whole screen; a few tell all

    screen_cell blank() const {
        return screen_cell{' ', static_cast<unsigned char>(fg), static_cast<unsigned char>(bg)};
    }
    void next_line() {
        column = 1;
        if (row < 24) {
            ++row;
            return;
        }
        for (int r = 0; r < 23; ++r) std::copy(std::begin(cells[r + 1]), std::end(cells[r + 1]), cells[r]);
        for (auto& c : cells[23]) c = blank();
    }
    void put(unsigned char ch) {
        cells[row - 1][column - 1] = screen_cell{ch, static_cast<unsigned char>(fg), static_cast<unsigned char>(bg)};
        if (column < 80) ++column;
        else next_line();
    }
};

model model_of_screen() {
    model m;
    for (int r = 0; r < 24; ++r) std::copy(std::begin(screen.cells[r]), std::end(screen.cells[r]), m.cells[r]);
    m.row = screen.row;
    m.column = screen.column;
    m.fg = screen.fg;
    m.bg = screen.bg;
    return m;
}

// One piece of what the add-on sends, applied to the model.
std::string next_piece(fuzz_recipe& r, model& m) {
    const auto number = [](int n) { return std::to_string(n); };
    switch (r.next() % 16) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
        std::string text;
        for (int length = r.next() % 12 + 1; length > 0; --length) {
            const unsigned char c = r.next();
            const unsigned char ch = (c & 0x80) ? static_cast<unsigned char>(0x80 | c) : static_cast<unsigned char>(32 + c % 95);
            text += static_cast<char>(ch);
            m.put(ch);
        }
        return text;
    }
    case 6: case 7:
        m.next_line();
        return "\r";
    case 8: case 9: {
        const int intensity = r.next() & 1, fg = r.next() % 8, bg = r.next() % 8;
        m.fg = intensity ? pc_bright[fg] : pc_dim[fg];
        m.bg = pc_dim[bg];
        return "\x1b[" + number(intensity) + ";" + number(30 + fg) + ";" + number(40 + bg) + "m";
    }
    case 10: case 11: {
        m.row = r.next() % 24 + 1;
        m.column = r.next() % 80 + 1;
        return "\x1b[" + number(m.row) + ";" + number(m.column) + "H";
    }
    case 15:
        if (++m.clears > 2) return "";
        for (auto& row : m.cells)
            for (auto& c : row) c = m.blank();
        m.row = m.column = 1;
        return "\x1b[2J";
    default: {
        const int n = r.next() % 10;
        const char letter = "ABCD"[r.next() % 4];
        if (letter == 'A') m.row = std::max(1, m.row - n);
        if (letter == 'B') m.row = std::min(24, m.row + n);
        if (letter == 'C') m.column = std::min(80, m.column + n);
        if (letter == 'D' && m.column >= 3) m.column = std::max(1, m.column - n);
        return "\x1b[" + number(n) + letter;
    }
    }
}

void check_against_model(const model& m, const std::string& sent) {
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 80; ++c) {
            const screen_cell &got = screen.cells[r][c], &want = m.cells[r][c];
            FUZZ_CHECK(got.ch == want.ch && got.fg == want.fg && got.bg == want.bg, sent);
        }
    FUZZ_CHECK(screen.row == m.row && screen.column == m.column, sent);
    FUZZ_CHECK(emu.fg == m.fg && emu.bg == m.bg, sent);
}

void check_sent_bytes(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    fuzz_mark_status_row();
    // The model's colour is the one the last colour sequence set, which is
    // also the current local colour; start both from one.
    local_screen_write("\x1b[0;37;40m");
    model m = model_of_screen();
    // A few dozen pieces say as much as thousands, and keep the runs fast.
    fuzz_recipe r{data, std::min<std::size_t>(size, 96)};
    std::vector<std::string> pieces;
    std::string all;
    while (r.more()) {
        pieces.push_back(next_piece(r, m));
        all += pieces.back();
    }
    local_screen_write(all);
    check_against_model(m, all);
    fuzz_check_screen("the add-on's own bytes");

    fuzz_fresh_run();
    fuzz_mark_status_row();
    local_screen_write("\x1b[0;37;40m");
    for (const auto& piece : pieces) local_screen_write(piece);
    check_against_model(m, all);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    fuzz_mark_status_row();
    for (const std::string& part : fuzz_parts(data, size, 3)) {
        local_screen_write(part);
        fuzz_check_screen("local_screen_write");
        FUZZ_CHECK(sgr_state_valid(emu.last), part);
    }
    check_sent_bytes(data, size);
    return 0;
}
