// What the tests read back of what was shown: the local screen's rows and
// colours, the whole screen against a golden file, and texts counted or
// seen without their colour codes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/screen.h"

// Row text without its trailing blanks.
inline std::string row_text(int row) {
    std::string text = screen_text(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Columns `from` to `to` of a row, blanks kept.
inline std::string row_text(int row, int from, int to) {
    return screen_text(row).substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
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

// The 25 rows of the local screen, 80 characters each, one line each.
inline std::string screen_dump() {
    std::string out;
    for (int r = 1; r <= 25; ++r) out += screen_text(r) + "\n";
    return out;
}

// The local screen as a golden file holds it: the 25 rows of text, in UTF-8
// so that a diff shows the code page's glyphs, without trailing blanks; then
// each cell's foreground and background as a hex digit, a row a line (the
// foreground of a blank is not seen, and is written ".").
inline std::string screen_as_golden() {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int r = 1; r <= 25; ++r) out += cp437_to_utf8(row_text(r)) + "\n";
    for (const char* layer : {"foreground", "background"}) {
        out += std::string("-- ") + layer + "\n";
        for (const auto& row : screen.cells) {
            for (const screen_cell& cell : row) {
                if (layer[0] == 'f') out += cell.ch == ' ' ? '.' : hex[cell.fg & 15];
                else out += hex[cell.bg & 15];
            }
            out += "\n";
        }
    }
    return out;
}

// The whole 80x25 screen equals tests/screens/<name>.txt. A deliberate change
// of layout: run with QUILLANE_WRITE_SCREENS=1, which writes the files
// anew, and look at their diff.
inline void expect_screen(const std::string& name) {
    // This header is tests/support/shown.h, found by the build through its full path.
    const std::string path =
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "screens" / (name + ".txt")).string();
    const std::string shown = screen_as_golden();
    if (const char* write = std::getenv("QUILLANE_WRITE_SCREENS"); write && std::string(write) == "1") {
        std::ofstream(path, std::ios::binary) << shown;
        std::fprintf(stderr, "wrote %s\n", path.c_str());
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "no golden screen " << path << " (QUILLANE_WRITE_SCREENS=1 writes it)";
        return;
    }
    std::stringstream golden;
    golden << file.rdbuf();
    if (shown == golden.str()) return;
    // The lines that differ, each named by its row and layer, a few at most.
    auto lines_of = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    const std::vector<std::string> want = lines_of(golden.str()), got = lines_of(shown);
    std::ostringstream report;
    int differing = 0;
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        const std::string w = i < want.size() ? want[i] : "(none)", g = i < got.size() ? got[i] : "(none)";
        if (w == g) continue;
        if (++differing > 6) continue;
        const char* layer = i < 25 ? "text" : i < 51 ? "foreground" : "background";
        const std::size_t row = i < 25 ? i + 1 : i < 51 ? i - 25 : i - 51;
        report << "  " << layer << " row " << row << "\n    golden: " << w << "\n    shown:  " << g << "\n";
    }
    ADD_FAILURE() << "the screen differs from " << path << " in " << differing << " lines\n" << report.str();
}

// How often `what` occurs in `text`, overlaps counted.
inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A colour-coded text without its codes (a backquote and the character after it).
inline std::string visible_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '`') ++i;
        else out += text[i];
    return out;
}
