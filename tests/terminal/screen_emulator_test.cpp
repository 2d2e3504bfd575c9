// The local screen interpreter: byte inputs against the cursor, the colours
// and the rows they leave on the sysop's screen; the cursor-position builder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addon/frame/startup.h"
#include "addon/terminal/output.h"
#include "addon/terminal/screen_emulator.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/script.h"
#include "tests/support/visit.h"

namespace {

void fresh_screen() {
    reset_program_state();
    script_reset();
}



struct colour_case {
    std::vector<std::string> writes;   // one local_screen_write each
    int fg, bg;
};

struct cursor_case {
    int start_row, start_column;
    std::string bytes;
    int row, column;
    std::string first_row;   // row 1's text afterwards, when checked
};

}  // namespace

TEST(local_screen, colour_sequences) {
    const colour_case cases[] = {
        {{"\x1b[0;34;40m"}, 1, 0},
        {{"\x1b[1;33;40m"}, 14, 0},
        {{"\x1b[1;37;41m"}, 15, 4},
        {{"\x1b[0;37;40m"}, 7, 0},
        {{"\x1b[1;30;40m"}, 8, 0},
        // A lone intensity re-applies the last colours.
        {{"\x1b[0;34;40m", "\x1b[1m"}, 9, 0},
        {{"\x1b[1;33;40m", "\x1b[0m"}, 6, 0},
        {{"\x1b[0;34;40m\x1b[1m\x1b[0m"}, 1, 0},
        // A lone background keeps the foreground.
        {{"\x1b[0;34;40m", "\x1b[44m"}, 1, 1},
        // A lone foreground keeps the background and the last intensity.
        {{"\x1b[1;37;41m", "\x1b[32m"}, 10, 4},
        // No intensity ever seen: a foreground code alone gives black.
        {{"\x1b[31m"}, 0, 0},
        {{"\x1b[1;39;40m"}, 0, 0},
        {{"\x1b[0;32;49m"}, 2, 0},
        {{"\x1b[0;34;40m", "\x1b[5m"}, 1, 0},
        // A later parameter of the same kind replaces an earlier one.
        {{"\x1b[0;31;32m"}, 2, 0},
        {{"\x1b[1;31;32m"}, 10, 0},
        {{"\x1b[0;31;40m\x1b[1;44;45m"}, 4, 5},
        // An unfinished sequence is dropped by the next ESC.
        {{"\x1b[1;3\x1b[0;32;40m"}, 2, 0},
        // A backspace inside a sequence is not collected.
        {{"x\x1b[0;3\b2;40m"}, 2, 0},
    };
    for (const auto& c : cases) {
        fresh_screen();
        std::string all;
        for (const auto& w : c.writes) {
            local_screen_write(w);
            all += w;
        }
        EXPECT_EQ(emu.fg, c.fg) << testing::PrintToString(all);
        EXPECT_EQ(emu.bg, c.bg) << testing::PrintToString(all);
        EXPECT_EQ(screen.fg, c.fg) << testing::PrintToString(all);
        EXPECT_EQ(screen.bg, c.bg) << testing::PrintToString(all);
    }
}

TEST(local_screen, a_lone_half_leaves_the_screens_other_half) {
    // The screen's colour was last set by someone else (a report, the status
    // line); a sequence naming one half changes only that half of it.
    struct row {
        std::string bytes;
        int screen_fg, screen_bg, local_fg, local_bg;
    } rows[] = {
        {"\x1b[44m", 3, 1, 0, 1},
        {"\x1b[1;32m", 10, 5, 10, 0},
        {"\x1b[1m", 3, 5, 0, 0},
        {"\x1b[0;32;41m", 2, 4, 2, 4},
    };
    for (const auto& r : rows) {
        fresh_screen();
        screen_colour(3, 5);
        local_screen_write(r.bytes + "x");
        const std::string what = testing::PrintToString(r.bytes);
        EXPECT_EQ(screen.cells[0][0].fg, r.screen_fg) << what;
        EXPECT_EQ(screen.cells[0][0].bg, r.screen_bg) << what;
        EXPECT_EQ(emu.fg, r.local_fg) << what;
        EXPECT_EQ(emu.bg, r.local_bg) << what;
    }
}

TEST(local_screen, colour_command_keeps_the_last_sgr_state) {
    fresh_screen();
    // Nothing to re-apply yet: only the intensity is remembered.
    local_screen_write("\x1b[1m");
    EXPECT_EQ(emu.last.intensity, 1);
    EXPECT_EQ(emu.last.fg, -1);
    EXPECT_EQ(emu.fg, 0);
    EXPECT_EQ(screen.fg, 7);
    local_screen_write("\x1b[1;33;40m");
    EXPECT_EQ(emu.last.intensity, 1);
    EXPECT_EQ(emu.last.fg, 33);
    EXPECT_EQ(emu.last.bg, 40);
    local_screen_write("\x1b[45m");
    EXPECT_EQ(emu.last.intensity, 1);
    EXPECT_EQ(emu.last.fg, -1);
    EXPECT_EQ(emu.last.bg, 45);
    local_screen_write("AB");
    EXPECT_EQ(screen.cells[0][0].fg, 14);
    EXPECT_EQ(screen.cells[0][0].bg, 5);
}

TEST(local_screen, cursor_commands_and_control_bytes) {
    const cursor_case cases[] = {
        {1, 1, "\x1b[12;5H", 12, 5, ""},
        {1, 1, "\x1b[12;5f", 12, 5, ""},
        {1, 1, "\x1b[5;10H", 5, 10, ""},
        {1, 1, "\x1b[12;5h", 12, 5, ""},
        {1, 1, "\x1b[12;5F", 12, 5, ""},
        {9, 9, "\x1b[H", 1, 1, ""},
        {9, 9, "\x1b[7H", 7, 1, ""},
        {3, 4, "\x1b[3C", 3, 7, ""},
        {3, 4, "\x1b[12C", 3, 5, ""},
        {3, 4, "\x1b[C", 3, 4, ""},
        {5, 2, "\x1b[2D", 5, 2, ""},
        {5, 10, "\x1b[2D", 5, 8, ""},
        {5, 3, "\x1b[2D", 5, 1, ""},
        {10, 7, "\x1b[3A", 7, 7, ""},
        {10, 7, "\x1b[4B", 14, 7, ""},
        {10, 7, "\x1b[A", 10, 7, ""},
        {1, 1, "ab\r", 2, 1, "ab"},
        {1, 1, "ab\n", 1, 3, "ab"},
        {1, 1, "\b", 1, 1, ""},
        {1, 1, "abc\b\bX", 1, 3, "aXc"},
        {1, 1, "ab\x1b[K\x1b[s\x1b[ucd", 1, 5, "abcd"},
        {1, 1, "a\x1b[2;3x\x1b[a\x1b[2bz", 1, 3, "az"},
        {1, 1, "a\tb", 1, 10, "a       b"},
        {1, 1, "a\x07z", 1, 3, "az"},
        // Targets outside the text area are brought back into rows 1-24,
        // columns 1-80.
        {9, 9, "\x1b[30;90H", 24, 80, ""},
        {9, 9, "\x1b[25;1H", 24, 1, ""},
        {9, 9, "\x1b[0;0H", 1, 1, ""},
        {2, 7, "\x1b[5A", 1, 7, ""},
        {22, 7, "\x1b[5B", 24, 7, ""},
        {3, 78, "\x1b[9C", 3, 80, ""},
        {3, 5, "\x1b[9D", 3, 1, ""},
    };
    for (const auto& c : cases) {
        fresh_screen();
        screen_locate(c.start_row, c.start_column);
        local_screen_write(c.bytes);
        const std::string what = testing::PrintToString(c.bytes);
        EXPECT_EQ(screen.row, c.row) << what;
        EXPECT_EQ(screen.column, c.column) << what;
        EXPECT_EQ(row_text(1), c.first_row) << what;
    }
}

TEST(local_screen, text_cannot_reach_the_status_row) {
    const std::string sends[] = {"\x1b[25;1HXYZ", "\x1b[24;1H\x1b[5BXYZ", "\x1b[99;1HXYZ"};
    for (const auto& bytes : sends) {
        fresh_screen();
        screen_locate(25, 1);
        screen_put("STATUS");
        screen_locate(1, 1);
        local_screen_write(bytes);
        EXPECT_EQ(row_text(25), "STATUS") << testing::PrintToString(bytes);
        EXPECT_NE(row_text(24).find("XYZ"), std::string::npos) << testing::PrintToString(bytes);
    }
}

TEST(local_screen, clear_blanks_the_text_area_only) {
    for (const char* clear : {"\x1b[2J", "\x1b[J"}) {
        fresh_screen();
        screen_locate(25, 1);
        screen_put("STATUS");
        screen_locate(1, 1);
        local_screen_write("top\r\n\x1b[12;40Hmiddle");
        local_screen_write(clear);
        EXPECT_EQ(row_text(1), "") << clear;
        EXPECT_EQ(row_text(12), "") << clear;
        EXPECT_EQ(row_text(25), "STATUS") << clear;
        EXPECT_EQ(screen.row, 1);
        EXPECT_EQ(screen.column, 1);
    }
}

TEST(local_screen, sequence_split_across_writes_is_dropped_then_shown_literally) {
    fresh_screen();
    local_screen_write("\x1b[0;32;40mab\x1b[1;3");
    local_screen_write("7;40mcd");
    EXPECT_EQ(row_text(1), "ab7;40mcd");
    EXPECT_EQ(emu.fg, 2);
    EXPECT_EQ(screen.cells[0][2].fg, 2);
}

TEST(local_screen, cursor_to_sends_only_text_area_positions) {
    struct row {
        int column, row;
        std::string sent;
        int screen_row, screen_column;
    } rows[] = {
        {1, 1, "\x1b[1;1H", 1, 1},   {80, 24, "\x1b[24;80H", 24, 80}, {5, 12, "\x1b[12;5H", 12, 5},
        {81, 1, "", 3, 3},          {1, 25, "", 3, 3},               {0, 5, "", 3, 3},
        {5, 0, "", 3, 3},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(open_remote_caller());
        screen_locate(3, 3);
        cursor_to(r.column, r.row);
        EXPECT_EQ(script_caller_output(), r.sent) << r.column << "," << r.row;
        EXPECT_EQ(screen.row, r.screen_row) << r.column << "," << r.row;
        EXPECT_EQ(screen.column, r.screen_column) << r.column << "," << r.row;
    }
}

TEST(local_screen, lost_carrier_ends_the_visit_before_any_byte) {
    // The interpreter only draws; the output routine in front of it checks
    // the line before any byte reaches either screen.
    ASSERT_TRUE(open_remote_caller());
    script_hangup();
    EXPECT_THROW(print_coded("abc"), visit_over);
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(script_caller_output(), "");

    // Bytes handed to the interpreter itself are drawn whatever the line.
    ASSERT_TRUE(open_remote_caller());
    script_hangup();
    EXPECT_NO_THROW(local_screen_write("abc"));
    EXPECT_EQ(row_text(1), "abc");

    ASSERT_TRUE(open_remote_caller());
    script_hangup();
    EXPECT_THROW(cursor_to(1, 1), visit_over);
    EXPECT_EQ(script_caller_output(), "");
}
