// Keys and lines from the caller (through the port) and from the sysop's
// keyboard at once; the yes/no question; the sysop chat carried by get_key.
// A caller's key is one byte or one whole escape sequence (a cursor or
// function key), decoded here from the port's bytes.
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

[[noreturn]] void end_visit_idle() {
    note_visit_end(visit_end::idle_time_out);
    return_to_host();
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

// The line editor's handling of one character (or one local key), whose
// reading checked the carrier. Returns true when the line is finished.
bool line_takes(std::string& line, const std::string& chunk, int max_length) {
    for (char c : chunk) {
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

// The caller's keys. A terminal sends a cursor or function key as an escape
// sequence: CSI (ESC [, parameter bytes 0x30-0x3F, intermediate bytes
// 0x20-0x2F, a final byte 0x40-0x7E; the Linux console's F1-F5 are
// ESC [ [ and one letter) or SS3 (ESC O, a final byte). A whole sequence is
// one key, which no command uses; its letters never reach the program alone.
//
// Bytes of one key come in a burst. When the next one has not arrived within
// sequence_gap of the one before, what has come is the key: an ESC by itself
// is the Escape key, a sequence cut short is one key all the same. A sequence
// longer than sequence_limit is noise: it is dropped whole, up to its final
// byte, a byte that cannot belong to it, or a pause.
constexpr double sequence_gap = 0.25;
constexpr std::size_t sequence_limit = 32;
// While noise is dropped, the safe points are served every so many bytes,
// and the wait that asked for a key gets its turn (idle time-out, local keys).
constexpr int noise_serve_every = 64;
constexpr int noise_bytes_per_turn = 4096;

enum class sequence_answer {
    partial,    // more bytes may follow
    complete,   // the bytes so far are one key
    no_match,   // the ESC is a key by itself; the last byte starts the next key
    broken,     // the last byte cannot belong to the sequence: it starts the next key
    too_long,   // noise
};

bool final_byte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool inside_byte(unsigned char b) { return b >= 0x20 && b <= 0x3F; }

// What the bytes read so far, ESC first, make of a key.
sequence_answer classify_sequence(const std::string& bytes) {
    if (bytes.size() == 1) return sequence_answer::partial;
    const char introducer = bytes[1];
    if (introducer != '[' && introducer != 'O') return sequence_answer::no_match;
    if (bytes.size() == 2) return sequence_answer::partial;
    const auto last = static_cast<unsigned char>(bytes.back());
    if (!inside_byte(last) && !final_byte(last)) return sequence_answer::broken;
    const bool linux_function_key = introducer == '[' && bytes[2] == '[';
    if (linux_function_key && bytes.size() == 3) return sequence_answer::partial;
    if (final_byte(last)) return sequence_answer::complete;
    if (bytes.size() >= sequence_limit) return sequence_answer::too_long;
    return sequence_answer::partial;
}

bool caller_input_waiting() { return !input.held.empty() || port_input_waiting(); }

// The caller's next byte; only when caller_input_waiting() said yes.
char next_caller_byte() {
    input.last_byte_at = clock_monotonic();
    if (!input.held.empty()) {
        const char c = input.held[0];
        input.held.clear();
        return c;
    }
    const char c = static_cast<char>(port_read_char());
    end_visit_if_line_dropped();
    return c;
}

// Whether another byte comes within sequence_gap of the last one; the safe
// points are served while it is awaited.
bool caller_byte_follows() {
    const double until = input.last_byte_at + sequence_gap;
    for (;;) {
        if (caller_input_waiting()) return true;
        const double left = until - clock_monotonic();
        if (left <= 0) return false;
        wait_events(left);
    }
}

// Reads on through an over-long sequence, a turn's worth of bytes at most.
void drop_noise() {
    for (int taken = 0; input.dropping_noise && taken < noise_bytes_per_turn; ++taken) {
        if (taken > 0 && taken % noise_serve_every == 0) serve_events();
        if (!caller_byte_follows()) {
            input.dropping_noise = false;
            return;
        }
        const char c = next_caller_byte();
        const auto b = static_cast<unsigned char>(c);
        if (final_byte(b)) {
            input.dropping_noise = false;
        } else if (!inside_byte(b)) {
            input.held.assign(1, c);
            input.dropping_noise = false;
        }
    }
}

// One key from the caller: a byte, or a whole escape sequence. Empty when
// the bytes were noise (dropped).
std::string read_caller_key() {
    if (input.dropping_noise) {
        drop_noise();
        serve_events();
        return "";
    }
    std::string key(1, next_caller_byte());
    if (key[0] != esc) return key;
    for (;;) {
        switch (classify_sequence(key)) {
        case sequence_answer::partial:
            if (!caller_byte_follows()) return key;
            key += next_caller_byte();
            break;
        case sequence_answer::complete:
            return key;
        case sequence_answer::no_match:
        case sequence_answer::broken:
            input.held.assign(1, key.back());
            key.pop_back();
            return key;
        case sequence_answer::too_long:
            input.dropping_noise = true;
            drop_noise();
            serve_events();
            return "";
        }
    }
}

// Drops what the caller typed ahead, read-ahead and noise included.
void discard_caller_input() {
    port_discard_input();
    input.held.clear();
    input.dropping_noise = false;
}

}  // namespace

std::string get_key() {
    for (;;) {
        std::string key;
        const idle_timer timer = start_idle_timer();
        for (;;) {
            bool lost = false;
            for (;;) {
                if (idle_timed_out(timer)) end_visit_idle();
                if ((lost = port_carrier_lost())) break;
                key = keyboard_read();
                if (key == std::string(1, ctrl_t)) {
                    if (input.chat == chat_state::in_progress) {
                        input.chat = chat_state::allowed;
                        return "?";
                    }
                    if (input.chat == chat_state::allowed) {
                        input.chat = chat_state::in_progress;
                        print_coded(chat_banner);
                        keyboard_note_typists();
                    }
                }
                // A chat whose sysops have all gone would hold the caller's
                // keys for ever: it ends as their Ctrl-T would have ended it.
                if (key.empty() && input.chat == chat_state::in_progress && keyboard_typists_gone()) {
                    input.chat = chat_state::allowed;
                    return "?";
                }
                if (!key.empty() && input.chat == chat_state::in_progress) colour_sequence(12, 0, true);
                if (!key.empty()) break;
                if (!caller_input_waiting()) {
                    wait_events(poll_seconds);
                    continue;
                }
                if (input.chat == chat_state::in_progress) colour_sequence(10, 0, true);
                break;
            }
            // A caller's key is checked as it is read (next_caller_byte).
            if (lost) end_visit_if_line_dropped();
            if (!caller_input_waiting()) break;
            // The caller's key replaces a local one; noise leaves it standing.
            const std::string from_caller = read_caller_key();
            if (!from_caller.empty()) key = from_caller;
            if (!key.empty()) break;
        }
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
    discard_caller_input();
    print_coded(block_cursor);
    for (;;) {
        const idle_timer timer = start_idle_timer();
        std::string chunk;
        for (;;) {
            if (idle_timed_out(timer)) end_visit_idle();
            chunk = keyboard_read();
            if (!chunk.empty()) break;
            // No check of its own: reading a caller's key checks, and so
            // does the wait's safe point.
            if (caller_input_waiting()) break;
            wait_events(poll_seconds);
        }
        // A caller's keys are taken one at a time: over a network several
        // keys (or a key and its Enter) arrive together, and each must be
        // edited as if typed alone. A cursor key's sequence is one key, and
        // like every key that starts with a control byte it is no text.
        // The carrier is checked once a key is read: its echo is written
        // raw, with no safe point before it.
        if (chunk.empty()) chunk = read_caller_key();
        else end_visit_if_line_dropped();
        if (chunk.empty()) continue;   // noise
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
