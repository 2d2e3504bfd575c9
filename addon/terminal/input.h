// Keys, lines, yes/no and the sysop chat.
#pragma once

#include <string>

// Whether the sysop may break in for a chat: only at the command prompt.
enum class chat_state {
    not_allowed,
    allowed,       // Ctrl-T on the local keyboard starts a chat
    in_progress,   // get_key carries the chat until Ctrl-T ends it
};

struct input_state {
    chat_state chat = chat_state::not_allowed;
    // Caller bytes read and not yet a key (an escape sequence is one key).
    std::string held;             // one byte read ahead: the first of the next key
    bool dropping_noise = false;  // inside an over-long escape sequence
    double last_byte_at = 0;      // clock_monotonic() when the caller's last byte was read
};
extern input_state input;

std::string get_key();
std::string input_line(int max_length);
std::string ask_yes_no();  // "Y" or "N"
