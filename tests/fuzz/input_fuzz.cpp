// get_key and input_line fed arbitrary caller bytes and local keys.
//
// Input: a first line "line <max>" or "key <chat>" (chat 1: the prompt allows
// the sysop to break in), optionally followed by " local" (a local-only visit
// with no caller connection: only local keys arrive), then "====" and the
// event script of fuzz_queue_events.
//
// input_line never returns a control byte or DEL, nor more than its maximum;
// get_key returns one byte, a local special key or a caller's escape
// sequence, never a backquote, and never with a chat still in progress;
// neither writes the status row.
#include <cstddef>
#include <cstdint>
#include <string>

#include "addon/frame/startup.h"
#include "addon/terminal/input.h"
#include "tests/support/fuzz_support.h"

namespace {

struct mode {
    bool line = true;
    int number = 0;
    bool local = false;
};

mode mode_of(const std::string& header) {
    mode m;
    m.line = header.rfind("key", 0) != 0;
    std::size_t digit = header.find_first_of("0123456789");
    for (std::size_t i = digit; i != std::string::npos && i < header.size() && i < digit + 3; ++i) {
        if (header[i] < '0' || header[i] > '9') break;
        m.number = m.number * 10 + (header[i] - '0');
    }
    m.local = header.find("local") != std::string::npos;
    return m;
}

void check_line(const std::string& line, int max_length) {
    FUZZ_CHECK(static_cast<int>(line.size()) <= max_length, line);
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        FUZZ_CHECK(byte >= 32 && byte != 127, line);
    }
}

void check_key(const std::string& key) {
    // More than one byte: a local special key, or a caller's escape sequence
    // (at most the 32 bytes above which it is dropped as noise).
    FUZZ_CHECK(key.size() <= 32, key);
    FUZZ_CHECK(key != "`", key);
    if (key.size() == 2 && key[0] != '\x1b') FUZZ_CHECK(key[0] == '\0', key);
    if (key.size() > 2) FUZZ_CHECK(key[0] == '\x1b', key);
    FUZZ_CHECK(input.chat != chat_state::in_progress, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    const auto parts = fuzz_parts(data, size, 2);
    const mode m = mode_of(parts[0]);
    if (!m.local) fuzz_open_port();
    fuzz_queue_events(parts[1]);
    fuzz_mark_status_row();
    try {
        if (m.line) {
            // Lines of the area are short; the bound keeps each run quick.
            const int max_length = m.number % 100;
            for (int n = 0; n < 4; ++n) {
                check_line(input_line(max_length), max_length);
                fuzz_check_screen("input_line");
            }
        } else {
            // The prompt allows a chat or not.
            const chat_state chat = m.number % 2 ? chat_state::allowed : chat_state::not_allowed;
            for (int n = 0; n < 16; ++n) {
                input.chat = chat;
                const std::string key = get_key();
                check_key(key);
                if (chat == chat_state::not_allowed) FUZZ_CHECK(input.chat == chat_state::not_allowed, key);
                fuzz_check_screen("get_key");
            }
        }
    } catch (const visit_over&) {
        // Idle time-out or a dropped carrier: the return to the host ran.
        FUZZ_CHECK(!run.port_open, parts[1]);
        fuzz_check_screen("after the return to the host");
    }
    return 0;
}
