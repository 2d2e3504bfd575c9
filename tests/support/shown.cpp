/*
 * Reads the in-memory screen back as text and colours and compares it with what a test expects.
 * Single rows go through row_text, while expect_screen turns the whole screen into one string with
 * screen_as_golden and compares that byte for byte with a file. Rows and columns count from 1 in
 * the arguments and from 0 in screen.cells. The checks are non-fatal, so a test goes on after a
 * mismatch and reports further ones.
 */
#include "tests/support/shown.h"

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

std::string row_text(int row) {
    std::string text = screen_text(row);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string row_text(int row, int from, int to) {
    // Both ends are included: columns 5 to 8 become substr(4, 4).
    return screen_text(row).substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

void expect_screen_rows(const std::vector<screen_row_case>& rows) {
    for (const screen_row_case& r : rows) {
        EXPECT_EQ(row_text(r.row), r.text) << "row " << r.row;
        if (r.column > 0) {
            EXPECT_EQ(colour_at(r.row, r.column), r.colour) << "row " << r.row << " column " << r.column;
        }
    }
}

int row_holding(const std::string& needle, int from) {
    for (int row = from; row <= 25; ++row)
        if (screen_text(row).find(needle) != std::string::npos) return row;
    // Rows start at 1, so 0 cannot be mistaken for a found row.
    return 0;
}

std::string screen_dump() {
    std::string out;
    for (int r = 1; r <= 25; ++r) out += screen_text(r) + "\n";
    return out;
}

std::string screen_as_golden() {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int r = 1; r <= 25; ++r) out += cp437_to_utf8(row_text(r)) + "\n";
    for (const char* layer : {"foreground", "background"}) {
        out += std::string("-- ") + layer + "\n";
        for (const auto& row : screen.cells) {
            for (const screen_cell& cell : row) {
                // The mask keeps a colour to one hex digit, so a line stays one character per cell
                // and a column in the file is a column on the screen.
                if (layer[0] == 'f') out += cell.ch == ' ' ? '.' : hex[cell.fg & 15];
                else out += hex[cell.bg & 15];
            }
            out += "\n";
        }
    }
    return out;
}

void expect_screen(const std::string& name) {
    // This file is tests/support/shown.cpp, compiled through its full path.
    const std::string path =
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "screens" / (name + ".txt")).string();
    const std::string shown = screen_as_golden();
    if (const char* write = std::getenv("QUILLANE_WRITE_SCREENS"); write && std::string(write) == "1") {
        // The comparison below still runs after writing, so a file that could not be written shows
        // up as a failure.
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
        // Differences after the sixth are still counted for the message, but not listed.
        if (++differing > 6) continue;
        // The golden text has 25 rows, a heading at index 25, 25 foreground rows, a heading at
        // index 51 and 25 background rows. Index 26 is thus foreground row 1 and index 52
        // background row 1; a differing heading is reported as row 0.
        const char* layer = i < 25 ? "text" : i < 51 ? "foreground" : "background";
        const std::size_t row = i < 25 ? i + 1 : i < 51 ? i - 25 : i - 51;
        report << "  " << layer << " row " << row << "\n    golden: " << w << "\n    shown:  " << g << "\n";
    }
    ADD_FAILURE() << "the screen differs from " << path << " in " << differing << " lines\n" << report.str();
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character on, not past the match: "aa" is found twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string visible_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '`') ++i;
        else out += text[i];
    return out;
}

