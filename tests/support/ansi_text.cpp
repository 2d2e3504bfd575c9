/*
 * Copies bytes to text through a small state machine whose state outlives the call, so one
 * stripper must stay with one stream.
 */
#include "tests/support/ansi_text.h"

void strip_ansi(ansi_stripper& stripper, const char* bytes, std::size_t n, std::string& text) {
    for (std::size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (stripper.state == 0) {
            if (c == '\x1b') stripper.state = 1;
            else text += c;
        } else if (stripper.state == 1) {
            stripper.state = c == '[' ? 2 : 0;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            // In ESC [31m the 3 and 1 keep state 2, and m ends it.
            stripper.state = 0;
        }
    }
}

std::string without_ansi(const std::string& bytes) {
    ansi_stripper stripper;
    std::string text;
    strip_ansi(stripper, bytes.data(), bytes.size(), text);
    return text;
}
