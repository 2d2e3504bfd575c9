// Who types, on the scripted platform: the caller on the caller's line, the
// sysop on the local keyboard. Each has one name, so a test says which.
//
// Every key is one event. The caller's keys come a twentieth of a second
// after the one before was taken, as a person types: line input drops keys
// typed ahead of it, spaced keys it takes. The sysop's keys come as soon as
// the one before was taken.
#pragma once

#include <string>
#include <vector>

#include "platform/script.h"

inline constexpr double caller_key_spacing = 0.05;

// Each string is one key: a byte, or a sequence that arrives whole
// ("\x1b[A"), or a special key of the local keyboard ("\0H" for Up).
inline void caller_types(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) script_caller(k, caller_key_spacing);
}
inline void sysop_types(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) script_key(k);
}

// A line: its characters one key each, then Enter.
inline void caller_types_line(const std::string& text) {
    for (char c : text) caller_types({std::string(1, c)});
    caller_types({"\r"});
}
inline void sysop_types_line(const std::string& text) {
    for (char c : text) sysop_types({std::string(1, c)});
    sysop_types({"\r"});
}
