// The question to the caller's terminal, and the split of what comes back
// into the terminal's answer and the caller's keys.
#include "platform/charset_probe.h"

const std::string charset_probe_request = "\r\xE1\xBA\xA0\x1b[6n";
// Seven blanks: the three characters a CP437 terminal shows for the
// question's letter, and ESC [ 6 n shown as four by a terminal that does
// not know the request.
const std::string charset_probe_wipe = "\r       \r";

namespace {

constexpr char esc = 27;
// Longer than any position report; a longer sequence is the terminal's
// garbage and is no longer kept, only waited out to its final byte.
constexpr std::size_t held_cap = 32;

// Parameters of a position report: row ; column, digits only. A missing or
// zero number means 1. False for anything else.
bool read_report(const std::string& params, int& row, int& column) {
    int numbers[2] = {0, 0};
    int at = 0;
    for (char c : params) {
        if (c == ';') {
            if (++at > 1) return false;
        } else if (c >= '0' && c <= '9') {
            if (numbers[at] < 10000) numbers[at] = numbers[at] * 10 + (c - '0');
        } else {
            return false;
        }
    }
    row = numbers[0] < 1 ? 1 : numbers[0];
    column = numbers[1] < 1 ? 1 : numbers[1];
    return true;
}

void forget_held(charset_probe& p) {
    p.held.clear();
    p.held_too_long = false;
}

// A sequence begun while the answer was awaited is over (final byte `c`):
// a position report is the answer, anything else the terminal's garbage.
// Both are taken out.
void finish_awaited(charset_probe& p, char c) {
    int row = 0, column = 0;
    bool report = !p.held_too_long && c == 'R' && read_report(p.held.substr(2), row, column);
    if (report) {
        p.answered = true;
        if (p.choice == charset_choice::undecided) {
            p.choice = column == 2 ? charset_choice::utf8 : charset_choice::cp437;
            p.basis = charset_basis::answer;
        }
    } else {
        p.other_sequences = true;
    }
    forget_held(p);
}

void take_byte(charset_probe& p, char c, double now, std::string& keys) {
    if (!charset_probe_watching(p)) {
        keys += c;
        return;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (p.held.empty()) {
        if (c != esc) {
            keys += c;
            return;
        }
        p.held.assign(1, esc);
        p.held_since = now;
        p.held_in_wait = !p.wait_over;
        return;
    }
    if (p.held.size() == 1) {
        if (c == '[') {
            p.held += c;
            return;
        }
        // ESC and something else: the caller's Escape key.
        keys += esc;
        forget_held(p);
        take_byte(p, c, now, keys);
        return;
    }
    if (p.held_in_wait) {
        // Any control sequence: parameter and intermediate bytes, then a
        // final byte.
        if (byte >= 0x20 && byte <= 0x3F) {
            if (p.held.size() < held_cap) p.held += c;
            else p.held_too_long = true;
            return;
        }
        if (byte >= 0x40 && byte <= 0x7E) {
            finish_awaited(p, c);
            return;
        }
        // Broken off by a control byte or a byte above 126: the part so far
        // was no key either.
        p.other_sequences = true;
        forget_held(p);
        take_byte(p, c, now, keys);
        return;
    }
    // After the wait only a position report is taken out.
    bool second_number = p.held.find(';') != std::string::npos;
    if (p.held.size() < held_cap && ((c >= '0' && c <= '9') || (c == ';' && !second_number))) {
        p.held += c;
        return;
    }
    if (c == 'R') {
        p.answered = true;
        forget_held(p);
        return;
    }
    keys += p.held;
    forget_held(p);
    take_byte(p, c, now, keys);
}

}  // namespace

void charset_probe_start(charset_probe& p, double now) {
    p = charset_probe{};
    p.deadline = now + charset_probe_patience;
}

std::string charset_probe_receive(charset_probe& p, const std::string& bytes, double now) {
    std::string keys;
    for (char c : bytes) take_byte(p, c, now, keys);
    return keys;
}

std::string charset_probe_expire(charset_probe& p, double now) {
    std::string keys;
    if (!p.wait_over) {
        if (now < p.deadline) return keys;
        p.wait_over = true;
        if (p.choice == charset_choice::undecided) {
            p.choice = charset_choice::cp437;
            p.basis = p.other_sequences ? charset_basis::unreadable_answer : charset_basis::no_answer;
        }
        // A sequence under way gets its moment like any sequence after the wait.
        p.held_since = now;
        return keys;
    }
    if (p.held.empty() || now < p.held_since + held_sequence_patience) return keys;
    if (p.held.size() == 1 || !p.held_in_wait) keys += p.held;
    else p.other_sequences = true;
    forget_held(p);
    return keys;
}

double charset_probe_next_due(const charset_probe& p) {
    if (!p.wait_over) return p.deadline;
    if (!p.held.empty()) return p.held_since + held_sequence_patience;
    return -1;
}

bool charset_probe_watching(const charset_probe& p) {
    // A sequence begun in the wait is still settled here after it, so the
    // keys keep their order.
    return !p.wait_over || !p.answered || !p.held.empty();
}

std::string charset_probe_report(const charset_probe& p) {
    const std::string lead = "Caller's character set: ";
    switch (p.basis) {
    case charset_basis::none: return "";
    case charset_basis::answer:
        return lead + (p.choice == charset_choice::utf8 ? "UTF-8" : "CP437") + " (terminal answered)";
    case charset_basis::unreadable_answer: return lead + "CP437 (answer not understood)";
    case charset_basis::no_answer: return lead + "CP437 (no answer)";
    }
    return "";
}
