// Colour-code output. Texts are CP437 bytes in which a backquote and the
// character after it select one of the 16 PC colours; print_coded turns each
// code into an ANSI colour sequence, sends the result to the caller and hands
// the same bytes to the local screen interpreter.
//
// Every colour sequence sent has three parameters:
//   ESC [ <intensity 0|1> ; <30 + hue> ; <40 + hue> m
#include "addon/terminal/output.h"

#include <string>

#include "addon/frame/frame.h"
#include "addon/terminal/input.h"
#include "addon/terminal/screen_emulator.h"
#include "platform/platform.h"

namespace {

struct code_entry {
    char code;
    int colour;
};

// The colour-code table; every other code character gives light grey.
constexpr code_entry colour_codes[] = {
    {'1', 1},  {'2', 2},  {'3', 3},  {'4', 4},  {'5', 5},  {'6', 6},  {'7', 7},  {'8', 8},
    {'9', 9},  {'0', 10}, {'!', 11}, {'@', 12}, {'#', 13}, {'$', 14}, {'%', 15},
};
constexpr int default_colour = 7;

constexpr char backquote = '`';
constexpr char backspace = 8;
constexpr int text_rows = 24, text_columns = 80;

// Shown by press_any_key: three chevrons each side (CP437 174 and 175).
const std::string any_key_prompt = "`%\xAE`7\xAE`8\xAEPresS AnY KeY To ContinuE\xAF`7\xAF`%\xAF";
constexpr int any_key_prompt_width = 31;

std::string sgr_sequence(int fg, int bg) {
    const int intensity = (fg >= 8 && fg <= 15) ? 1 : 0;
    const int fg_hue = pc_ansi_hue[((fg % 8) + 8) % 8];
    const int bg_hue = (bg >= 1 && bg <= 7) ? pc_ansi_hue[bg] : 0;
    return "\x1b[" + std::to_string(intensity) + ";" + std::to_string(30 + fg_hue) + ";" + std::to_string(40 + bg_hue) +
           "m";
}

// Replaces each backquote and its code character by the colour sequence; a
// backquote in the last place is dropped.
std::string translate_codes(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != backquote) {
            out += text[i];
            continue;
        }
        if (i + 1 == text.size()) break;
        out += sgr_sequence(colour_of_code(static_cast<unsigned char>(text[i + 1])), 0);
        ++i;
    }
    return out;
}

// The step before any output: the safe point, whose carrier check is the
// output's one (a dropped line shows nothing on either screen); returns the
// text with its codes translated.
std::string ready_to_print(const std::string& text) {
    serve_events();
    return text.find(backquote) == std::string::npos ? text : translate_codes(text);
}

}  // namespace

int colour_of_code(unsigned char code) {
    for (const auto& entry : colour_codes)
        if (static_cast<unsigned char>(entry.code) == code) return entry.colour;
    return default_colour;
}

void print_coded(const std::string& text) {
    std::string bytes = ready_to_print(text);
    port_send(bytes);
    local_screen_write(bytes);
}

void print_coded_line(const std::string& text) {
    // The text is translated on its own, so a final backquote cannot take the
    // CR as its code character; the local screen gets the text and the line
    // break in two calls, so an unfinished sequence at the end of the text is
    // dropped there instead of swallowing the CR. The caller still gets one
    // write.
    std::string bytes = ready_to_print(text);
    port_send(bytes + crlf);
    local_screen_write(bytes);
    local_screen_write(crlf);
}

void print_newline() { print_coded(crlf); }

std::string colour_sequence(int fg, int bg, bool send) {
    std::string sequence = sgr_sequence(fg, bg);
    // Sent, it is an output and checks the carrier as each one does; built
    // only, it still ends a visit whose line has dropped.
    if (send) print_coded(sequence);
    else end_visit_if_line_dropped();
    return sequence;
}

std::string strip_codes(const std::string& text) {
    // A code marks its backquote and the next position; the next position of a
    // final backquote is the appended space, which then goes too.
    std::string copy = text + " ";
    std::string marked(copy.size(), 0);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == backquote) marked[i] = marked[i + 1] = 1;
    std::string out;
    for (std::size_t i = 0; i < copy.size(); ++i)
        if (!marked[i] && copy[i] != '*') out += copy[i];
    return out;
}

void cursor_to(int column, int row) {
    if (column < 1 || column > text_columns || row < 1 || row > text_rows) return;
    print_coded("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

std::string without_codes(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == backquote) ++i;
        else out += text[i];
    }
    return out;
}

void show_input_field(int width) {
    colour_sequence(15, 4, true);
    const std::size_t n = width > 0 ? static_cast<std::size_t>(width) : 0;
    print_coded(std::string(n, ' ') + std::string(n, backspace));
}

void press_any_key() {
    print_coded(std::string(20, ' ') + any_key_prompt);
    get_key();
    print_coded("`7" + std::string(any_key_prompt_width, backspace) + "\r\n");
}
