// The local text screen: an 80x25 cell buffer in memory (CP437 byte,
// foreground 0-15, background 0-7 per cell, a cursor). Rows 1-24 are the text
// area; row 25 is the status row, written only by explicit positioning.
// The primitives are the same for both programs; the display (ncurses) only
// shows this buffer.
#pragma once

#include <string>

struct screen_cell {
    unsigned char ch = ' ';
    unsigned char fg = 7;
    unsigned char bg = 0;
};

struct local_screen {
    screen_cell cells[25][80];
    int row = 1, column = 1;    // 1-based cursor
    int fg = 7, bg = 0;         // colour of the next character written
    bool dirty = true;          // changed since the display last showed it
};

extern local_screen screen;

void screen_reset();                            // blank, grey on black, cursor 1,1
// Writes at the cursor in the current colour. After column 80 the cursor goes
// to column 1 of the next row; CR moves to column 1 of the next row; moving
// down from row 24 scrolls the text area up. On the status row the cursor
// stays on row 25 and nothing scrolls.
void screen_put(const std::string& text);
void screen_colour(int fg, int bg);             // -1 leaves that one as it is
void screen_locate(int row, int column);        // clamped to the screen
int screen_row();
int screen_column();
void screen_clear();                            // blanks rows 1-24, cursor to 1,1
std::string screen_text(int row);               // the 80 characters of a row (tests, reports)
