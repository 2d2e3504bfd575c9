// A fresh host directory per test (a temp_dir: its path ends with "/", as a
// sysop types it), and screen reading helpers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/host_writer.h"
#include "tests/support/temp_dir.h"
#include "platform/screen.h"
#include "platform/script.h"

// Row text without its trailing blanks.
inline std::string row_text(int row) {
    std::string text = screen_text(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

inline int colour_at(int row, int column) { return screen.cells[row - 1][column - 1].fg; }

// One expected screen row, and one cell of it with its colour (column 0:
// the colour is not looked at).
struct screen_row_case {
    int row;
    std::string text;
    int column, colour;
};
inline void expect_screen_rows(const std::vector<screen_row_case>& rows) {
    for (const screen_row_case& r : rows) {
        EXPECT_EQ(row_text(r.row), r.text) << "row " << r.row;
        if (r.column > 0) {
            EXPECT_EQ(colour_at(r.row, r.column), r.colour) << "row " << r.row << " column " << r.column;
        }
    }
}

// The first row (from `from`) whose text holds `needle`; 0 when none does.
inline int row_holding(const std::string& needle, int from = 1) {
    for (int row = from; row <= 25; ++row)
        if (screen_text(row).find(needle) != std::string::npos) return row;
    return 0;
}

// Keys of a typed line followed by Enter.
inline void type_line(const std::string& text) {
    for (char c : text) script_key(std::string(1, c));
    script_key("\r");
}

// Should the program under test wait for more keys than a test gave it, the
// end of the process arrives instead of the test hanging.
inline void end_guard() { script_terminate(3600.0); }
