// Text and number helpers for the host's fixed-width files and texts.
//
// Texts are CP437 bytes: a blank is a space, letter case is ASCII letter case
// (bytes above 127 are never changed). Numbers are stored as decimal text in
// columns of a fixed width, so a value is read leniently (numeric_value),
// rounded to a whole number and written back held to what its column shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The line end of the host's text files and of every text the caller is sent.
inline const std::string crlf = "\r\n";

// ---------------------------------------------------------------------------
// Blanks, case, width.

// The text's lines split at LF, without it; a last line without one counts.
std::vector<std::string> lines_of(const std::string& text);

std::string trim_blanks(std::string_view text);                                // both ends
std::string trim_left_blanks(std::string_view text);
std::string trim_right_of(std::string_view text, std::string_view chars = " ");
char ascii_upper(char c);
std::string ascii_upper(std::string text);
bool same_ignoring_case(std::string_view a, std::string_view b);
// Cut or filled with blanks to exactly `width` characters (none below 1).
std::string pad_to_width(const std::string& text, int width);

// ---------------------------------------------------------------------------
// Numbers.

// Numeric value of a text: leading blanks, sign, digits, fraction, exponent;
// anything else stops; no number gives 0. Never infinite.
double numeric_value(const std::string& text);
long long round_whole(double value);           // to the nearest whole number; NaN gives 0
// The whole value of a decimal text (numeric_value, rounded) held to
// [low, high]: what a number read into a field of fixed size becomes.
long long whole_value_within(const std::string& text, long long low, long long high);
std::string decimal_text(long long value);     // no leading blank
// The decimal text of `value` if it fits `width` columns, otherwise the
// largest (or smallest) value the column can show.
std::string fit_number(long long value, int width);
// A numeric field changed by `amount`, stored as decimal text that fits
// `width` columns: a value that outgrows the column is held at the largest
// (or smallest) value the column can show.
std::string add_to_field(const std::string& field, long long amount, int width);
