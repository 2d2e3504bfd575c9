// The local 80x25 text screen as a cell buffer. Rows 1-24 are the text area
// and scroll; row 25 is the status row: it never scrolls and the cursor never
// leaves it once placed there.
#include "platform/screen.h"

#include <algorithm>

// Text goes into one shared buffer at a cursor kept beside it, so each write continues from the
// position and colours that earlier calls left. Filling the last column or meeting a CR moves to
// the next line, which scrolls once the text area is full. Calls that change cells or the cursor
// set the dirty flag; a change of colour alone does not.
local_screen screen;

namespace {

constexpr int rows = 25, columns = 80, text_rows = 24;

screen_cell& cell(int row, int column) { return screen.cells[row - 1][column - 1]; }

screen_cell blank() {
    screen_cell c;
    c.ch = ' ';
    c.fg = static_cast<unsigned char>(screen.fg);
    c.bg = static_cast<unsigned char>(screen.bg);
    return c;
}

void scroll_text_area() {
    // Top row first, so each row is copied up before it is overwritten.
    for (int r = 1; r < text_rows; ++r)
        for (int c = 1; c <= columns; ++c) cell(r, c) = cell(r + 1, c);
    for (int c = 1; c <= columns; ++c) cell(text_rows, c) = blank();
}

void next_line() {
    screen.column = 1;
    // On row 25 a CR only returns to column 1.
    if (screen.row == rows) return;
    if (screen.row >= text_rows) scroll_text_area();
    else ++screen.row;
}

}  // namespace

void screen_reset() {
    screen.fg = 7;
    screen.bg = 0;
    // The colours are set first because blank() reads them.
    for (auto& row : screen.cells)
        for (auto& c : row) c = blank();
    screen.row = 1;
    screen.column = 1;
    screen.dirty = true;
}

void screen_put(const std::string& text) {
    if (text.empty()) return;
    for (char byte : text) {
        if (byte == '\r') {
            next_line();
            continue;
        }
        screen_cell& c = cell(screen.row, screen.column);
        c.ch = static_cast<unsigned char>(byte);
        c.fg = static_cast<unsigned char>(screen.fg);
        c.bg = static_cast<unsigned char>(screen.bg);
        // Column 80 of row 24 scrolls as soon as it is filled; on row 25 the cursor stays at 80
        // and further bytes overwrite that cell.
        if (screen.column < columns) ++screen.column;
        else if (screen.row != rows) next_line();
    }
    screen.dirty = true;
}

void screen_colour(int fg, int bg) {
    // A negative colour keeps the current one; larger values wrap, so background 12 becomes 4.
    if (fg >= 0) screen.fg = fg & 15;
    if (bg >= 0) screen.bg = bg & 7;
}

void screen_locate(int row, int column) {
    screen.row = std::clamp(row, 1, rows);
    screen.column = std::clamp(column, 1, columns);
    screen.dirty = true;
}

int screen_row() { return screen.row; }
int screen_column() { return screen.column; }

void screen_clear() {
    // Row 25 and the current colours survive a clear.
    for (int r = 1; r <= text_rows; ++r)
        for (int c = 1; c <= columns; ++c) cell(r, c) = blank();
    screen.row = 1;
    screen.column = 1;
    screen.dirty = true;
}

std::string screen_text(int row) {
    if (row < 1 || row > rows) return std::string();
    std::string out(columns, ' ');
    for (int c = 1; c <= columns; ++c) out[c - 1] = static_cast<char>(cell(row, c).ch);
    return out;
}
