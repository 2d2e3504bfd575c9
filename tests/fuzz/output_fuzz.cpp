// Colour-coded text from the host's files: print_coded and strip_codes.
// The caller never receives a backquote (every code becomes a colour
// sequence), the text around the codes arrives unchanged and in order, the
// local screen keeps its status row, and strip_codes leaves no code behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "addon/terminal/output.h"
#include "platform/script.h"
#include "tests/support/fuzz_support.h"

namespace {

// The text with each backquote and the character after it removed (a final
// backquote alone). Written out here rather than taken from output.h, so the
// check does not lean on the code it checks.
std::string expected_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '`') ++i;
        else out += text[i];
    }
    return out;
}

// The caller's bytes with every ESC ... letter sequence removed.
std::string without_sequences(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 27) {
            out += bytes[i];
            continue;
        }
        while (i < bytes.size() && !((bytes[i] >= 'A' && bytes[i] <= 'Z') || (bytes[i] >= 'a' && bytes[i] <= 'z'))) ++i;
    }
    return out;
}

bool is_subsequence(const std::string& part, const std::string& whole) {
    std::size_t at = 0;
    for (char c : part) {
        at = whole.find(c, at);
        if (at == std::string::npos) return false;
        ++at;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    fuzz_open_port();
    fuzz_mark_status_row();
    const std::string text(reinterpret_cast<const char*>(data), size);

    print_coded(text);
    const std::string sent = script_caller_output();
    FUZZ_CHECK(sent.find('`') == std::string::npos, text);
    if (text.find('\x1b') == std::string::npos) FUZZ_CHECK(without_sequences(sent) == expected_text(text), text);
    fuzz_check_screen("print_coded");

    const std::string stripped = strip_codes(text);
    FUZZ_CHECK(stripped.find('`') == std::string::npos, text);
    FUZZ_CHECK(stripped.find('*') == std::string::npos, text);
    FUZZ_CHECK(is_subsequence(stripped, text + " "), text);
    if (text.find('`') == std::string::npos) {
        std::string expected;
        for (char c : text + " ")
            if (c != '*') expected += c;
        FUZZ_CHECK(stripped == expected, text);
    }
    return 0;
}
