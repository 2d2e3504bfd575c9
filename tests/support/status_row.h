// The status row (row 25) field by field, and the one check of a shown
// status row against its fields, for the local screen and the viewer's pane.
#pragma once

#include <functional>
#include <string>
#include <vector>

// A field of the status row: the columns it takes, the text expected there
// (code page 437, as wide as the field; empty: not compared) and its colour
// on the row's background.
struct status_field {
    int from, to;
    std::string text;
    int fg;
};
constexpr int status_row_background = 3;

// The row's ten fields left to right. The player's and the caller's name and
// the clock are given as the row shows them (each as wide as its field, or
// empty: not compared); every other field is fixed.
std::vector<status_field> status_row_fields(const std::string& player, const std::string& caller,
                                            const std::string& clock);

// One cell of a shown status row: its character as UTF-8 and its colours.
struct status_cell {
    std::string ch;
    int fg, bg;
};

// A shown status row against `fields`: `cell(column)` gives its columns 1 to
// `columns`. A field cut off by the last column has its shown cells' colours
// checked, and its text only when it is whole.
void expect_status_row(const std::vector<status_field>& fields, int columns,
                       const std::function<status_cell(int column)>& cell);
// The same for row 25 of the local screen.
void expect_local_status_row(const std::vector<status_field>& fields);
