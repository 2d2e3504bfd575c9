// The screen buffer: 80 columns, a text area of 24 rows that scrolls, and a
// status row the text never reaches.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"
#include "platform/script.h"
#include "tests/support/shown.h"

namespace {
}  // namespace

TEST(screen_buffer, writing_wraps_after_column_80_and_cr_starts_the_next_row) {
    screen_reset();
    // The wrap happens as soon as column 80 is filled, not when the next character arrives: 80 a's
    // fill row 1, "b" lands at row 2, column 1, and the cursor ends at column 2.
    screen_put(std::string(80, 'a') + "b");
    EXPECT_EQ(row_text(1), std::string(80, 'a'));
    EXPECT_EQ(row_text(2), "b");
    EXPECT_EQ(screen_row(), 2);
    EXPECT_EQ(screen_column(), 2);
    // "cd" continues at columns 2 and 3 of row 2; the CR then moves down and back to column 1, so
    // no separate line feed is needed.
    screen_put("cd\rxy");
    EXPECT_EQ(row_text(2), "bcd");
    EXPECT_EQ(row_text(3), "xy");
    EXPECT_EQ(screen_column(), 3);
    screen_reset();
    screen_put(std::string(80, 'z'));  // exactly one row: the cursor is already on the next
    EXPECT_EQ(screen_row(), 2);
    EXPECT_EQ(screen_column(), 1);
}

TEST(screen_buffer, control_bytes_other_than_cr_are_drawn) {
    screen_reset();
    screen_put(std::string("\t\a\n\x1b", 4));
    EXPECT_EQ(screen_text(1).substr(0, 4), std::string("\t\a\n\x1b", 4));
    EXPECT_EQ(screen_column(), 5);
}

TEST(screen_buffer, scrolling_moves_the_text_area_and_keeps_the_status_row) {
    screen_reset();
    screen_locate(25, 1);
    screen_put("status");
    screen_locate(1, 1);
    for (int i = 1; i <= 24; ++i) screen_put("line " + std::to_string(i) + "\r");
    // The 24th CR scrolled once: line 1 is gone, the cursor sits on row 24.
    EXPECT_EQ(row_text(1), "line 2");
    EXPECT_EQ(row_text(23), "line 24");
    EXPECT_EQ(row_text(24), "");
    EXPECT_EQ(row_text(25), "status");
    EXPECT_EQ(screen_row(), 24);
    // Set before the wrap so that the row scrolled in can be told apart from cells blanked in the
    // earlier colour.
    screen_colour(15, 1);
    screen_put(std::string(80, '-') + "x");  // wrapping off row 24 also scrolls
    EXPECT_EQ(row_text(22), "line 24");
    EXPECT_EQ(row_text(23), std::string(80, '-'));
    EXPECT_EQ(row_text(24), "x");
    // Cell indexes start at 0, so this is row 24, column 2, just right of the "x": nothing was
    // written there, and its background comes from the scroll alone.
    EXPECT_EQ(screen.cells[23][1].bg, 1);  // the new row is blank in the current colour
    EXPECT_EQ(row_text(25), "status");
}

TEST(screen_buffer, the_cursor_never_leaves_the_status_row) {
    screen_reset();
    screen_locate(25, 78);
    screen_put("abcd");
    // "a", "b" and "c" fill columns 78 to 80; the cursor then stays at 80, so "d" overwrites "c".
    EXPECT_EQ(screen_text(25).substr(77), "abd");
    EXPECT_EQ(screen_row(), 25);
    EXPECT_EQ(screen_column(), 80);
    screen_put("\rZ");
    EXPECT_EQ(screen_text(25).substr(0, 1), "Z");
    EXPECT_EQ(screen_row(), 25);
    EXPECT_EQ(row_text(24), "");  // nothing scrolled
}

TEST(screen_buffer, clear_blanks_the_text_area_in_the_current_background) {
    screen_reset();
    screen_put("text");
    screen_locate(25, 1);
    screen_put("status");
    screen_colour(14, 4);
    screen_locate(10, 10);
    screen_clear();
    for (int r = 1; r <= 24; ++r) {
        ASSERT_EQ(row_text(r), "");
        ASSERT_EQ(screen.cells[r - 1][79].bg, 4);
    }
    EXPECT_EQ(row_text(25), "status");
    // The status row keeps the background it had before the colour changed to 14 on 4.
    EXPECT_EQ(screen.cells[24][0].bg, 0);
    EXPECT_EQ(screen_row(), 1);
    EXPECT_EQ(screen_column(), 1);
}

TEST(screen_buffer, cells_take_the_colour_of_the_moment) {
    screen_reset();
    // An argument of -1 leaves that half of the colour as it was, so the background is still 0
    // from the reset.
    screen_colour(12, -1);
    screen_put("a");
    screen_colour(-1, 3);
    screen_put("b");
    screen_colour(7, 0);
    screen_put("\xdb");
    EXPECT_EQ(screen.cells[0][0].fg, 12);
    EXPECT_EQ(screen.cells[0][0].bg, 0);
    EXPECT_EQ(screen.cells[0][1].fg, 12);
    EXPECT_EQ(screen.cells[0][1].bg, 3);
    // The byte 0xdb must be stored as 219, not as a negative char value.
    EXPECT_EQ(screen.cells[0][2].ch, 219);
    EXPECT_EQ(screen.cells[0][2].fg, 7);
}

TEST(screen_buffer, locate_clamps_and_changes_mark_the_screen_dirty) {
    // Row and column are clamped independently: {-5, 40} becomes row 1 with column 40 untouched.
    struct { int row, column, want_row, want_column; } cases[] = {
        {0, 0, 1, 1}, {26, 81, 25, 80}, {-5, 40, 1, 40}, {12, 200, 12, 80}, {25, 1, 25, 1},
    };
    for (auto& c : cases) {
        screen_locate(c.row, c.column);
        EXPECT_EQ(screen_row(), c.want_row);
        EXPECT_EQ(screen_column(), c.want_column);
    }
    // The unary plus turns each lambda into a plain function pointer, giving the list a single
    // element type.
    for (auto change : {+[] { screen_put("x"); }, +[] { screen_clear(); }, +[] { screen_locate(3, 3); }}) {
        // Cleared before each change, so one call cannot pass on the flag left by the previous
        // one.
        screen.dirty = false;
        change();
        EXPECT_TRUE(screen.dirty);
    }
}
