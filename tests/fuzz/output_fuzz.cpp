// Colour-coded text from the host's files: print_coded and strip_codes.
// The caller never receives a backquote (every code becomes a colour
// sequence), the text around the codes arrives unchanged and in order, the
// local screen keeps its status row, and strip_codes leaves no code behind.
//
// The caller's bytes are exactly those of a small reference rendering with
// the colour-code table written out as the sequences sent. A text printed
// with its line break (print_coded_line) sends those bytes and CR LF, and
// leaves the local screen as the text and then a line break printed on
// their own would: the cursor at the start of a row, whatever the text
// ended with.
#include <cstddef>
#include <cstdint>
#include <string>

#include "addon/terminal/output.h"
#include "addon/terminal/screen_emulator.h"
#include "platform/screen.h"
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

struct code_sequence {
    char code;
    const char* sent;
};

constexpr code_sequence code_sequences[] = {
    {'1', "\x1b[0;34;40m"}, {'2', "\x1b[0;32;40m"}, {'3', "\x1b[0;36;40m"}, {'4', "\x1b[0;31;40m"},
    {'5', "\x1b[0;35;40m"}, {'6', "\x1b[0;33;40m"}, {'7', "\x1b[0;37;40m"}, {'8', "\x1b[1;30;40m"},
    {'9', "\x1b[1;34;40m"}, {'0', "\x1b[1;32;40m"}, {'!', "\x1b[1;36;40m"}, {'@', "\x1b[1;31;40m"},
    {'#', "\x1b[1;35;40m"}, {'$', "\x1b[1;33;40m"}, {'%', "\x1b[1;37;40m"},
};

// What the caller must get for a colour-coded text: each backquote and its
// code character become the code's sequence (light grey for any character
// not in the table), a final backquote nothing, every other byte itself.
std::string reference_rendering(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '`') {
            out += text[i];
            continue;
        }
        if (i + 1 == text.size()) break;
        const char* sent = "\x1b[0;37;40m";
        for (const auto& entry : code_sequences)
            if (entry.code == text[i + 1]) sent = entry.sent;
        out += sent;
        ++i;
    }
    return out;
}

struct screen_image {
    local_screen shown;
    emulator_state colours;
};

screen_image image_now() { return {screen, emu}; }

bool same_image(const screen_image& a, const screen_image& b) {
    if (a.shown.row != b.shown.row || a.shown.column != b.shown.column) return false;
    if (a.shown.fg != b.shown.fg || a.shown.bg != b.shown.bg) return false;
    if (a.colours.fg != b.colours.fg || a.colours.bg != b.colours.bg) return false;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            const screen_cell &x = a.shown.cells[r][c], &y = b.shown.cells[r][c];
            if (x.ch != y.ch || x.fg != y.fg || x.bg != y.bg) return false;
        }
    return true;
}

// print_coded_line against the text and a line break printed apart.
void check_line(const std::string& text) {
    fuzz_fresh_run();
    fuzz_open_port();
    fuzz_mark_status_row();
    print_coded(text);
    print_newline();
    const screen_image apart = image_now();

    fuzz_fresh_run();
    fuzz_open_port();
    fuzz_mark_status_row();
    print_coded_line(text);
    FUZZ_CHECK(script_caller_output() == reference_rendering(text) + "\r\n", text);
    FUZZ_CHECK(screen_column() == 1, text);
    FUZZ_CHECK(same_image(image_now(), apart), text);
    fuzz_check_screen("print_coded_line");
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
    FUZZ_CHECK(sent == reference_rendering(text), text);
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

    check_line(text);
    return 0;
}
