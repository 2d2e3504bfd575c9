// Colour-code output to the caller and the local screen.
#pragma once

#include <string>

#include "platform/text.h"   // crlf, the line end of every screen text

// PC colour (0-7) to ANSI hue (30 + hue, 40 + hue) and back: the table only
// swaps blue with red and cyan with brown, so it is its own inverse.
inline constexpr int pc_ansi_hue[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void print_coded(const std::string& text);
// The text and then a line break, whatever the text ends with (a final
// backquote, an unfinished code or ESC sequence).
void print_coded_line(const std::string& text);
void print_newline();
// Sends the caller a cursor position in the text area (rows 1-24, columns
// 1-80) and draws it locally; any other position sends nothing.
void cursor_to(int column, int row);
std::string colour_sequence(int fg, int bg, bool send);
int colour_of_code(unsigned char code);   // the colour-code table
// The text without its colour codes and without "*" (names on the status
// line and in searches).
std::string strip_codes(const std::string& text);
// The text with each backquote and the character after it left out; every
// other byte stays.
std::string without_codes(const std::string& text);
void show_input_field(int width);
void press_any_key();
