// Colour-code output: what the caller is sent for coded texts, the colour
// sequences, the code stripper, the input field and the any-key prompt.
#include <gtest/gtest.h>

#include <string>

#include "addon/frame/startup.h"
#include "addon/terminal/output.h"
#include "addon/terminal/screen_emulator.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/script.h"
#include "tests/support/visit.h"

namespace {


std::string sgr(const char* params) { return std::string("\x1b[") + params + "m"; }

// Besides being the colour of code 7, this is what print_coded sends for a code character it
// doesn't know, such as "a", "Z", a space or a second backquote.
const std::string grey = sgr("0;37;40");

}  // namespace

TEST(colour_codes, texts_are_sent_translated) {
    struct row {
        std::string text;
        std::string sent;
    } rows[] = {
        {"plain \xB0\xDB text\r\n", "plain \xB0\xDB text\r\n"},
        {"`% Your Command? `7", sgr("1;37;40") + " Your Command? " + grey},
        {"abc`", "abc"},
        {"`", ""},
        {"``", grey},
        {"`a`Z` x", grey + grey + grey + "x"},
        // The search restarts at the front: the third backquote codes the "1".
        {"```1x", grey + sgr("0;34;40") + "x"},
        {"a\x1b[2Jb\bc", "a\x1b[2Jb\bc"},
    };
    for (const auto& r : rows) {
        // The backquote and the character behind it are always taken as a pair, so a backquote at
        // the very end has no partner and is dropped. Escape sequences and backspaces already in
        // the text pass through unchanged.
        ASSERT_TRUE(open_remote_caller());
        print_coded(r.text);
        EXPECT_EQ(script_caller_output(), r.sent) << r.text;
    }
}

TEST(colour_codes, every_code_character_has_its_colour) {
    const std::string codes = "1234567890!@#$%";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // A code's colour is its position in the string counted from 1: "1" is 1, "0" is 10, "!"
        // is 11 and "%" is 15.
        EXPECT_EQ(colour_of_code(static_cast<unsigned char>(codes[i])), static_cast<int>(i) + 1) << codes[i];
    }
    for (unsigned char other : std::string("aAzZ `^&*()~\xDB"))
        EXPECT_EQ(colour_of_code(other), 7) << static_cast<int>(other);

    // What the caller sees and what the local screen shows for each code.
    const char* expected[] = {"0;34;40", "0;32;40", "0;36;40", "0;31;40", "0;35;40",
                              "0;33;40", "0;37;40", "1;30;40", "1;34;40", "1;32;40",
                              "1;36;40", "1;31;40", "1;35;40", "1;33;40", "1;37;40"};
    // The screen's colour numbers and the caller's parameters order the hues differently: colour 1
    // is sent as 34 and colour 4 as 31. From 8 up the intensity becomes 1 and the hues repeat, so
    // colour 9 is 1;34.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        ASSERT_TRUE(open_remote_caller());
        print_coded(std::string("`") + codes[i] + "X");
        EXPECT_EQ(script_caller_output(), sgr(expected[i]) + "X") << codes[i];
        EXPECT_EQ(screen.cells[0][0].fg, i + 1) << codes[i];
        EXPECT_EQ(screen.cells[0][0].bg, 0) << codes[i];
    }
}

TEST(colour_codes, colour_sequence_builds_and_optionally_sends) {
    struct row {
        // Backgrounds go through the same reordering, so 4 becomes 41 and 3 becomes 46. A
        // background of 8 or -1 comes out as black, 40.
        int fg, bg;
        std::string sequence;
    } rows[] = {
        {15, 4, sgr("1;37;41")}, {12, 0, sgr("1;31;40")}, {10, 0, sgr("1;32;40")},
        {0, 0, sgr("0;30;40")},  {6, 3, sgr("0;33;46")},  {8, 7, sgr("1;30;47")},
        {7, 8, sgr("0;37;40")},  {3, -1, sgr("0;36;40")},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(open_remote_caller());
        // With false the sequence is just returned, for the caller of the function to place in a
        // text of its own; the empty output after it proves that nothing was sent.
        EXPECT_EQ(colour_sequence(r.fg, r.bg, false), r.sequence) << r.fg << "/" << r.bg;
        EXPECT_EQ(script_caller_output(), "");
        EXPECT_EQ(colour_sequence(r.fg, r.bg, true), r.sequence);
        EXPECT_EQ(script_caller_output(), r.sequence);
    }
}

// What the caller is sent for a colour, the local screen reads back as that
// colour: the sending and the reading share one hue table.
TEST(colour_codes, every_colour_sent_reads_back_on_the_local_screen) {
    for (int bg = 0; bg < 8; ++bg) {
        ASSERT_TRUE(open_remote_caller());
        for (int fg = 0; fg < 16; ++fg) {
            colour_sequence(fg, bg, true);
            print_coded("X");
            // Each pass prints one "X" and the cursor moves on by one, so the foreground number is
            // also the column index of its cell.
            const screen_cell& cell = screen.cells[0][static_cast<std::size_t>(fg)];
            EXPECT_EQ(cell.fg, fg) << fg << " on " << bg;
            EXPECT_EQ(cell.bg, bg) << fg << " on " << bg;
        }
    }
}

TEST(colour_codes, strip_codes_keeps_only_visible_characters) {
    struct row {
        // A space is appended, then each backquote goes together with the character after it, and
        // asterisks are removed. "`1*A*`2" thus loses both codes and both asterisks and leaves "A
        // ".
        std::string text, visible;
    } rows[] = {
        {"`%Bob", "Bob "},
        {"", " "},
        {"a*b**", "ab "},
        {"`1*A*`2", "A "},
        {"``x", " "},        // the second backquote drops its follower too
        {"ab`", "ab"},       // a final backquote takes the appended space
        {"plain", "plain "},
    };
    for (const auto& r : rows) EXPECT_EQ(strip_codes(r.text), r.visible) << r.text;
}

TEST(colour_codes, lost_carrier_prints_nothing_and_ends_the_visit) {
    ASSERT_TRUE(open_remote_caller());
    script_hangup();
    EXPECT_THROW(print_coded("`%hello"), visit_over);
    EXPECT_EQ(script_caller_output(), "");
    EXPECT_EQ(screen_text(1), std::string(80, ' '));
    EXPECT_FALSE(script_port_open());

    ASSERT_TRUE(open_remote_caller());
    script_hangup();
    // The line is checked even when nothing is to be sent, so merely building a sequence can end
    // the visit.
    EXPECT_THROW(colour_sequence(1, 0, false), visit_over);
}

TEST(colour_codes, local_mode_draws_without_a_port) {
    // Resetting without opening a caller leaves no port. Text is then drawn on the local screen
    // alone, and no carrier check stands in its way.
    reset_program_state();
    script_reset();
    print_coded("`4Hi");
    print_newline();
    EXPECT_EQ(script_caller_output(), "");
    EXPECT_EQ(screen_text(1).substr(0, 3), "Hi ");
    EXPECT_EQ(screen.cells[0][0].fg, 4);
    EXPECT_EQ(screen.row, 2);
    EXPECT_EQ(screen.column, 1);
}

TEST(colour_codes, input_field_is_white_on_red_with_the_cursor_at_its_start) {
    ASSERT_TRUE(open_remote_caller());
    screen_locate(3, 10);
    show_input_field(21);
    // The field is painted with 21 spaces, and as many backspaces bring the cursor back to column
    // 10, ready for typing.
    EXPECT_EQ(script_caller_output(), sgr("1;37;41") + std::string(21, ' ') + std::string(21, '\b'));
    EXPECT_EQ(screen.row, 3);
    EXPECT_EQ(screen.column, 10);
    for (int c = 10; c < 10 + 21; ++c) {
        EXPECT_EQ(screen.cells[2][c - 1].bg, 4) << c;
        EXPECT_EQ(screen.cells[2][c - 1].fg, 15) << c;
    }
    // The field covers columns 10 to 30; index 30 is column 31, the first one behind it, and must
    // keep its black background.
    EXPECT_EQ(screen.cells[2][30].bg, 0);
    // The colours stay set after the field is drawn, so that what is typed next appears in white
    // on red as well.
    EXPECT_EQ(emu.fg, 15);
    EXPECT_EQ(emu.bg, 4);
}

TEST(colour_codes, any_key_prompt_waits_for_a_key_and_steps_back_over_itself) {
    ASSERT_TRUE(open_remote_caller());
    script_caller("x");
    press_any_key();
    const std::string prompt = sgr("1;37;40") + "\xAE" + grey + "\xAE" + sgr("1;30;40") + "\xAEPresS AnY KeY To ContinuE\xAF" +
                               grey + "\xAF" + sgr("1;37;40") + "\xAF";
    // The prompt has 31 visible characters, three marks on either side of 25 letters and spaces,
    // and gets one backspace for each. The echoed "x" isn't counted in them, but the line break
    // puts the cursor in column 1 of the next row either way.
    EXPECT_EQ(script_caller_output(), std::string(20, ' ') + prompt + "x" + grey + std::string(31, '\b') + "\r\n");
    EXPECT_EQ(screen_text(1).substr(20, 32), "\xAE\xAE\xAEPresS AnY KeY To ContinuE\xAF\xAF\xAFx");
    EXPECT_EQ(screen.row, 2);
    EXPECT_EQ(screen.column, 1);
    EXPECT_EQ(emu.fg, 7);
}
