// An 80x25 cell screen drawn with ncurses (wide-character build), and the
// terminal's keys read as keys of the PC keyboard. The local console of a
// node and the sysop's viewer (quillane-console) both draw through this, so
// the two look alike cell for cell; each opens its terminal its own way.
// Nothing outside platform/posix_*.cpp includes this.
#pragma once

#include <string>
#include <vector>

#include "platform/screen.h"

struct curses_display {
    // On a terminal smaller than 80x25 the bottom line shows the status row
    // (row 25) and the line above it the notice display_draw is given, and
    // the text area loses its bottom rows; false: rows beyond the terminal
    // are cut off.
    bool keep_status_row = false;
    // The terminal's keypad is never switched to its application mode (the
    // cursor keys are read in both of their forms either way).
    bool numeric_keypad = false;
    bool keypad_switch_owed = false;  // numeric_keypad: the keypad is to be switched back
    bool wide = true;                 // the terminal takes UTF-8
    int colour_mode = 0;              // 0 none, 8 colours + bold, 16 colours
    screen_cell shown[25][80];        // what ncurses has been given
    bool shown_valid = false;         // false: everything is drawn again
    int shown_row = 0, shown_column = 0;
};

// The terminal type the console and the viewer draw for: TERM, or "ansi"
// where it is not set.
const char* display_terminal_type();

// What keeps the sysop's standard input and output from being drawn on as a
// full screen (the menu of setup, an attached viewer); none when they can be.
enum class terminal_fault { none, input_not_a_terminal, output_not_a_terminal, type_unknown, no_cursor_moves };
terminal_fault display_terminal_fault();

// Whether terminal type `type` (for the terminal on `fd`) can move the
// cursor to any cell: 1 yes, 0 no (a dumb terminal), -1 the type is not
// known here. Asked before newterm, without writing to the terminal.
int display_type_moves_cursor(const char* type, int fd);

// Sets the character type locale; true when the terminal is taken to be
// UTF-8. Called before newterm.
bool display_choose_locale();
// After newterm and set_term: raw keys without waiting, the special keys'
// sequences, the PC colours, a visible cursor.
void display_set_up(curses_display& d);

// Draws the cells that differ from what ncurses was last given and puts the
// cursor at `row`, `column` (1-based), up to wnoutrefresh; the caller calls
// doupdate. `footer`, when the terminal has a row below the 25, is shown
// there in the terminal's own colours. With keep_status_row, a terminal too
// small for the 25 rows and the footer line shows `small_notice` in place of
// the footer (made by display_small_notice).
void display_draw(curses_display& d, const screen_cell (&cells)[25][80], int row, int column,
                  const std::string& footer = std::string(), const std::string& small_notice = std::string());

// Where display_draw puts the rows on a terminal of `lines` x `columns`
// with keep_status_row: the text area's rows 1 to text_rows on the top
// lines, the status row on status_line, the notice or footer on
// bottom_line (-1: none), all 0-based.
struct display_layout {
    int text_rows = 24;
    int status_line = 24;
    int bottom_line = 25;
    bool small = false;    // the terminal cuts something off: the notice is shown
};
display_layout display_layout_for(int lines, int columns);
// The notice for a terminal of `lines` x `columns` that cuts off part of
// the screen: the size it needs and what is not shown, in plain ASCII.
std::string display_small_notice(int lines, int columns, const std::string& detach_hint);

// Reads what the terminal has without waiting (at most `limit` inputs) and
// appends each key as the PC keyboard gives it: one byte, or byte 0 and the
// scan code for a special key. True when the terminal was resized: the next
// display_draw draws everything again, after the caller has fitted ncurses
// to the new size if it needs to.
bool display_read_keys(curses_display& d, std::vector<std::string>& keys, int limit = 256);
