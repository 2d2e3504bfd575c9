// Code page 437 and Unicode: the local display's glyphs, and the UTF-8 form
// of the caller's connection for callers on UTF-8 terminals.
#pragma once

#include <string>

// Code page 437 byte -> Unicode code point, all 256 (0 shows as a blank).
extern const char32_t cp437_to_unicode[256];
// Unicode code point -> CP437 byte; -1 when the page has no such character.
int unicode_to_cp437(char32_t c);

// The UTF-8 form of one code point of the Basic Multilingual Plane (all
// that the code page maps to), added to `out`.
void append_utf8(std::string& out, char32_t c);

// CP437 text as UTF-8. Control bytes (0-31 and 127) stay the bytes they are,
// so line ends, ESC sequences, backspace and bell keep working.
std::string cp437_to_utf8(const std::string& text);

// UTF-8 read back into CP437 across reads: a character split between two
// reads is finished by the second. A character outside the code page, a
// malformed or overlong sequence and a stray continuation byte are dropped.
struct utf8_reader {
    char32_t code = 0;     // bits gathered so far
    int left = 0;          // continuation bytes still expected
    int length = 0;        // bytes of the sequence in progress
};
void utf8_to_cp437(utf8_reader& r, const std::string& bytes, std::string& out);
