// The split of what a caller's side sends while the terminal's answer is
// due, fed arbitrary bytes at arbitrary times.
//
// The input's first byte picks the times: bytes are delivered in slices
// 0.1 s apart from a start inside or past the one-second wait. Checked:
// - one read or a byte at a time (at the same times) gives the same keys and
//   the same choice;
// - the keys are the input's bytes in their order, none doubled or made up;
// - bytes without ESC are all keys, and a position report between two runs
//   of them is taken out, whole or split, and chooses by its column when it
//   comes within the second;
// - any number of reports within the second are all taken out;
// - once the time has passed nothing is held back any more.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/charset_probe.h"
#include "tests/support/fuzz_support.h"

namespace {

struct result {
    std::string keys;
    charset_choice choice;
    bool watching;
    std::string held;
};

// `slices` are delivered at `first`, `first` + 0.1, ...; then the clock
// runs on well past every patience.
result feed(const std::vector<std::string>& slices, double first, bool byte_by_byte) {
    charset_probe p;
    charset_probe_start(p, 0);
    result r;
    double now = first;
    for (const std::string& slice : slices) {
        r.keys += charset_probe_expire(p, now);
        if (byte_by_byte) {
            for (char c : slice) r.keys += charset_probe_receive(p, std::string(1, c), now);
        } else {
            r.keys += charset_probe_receive(p, slice, now);
        }
        now += 0.1;
    }
    r.keys += charset_probe_expire(p, now + 5);
    r.keys += charset_probe_expire(p, now + 10);
    r.choice = p.choice;
    r.watching = charset_probe_watching(p);
    r.held = p.held;
    return r;
}

bool subsequence(const std::string& part, const std::string& whole) {
    std::size_t at = 0;
    for (char c : whole)
        if (at < part.size() && part[at] == c) ++at;
    return at == part.size();
}

std::string without_esc(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '\x1b') out += c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const double first = (data[0] % 16) * 0.1;   // 0 to 1.5 s after the question
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> slices;
    for (std::size_t at = 0; at < bytes.size(); at += 7) slices.push_back(bytes.substr(at, 7));

    result whole = feed(slices, first, false);
    result split = feed(slices, first, true);
    FUZZ_CHECK(split.keys == whole.keys, split.keys);
    FUZZ_CHECK(split.choice == whole.choice, bytes);
    FUZZ_CHECK(whole.choice != charset_choice::undecided, bytes);
    FUZZ_CHECK(subsequence(whole.keys, bytes), whole.keys);
    FUZZ_CHECK(whole.held.empty(), whole.held);

    // Keys, a report, keys: the report out, the rest kept.
    const std::string before = without_esc(bytes.substr(0, bytes.size() / 2));
    const std::string after = without_esc(bytes.substr(bytes.size() / 2));
    const int column = data[0] / 16 + 1;
    const std::string report = "\x1b[" + std::to_string(data[0] % 40) + ";" + std::to_string(column) + "R";
    const std::string stream = before + report + after;
    std::vector<std::string> pieces = {before, report.substr(0, report.size() / 2),
                                       report.substr(report.size() / 2), after};
    result answered = feed(pieces, first, false);
    FUZZ_CHECK(answered.keys == before + after, answered.keys);
    FUZZ_CHECK(!answered.watching, stream);
    // The report's first half arrives 0.1 s after `before`, its end 0.2 s.
    const bool in_time = first + 0.2 < charset_probe_patience;
    const bool before_the_deadline = first + 0.1 < charset_probe_patience;
    if (in_time) {
        FUZZ_CHECK(answered.choice == (column == 2 ? charset_choice::utf8 : charset_choice::cp437), stream);
    } else if (!before_the_deadline) {
        FUZZ_CHECK(answered.choice == charset_choice::cp437, stream);
    }
    result answered_split = feed(pieces, first, true);
    FUZZ_CHECK(answered_split.keys == answered.keys, answered_split.keys);
    FUZZ_CHECK(answered_split.choice == answered.choice, stream);

    // Within the second, every report is the terminal's, however many come
    // and whatever keys come between them.
    const std::string keys = without_esc(bytes);
    std::vector<std::string> many;
    for (std::size_t at = 0; at < keys.size() || many.size() < 2; at += 5) {
        many.push_back(keys.substr(at < keys.size() ? at : keys.size(), 5) + report);
        if (many.size() >= 9) {
            many.back() += keys.substr(at + 5 < keys.size() ? at + 5 : keys.size());
            break;
        }
    }
    result reported = feed(many, 0, false);
    FUZZ_CHECK(reported.keys == keys, reported.keys);
    FUZZ_CHECK(reported.choice == (column == 2 ? charset_choice::utf8 : charset_choice::cp437), keys);
    return 0;
}
