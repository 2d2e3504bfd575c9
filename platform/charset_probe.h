// Asking the caller's terminal whether it shows UTF-8, as pure code: bytes
// and times in, the choice and the caller's keys out. No system calls, so it
// can be tested and fuzzed with a made-up clock.
//
// The question (charset_probe_request):
//   CR            the cursor to column 1
//   E1 BA A0      U+1EA0 in UTF-8: one character on a UTF-8 terminal, three
//                 on a CP437 one (none of the three bytes is a control byte
//                 there, nor in Latin-1)
//   ESC [ 6 n     "where is the cursor?"
// The answer, a position report: ESC [ row ; column R. Column 2 means UTF-8;
// any other column, no report within a second, or only other sequences
// (garbage) mean CP437.
//
// What the caller sends while the answer is due is split here: during the
// whole second of the wait every control sequence (ESC [ ... final byte),
// each position report among them, is the terminal's and is taken out, also
// after the first report made the choice; everything else is the caller's
// keys, kept in order. A report can still come after the second is up when
// none came within it: from then on only a position report is taken out, and
// a sequence that could still become one is held back a moment before it is
// given back as keys.
#pragma once

#include <cstddef>
#include <string>

enum class charset_choice : unsigned char { undecided, utf8, cp437 };
// What the choice rests on.
enum class charset_basis : unsigned char { none, answer, unreadable_answer, no_answer };

struct charset_probe {
    charset_choice choice = charset_choice::undecided;
    charset_basis basis = charset_basis::none;
    double deadline = 0;          // the end of the wait for the answer
    bool wait_over = false;       // the deadline has passed
    bool answered = false;        // a position report was taken out
    bool other_sequences = false; // sequences that are no position report came
    std::string held;             // an escape sequence under way
    double held_since = 0;        // when `held` started (or the wait ended)
    bool held_in_wait = false;    // `held` started before the wait was over
    bool held_too_long = false;   // `held` outgrew its cap and is no report
};

extern const std::string charset_probe_request;
// After the choice: back over what the question left on the caller's line
// (CR, blanks, CR), so the next text starts on a clean line.
extern const std::string charset_probe_wipe;

constexpr double charset_probe_patience = 1.0;     // the wait for the answer, seconds
constexpr double held_sequence_patience = 0.3;     // a sequence under way, after the choice
// The caller's keys the connection takes in while the question waits; the
// rest stays unread on the line until the wait is over.
constexpr std::size_t charset_probe_key_room = 64;

// The question was sent at `now`.
void charset_probe_start(charset_probe& p, double now);

// Bytes from the caller (telnet commands already taken out) received at
// `now`; returns the caller's keys among them, in order. The first position
// report before the deadline makes the choice.
std::string charset_probe_receive(charset_probe& p, const std::string& bytes, double now);

// What the passing of time decides: at the deadline the wait is over, and
// CP437 is chosen when no report came; a sequence held for `held_sequence_patience` after the choice is
// given back as keys (a lone ESC, or one begun after the choice) or dropped
// (the terminal's, begun while the answer was awaited). Returns keys.
std::string charset_probe_expire(charset_probe& p, double now);

// The next time charset_probe_expire has something to do, or -1 for never.
double charset_probe_next_due(const charset_probe& p);

// True while bytes from the caller must pass through charset_probe_receive.
bool charset_probe_watching(const charset_probe& p);

// The sysop's report line for the choice, "" while undecided.
std::string charset_probe_report(const charset_probe& p);
