// Keys and lines from the caller (through the port) and from the sysop's
// keyboard at once; the yes/no question; the sysop chat carried by get_key.
//
// Every wait ends the visit after 120 seconds without input. A wait's start
// is the time of day rounded to a whole second; a difference of 300 seconds
// or more means the clock passed midnight, which never times out.
#include "addon/terminal/input.h"

#include <cmath>
#include <string>

#include "addon/frame/frame.h"
#include "addon/terminal/output.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/text.h"

input_state input;

namespace {

constexpr char ctrl_t = 20;
constexpr char backspace = 8;
constexpr char carriage_return = 13;
constexpr char tab = 9;
constexpr char del = 127;
constexpr char esc = 27;
constexpr double idle_limit = 120;
constexpr double midnight_guard = 300;
constexpr double poll_seconds = 1.0;

// Right half block and a backspace: where the next character goes.
const std::string block_cursor = "\xDE\b";

const std::string chat_banner =
    "\r\n\r\n`%     Doctor Rudeve `$has broken in to `%chat `$with you!\r\n\r\n";

struct idle_timer {
    double start;
};

idle_timer start_idle_timer() { return {std::round(clock_time_of_day())}; }

bool idle_timed_out(const idle_timer& timer) {
    const double passed = std::fabs(clock_time_of_day() - timer.start);
    return passed > idle_limit && passed < midnight_guard;
}

bool printable(const std::string& key) {
    if (key.size() != 1) return false;
    const auto c = static_cast<unsigned char>(key[0]);
    return c >= 32 && c <= 127;
}

// One pass of a chat: echo rules for the key just taken (after its echo).
void chat_key_effects(const std::string& key) {
    if (key == std::string(1, backspace)) print_coded(" \b\b\xDE\b");
    const int column = screen_column();
    if ((key == " " && column >= 60) || column >= 78 || key == std::string(1, carriage_return))
        print_coded(" \r\n" + block_cursor);
}

// The line editor's handling of one character (or one local key).
// Returns true when the line is finished.
bool line_takes(std::string& line, const std::string& chunk, int max_length) {
    for (char c : chunk) {
        end_visit_if_line_dropped();
        // A caller's Backspace arrives as BS or, from most modern clients, DEL.
        if ((c == backspace || c == del) && !line.empty()) {
            print_coded(" \b\b \b" + block_cursor);
            line.pop_back();
        }
    }
    if (chunk == std::string(1, carriage_return)) {
        print_coded(" \b");
        return true;
    }
    const auto first = static_cast<unsigned char>(chunk[0]);
    if (first > 31 && chunk[0] != del && static_cast<int>(line.size()) < max_length) {
        // Typed text is echoed as it is: no colour-code translation.
        port_send(chunk);
        screen_put(chunk);
        line += chunk;
        print_coded(block_cursor);
    }
    return false;
}

// One character from the caller, or a whole cursor-key sequence (ESC [ or
// ESC O, parameters, final byte) as far as it has arrived, so that a key such
// as Up is dropped as one and leaves no "[A" in the line. A character read
// ahead that turns out not to belong to the sequence is kept in `held` and
// is the next chunk.
std::string read_caller_chunk(std::string& held) {
    const auto read_one = [] {
        const char c = static_cast<char>(port_read_char());
        end_visit_if_line_dropped();
        return c;
    };
    std::string chunk(1, held.empty() ? read_one() : held[0]);
    held.clear();
    if (chunk[0] != esc || !port_input_waiting()) return chunk;
    const char introducer = read_one();
    if (introducer != '[' && introducer != 'O') {
        held.assign(1, introducer);
        return chunk;
    }
    chunk += introducer;
    while (port_input_waiting()) {
        const char c = read_one();
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            held.assign(1, c);
            break;
        }
        chunk += c;
        if (byte >= 0x40) break;   // the final byte
    }
    return chunk;
}

}  // namespace

std::string get_key() {
    for (;;) {
        std::string key;
        const idle_timer timer = start_idle_timer();
        for (;;) {
            if (idle_timed_out(timer)) return_to_host();
            if (port_carrier_lost()) break;
            key = keyboard_read();
            if (key == std::string(1, ctrl_t)) {
                if (input.chat == chat_state::in_progress) {
                    input.chat = chat_state::allowed;
                    return "?";
                }
                if (input.chat == chat_state::allowed) {
                    input.chat = chat_state::in_progress;
                    print_coded(chat_banner);
                }
            }
            if (!key.empty() && input.chat == chat_state::in_progress) colour_sequence(12, 0, true);
            if (!key.empty()) break;
            if (!port_input_waiting()) {
                wait_events(poll_seconds);
                continue;
            }
            if (input.chat == chat_state::in_progress) colour_sequence(10, 0, true);
            break;
        }
        end_visit_if_line_dropped();
        if (port_input_waiting()) key.assign(1, static_cast<char>(port_read_char()));
        // In the chat a caller's Backspace sent as DEL erases, as BS does.
        if (input.chat == chat_state::in_progress && key == std::string(1, del)) key.assign(1, backspace);
        if (printable(key) || (key == std::string(1, tab) && input.chat == chat_state::in_progress)) {
            print_coded(key);
            if (input.chat == chat_state::in_progress) print_coded(block_cursor);
            if (key == "`") key.clear();   // the echo swallowed it as a code
        }
        if (input.chat != chat_state::in_progress) return key;
        chat_key_effects(key);
    }
}

std::string input_line(int max_length) {
    std::string line;
    std::string held;   // a caller character read ahead of its turn
    port_discard_input();
    print_coded(block_cursor);
    for (;;) {
        const idle_timer timer = start_idle_timer();
        std::string chunk;
        for (;;) {
            if (!held.empty()) break;
            if (idle_timed_out(timer)) return_to_host();
            chunk = keyboard_read();
            if (!chunk.empty()) break;
            end_visit_if_line_dropped();
            if (port_input_waiting()) break;
            wait_events(poll_seconds);
        }
        // A caller's characters are taken one at a time: over a network several
        // keys (or a key and its Enter) arrive together, and each must be edited
        // as if typed alone.
        if (chunk.empty()) chunk = read_caller_chunk(held);
        if (line_takes(line, chunk, max_length)) return line;
    }
}

std::string ask_yes_no() {
    for (;;) {
        std::string key = get_key();
        if (key.size() == 1) key[0] = ascii_upper(key[0]);
        if (key == "Y" || key == "N" || key == "\r") {
            print_coded("\r\n");
            return key == "N" ? "N" : "Y";
        }
    }
}
