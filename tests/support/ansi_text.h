// What a terminal shows of the bytes a program sends, as text: the ANSI
// escape sequences taken out.
#pragma once

#include <cstddef>
#include <string>

// An ESC and the byte after it go; after ESC [ the parameters go too, up to
// and with the final letter. Fed in pieces as the bytes arrive, a sequence
// split between two pieces is finished by the second.
struct ansi_stripper {
    int state = 0;   // 0 text, 1 after ESC, 2 inside ESC [
};
void strip_ansi(ansi_stripper& stripper, const char* bytes, std::size_t n, std::string& text);

// The same for bytes that are all there.
std::string without_ansi(const std::string& bytes);
