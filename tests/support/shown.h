// What the tests read back of what was shown: the local screen's rows and
// colours, the whole screen against a golden file, and texts counted or
// seen without their colour codes.
#pragma once

#include <string>
#include <vector>

#include "platform/screen.h"

// Row text without its trailing blanks.
std::string row_text(int row);

// Columns `from` to `to` of a row, blanks kept.
std::string row_text(int row, int from, int to);

inline int colour_at(int row, int column) { return screen.cells[row - 1][column - 1].fg; }

// One expected screen row, and one cell of it with its colour (column 0:
// the colour is not looked at).
struct screen_row_case {
    int row;
    std::string text;
    int column, colour;
};
void expect_screen_rows(const std::vector<screen_row_case>& rows);

// The first row (from `from`) whose text holds `needle`; 0 when none does.
int row_holding(const std::string& needle, int from = 1);

// The 25 rows of the local screen, 80 characters each, one line each.
std::string screen_dump();

// The local screen as a golden file holds it: the 25 rows of text, in UTF-8
// so that a diff shows the code page's glyphs, without trailing blanks; then
// each cell's foreground and background as a hex digit, a row a line (the
// foreground of a blank is not seen, and is written ".").
std::string screen_as_golden();

// The whole 80x25 screen equals tests/screens/<name>.txt. A deliberate change
// of layout: run with QUILLANE_WRITE_SCREENS=1, which writes the files
// anew, and look at their diff.
void expect_screen(const std::string& name);

// How often `what` occurs in `text`, overlaps counted.
int count_of(const std::string& text, const std::string& what);

// A colour-coded text without its codes (a backquote and the character after it).
std::string visible_text(const std::string& text);
