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
    bool wide = true;                 // the terminal takes UTF-8
    int colour_mode = 0;              // 0 none, 8 colours + bold, 16 colours
    screen_cell shown[25][80];        // what ncurses has been given
    bool shown_valid = false;         // false: everything is drawn again
    int shown_row = 0, shown_column = 0;
};

// Sets the character type locale; true when the terminal is taken to be
// UTF-8. Called before newterm.
bool display_choose_locale();
// After newterm and set_term: raw keys without waiting, the special keys'
// sequences, the PC colours, a visible cursor.
void display_set_up(curses_display& d);

// Draws the cells that differ from what ncurses was last given and puts the
// cursor at `row`, `column` (1-based), up to wnoutrefresh; the caller calls
// doupdate. `footer`, when the terminal has a row below the 25, is shown
// there in the terminal's own colours.
void display_draw(curses_display& d, const screen_cell (&cells)[25][80], int row, int column,
                  const std::string& footer = std::string());

// Reads what the terminal has without waiting (at most `limit` inputs) and
// appends each key as the PC keyboard gives it: one byte, or byte 0 and the
// scan code for a special key. True when the terminal was resized: the next
// display_draw draws everything again, after the caller has fitted ncurses
// to the new size if it needs to.
bool display_read_keys(curses_display& d, std::vector<std::string>& keys, int limit = 256);
