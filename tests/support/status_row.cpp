/*
 * Describes the status row as fields that cover columns 1 to 80 without a gap, and checks a shown
 * row against them. The check gets its cells through a callback, so the same code serves any
 * display that can give a cell's character and colours; expect_local_status_row supplies the one
 * for the screen in memory.
 */
#include "tests/support/status_row.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/charset.h"
#include "platform/screen.h"

std::vector<status_field> status_row_fields(const std::string& player, const std::string& caller,
                                            const std::string& clock) {
    const std::string bar(1, '\xB3');
    // To be compared, the player's name must be padded to 16 characters, the caller's to 22 and
    // the clock to 9.
    return {
        {1, 5, "\xDB\xB2\xB1\xB0 ", 15},
        {6, 21, player, 1},
        {22, 23, bar + " ", 0},
        {24, 45, caller, 1},
        {46, 48, " " + bar + " ", 0},
        {49, 54, "Mins: ", 1},
        {55, 63, clock, 1},
        {64, 66, " " + bar + " ", 0},
        {67, 76, "^T = Chat ", 4},
        {77, 80, "\xB0\xB1\xB2\xDB", 15},
    };
}

void expect_status_row(const std::vector<status_field>& fields, int columns,
                       const std::function<status_cell(int column)>& cell) {
    for (const status_field& f : fields) {
        SCOPED_TRACE(testing::Message() << "status columns " << f.from << "-" << f.to);
        // With 79 columns the last field is read from 77 to 79: colours are checked, but its text
        // is not. A field that starts past the last column is passed over.
        const int to = std::min(f.to, columns);
        std::string text;
        for (int c = f.from; c <= to; ++c) {
            const status_cell shown = cell(c);
            text += shown.ch;
            EXPECT_EQ(shown.fg, f.fg) << "column " << c;
            EXPECT_EQ(shown.bg, status_row_background) << "column " << c;
        }
        if (!f.text.empty() && to == f.to) {
            EXPECT_EQ(text, cp437_to_utf8(f.text));
        }
    }
}

void expect_local_status_row(const std::vector<status_field>& fields) {
    expect_status_row(fields, 80, [](int column) {
        // Index 24 is row 25.
        const screen_cell& c = screen.cells[24][static_cast<std::size_t>(column - 1)];
        return status_cell{cp437_to_utf8(std::string(1, static_cast<char>(c.ch))), c.fg, c.bg};
    });
}
