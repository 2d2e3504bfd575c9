// The visit history's lines: see visit_history.h for the form.
#include "platform/visit_history.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/text.h"

namespace {

// A visit becomes one line of tab-separated fields and is read back only if every field has the
// exact form expected of it. Encoding escapes the free texts so that tabs and line ends can only
// be separators; decoding splits at the tabs, checks each field and then undoes the escapes.
// Appending works on the text of a whole history: it filters the old lines through the decoder,
// drops the oldest beyond the limit and puts a fresh header on top. The order of these names is
// also the order of the encoder's array and of the decoder's indices, so all three must change
// together.
const char* const field_names[] = {
    "started", "ended", "node", "caller", "player", "minutes", "ending",
    "message", "signal", "money", "experience", "hit_points", "trash_can",
};
constexpr std::size_t field_count = sizeof field_names / sizeof field_names[0];

// An empty text becomes "-", so no escaped field is ever empty; a dash inside a longer text, as in
// "a-b", needs no escape.
std::string escaped(const std::string& text) {
    if (text.empty()) return "-";
    if (text == "-") return "\\-";   // a text that is one dash, not an empty one
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// The reverse of escaped(). On failure `out` may hold a partly decoded text, so callers must not
// use it.
bool unescaped(const std::string& field, std::string& out) {
    out.clear();
    if (field == "-") return true;
    if (field == "\\-") {
        out = "-";
        return true;
    }
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\r') return false;   // the encoder writes every CR as "\r"
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // A backslash as the last character has nothing to escape, so the field is rejected.
        if (++i == field.size()) return false;
        switch (field[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return !out.empty();   // an empty text is written "-", never as nothing
}

// 5 gives "+5", 0 gives "0" and -3 gives "-3", the forms number_of() accepts when `is_signed` is
// set.
std::string signed_text(long long n) { return (n > 0 ? "+" : "") + std::to_string(n); }

// A decimal field in the one form the encoder writes it: no leading zeros,
// a sign only where `is_signed` (then "+" before every number above 0).
// Any other form is no visit, so a line read back is always the line that
// a visit encodes to.
bool number_of(const std::string& field, bool is_signed, long long& out) {
    // The longest value, "-9223372036854775808", has 20 characters.
    if (field.empty() || field.size() > 20) return false;
    std::size_t i = 0;
    if (is_signed && field != "0") {
        if (field[0] != '+' && field[0] != '-') return false;
        i = 1;
    }
    // Rejects a sign without digits, leading zeros such as "007" or "+05", and a signed zero; a
    // plain "0" passes.
    if (i == field.size() || (field[i] == '0' && field.size() > i + 1) || (i == 1 && field[i] == '0'))
        return false;
    for (std::size_t j = i; j < field.size(); ++j)
        if (field[j] < '0' || field[j] > '9') return false;
    // The characters are already checked, so what remains to catch is a value out of range, which
    // strtoll reports through errno alone; a stale errno would look like one.
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(field.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// "YYYY-MM-DD HH:MM:SS", digits where digits stand.
bool time_text(const std::string& field) {
    // Only the shape is checked, not the calendar: a month of 99 passes.
    static const char form[] = "dddd-dd-dd dd:dd:dd";
    if (field.size() != sizeof form - 1) return false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (form[i] == 'd' ? (field[i] < '0' || field[i] > '9') : field[i] != form[i]) return false;
    }
    return true;
}

std::vector<std::string> split_tabs(const std::string& line) {
    // Starting with one empty field makes n tabs give n + 1 fields, so empty fields are kept and
    // counted.
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t') fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

}  // namespace

constexpr const char* history_stem = "quillane-visits.";

std::string history_file_name(int node) { return history_stem + std::to_string(node); }

bool history_file_node(const std::string& name, int& node) {
    const std::string stem = history_stem;
    if (name.compare(0, stem.size(), stem) != 0) return false;
    // A node number may be negative ("N-5" on the command line).
    std::string digits = name.substr(std::min(name.size(), stem.size()));
    const bool negative = !digits.empty() && digits[0] == '-';
    if (negative) digits.erase(0, 1);
    long long n = 0;
    // At most six digits, so the value fits an int. Refusing "-0" and leading zeros leaves each
    // node number a single file name; a bare stem fails because number_of() takes no empty field.
    if (digits.size() > 6 || !number_of(digits, false, n) || (negative && n == 0)) return false;
    node = static_cast<int>(negative ? -n : n);
    return true;
}

std::string history_header() {
    std::string line;
    for (std::size_t i = 0; i < field_count; ++i) line += (i ? "\t" : "") + std::string(field_names[i]);
    return line;
}

std::string history_encode(const visit_record& v) {
    // The two times are written unescaped, so they must already have the form time_text() accepts,
    // or the line will not be read back.
    const std::string fields[field_count] = {
        v.started, v.ended, std::to_string(v.node), escaped(v.caller), escaped(v.player),
        std::to_string(v.minutes), escaped(v.ending), std::to_string(v.message),
        escaped(v.signal), signed_text(v.money), signed_text(v.experience),
        signed_text(v.hit_points), escaped(v.trash_can),
    };
    std::string line;
    for (std::size_t i = 0; i < field_count; ++i) line += (i ? "\t" : "") + fields[i];
    return line;
}

bool history_decode(const std::string& line, visit_record& out) {
    const std::vector<std::string> f = split_tabs(line);
    // The exact count is checked first because the fields are then taken by fixed index.
    if (f.size() != field_count) return false;
    visit_record v;
    long long node = 0, minutes = 0, message = 0;
    if (!time_text(f[0]) || !time_text(f[1])) return false;
    v.started = f[0];
    v.ended = f[1];
    if (!number_of(f[2], false, node) || node < 0 || node > 1000000) return false;
    if (!number_of(f[5], false, minutes) || minutes < 0) return false;
    if (!number_of(f[7], false, message) || message < 0 || message > 1000000) return false;
    if (!unescaped(f[3], v.caller) || !unescaped(f[4], v.player) || !unescaped(f[6], v.ending) ||
        !unescaped(f[8], v.signal) || !unescaped(f[12], v.trash_can))
        return false;
    if (!number_of(f[9], true, v.money) || !number_of(f[10], true, v.experience) || !number_of(f[11], true, v.hit_points))
        return false;
    v.node = static_cast<int>(node);
    v.minutes = static_cast<long>(minutes);
    v.message = static_cast<int>(message);
    // Assigned only after every check has passed, so a rejected line leaves the caller's record
    // untouched.
    out = v;
    return true;
}

std::vector<visit_record> history_read(const std::string& text) {
    std::vector<visit_record> visits;
    for (const std::string& line : lines_of(text)) {
        visit_record v;
        // Lines that do not decode are skipped without an error; the header is one of them, since
        // "started" is not a time.
        if (history_decode(line, v)) visits.push_back(v);
    }
    return visits;
}

std::string history_append(const std::string& old_text, const visit_record& visit) {
    std::vector<std::string> kept;
    for (const std::string& line : lines_of(old_text)) {
        visit_record v;
        // The old line itself is kept, not encoded again. The old header fails to decode and drops
        // out here, so the new one below is not a duplicate.
        if (history_decode(line, v)) kept.push_back(line);
    }
    // Leaves room for the new visit: with a limit of 5 and 7 old lines, first is 3, so 4 old lines
    // and the new one remain.
    std::size_t first = kept.size() >= history_keep ? kept.size() - (history_keep - 1) : 0;
    std::string text = history_header() + "\n";
    for (std::size_t i = first; i < kept.size(); ++i) text += kept[i] + "\n";
    return text + history_encode(visit) + "\n";
}
