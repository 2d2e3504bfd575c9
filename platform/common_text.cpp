// Readers of DOS text files: whole lines, and the comma-separated items of
// the configuration files (quoted items may hold commas). A line ends with
// CR LF or a bare LF; the line end is consumed with the line or item before
// it, so a file "a" CR LF is at its end once "a" has been read.
//
// Below them, the helpers of text.h for what the readers return: blanks,
// ASCII case, widths and the decimal numbers of fixed-width columns.
#include "platform/platform.h"
#include "platform/text.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Length of the line end at `at` (CR LF 2, LF 1), 0 when there is none.
std::size_t line_end_at(const std::string& s, std::size_t at) {
    if (at >= s.size()) return 0;
    if (s[at] == '\n') return 1;
    if (s[at] == '\r' && at + 1 < s.size() && s[at + 1] == '\n') return 2;
    return 0;
}

void must_have_more(const text_reader& r) {
    if (r.pos >= r.data.size()) throw run_time_error{"input past end of file"};
}

}  // namespace

text_reader text_open(const std::string& name) { return text_from(file_read_text(name)); }

text_reader text_from(std::string data) {
    text_reader r;
    r.data = std::move(data);
    return r;
}

bool text_eof(const text_reader& r) { return r.pos >= r.data.size(); }

std::string text_read_line(text_reader& r) {
    must_have_more(r);
    std::size_t start = r.pos;
    std::size_t lf = r.data.find('\n', start);
    if (lf == std::string::npos) {
        r.pos = r.data.size();
        return r.data.substr(start);
    }
    r.pos = lf + 1;
    std::size_t end = lf;
    if (end > start && r.data[end - 1] == '\r') --end;
    return r.data.substr(start, end - start);
}

std::string text_read_item(text_reader& r) {
    must_have_more(r);
    const std::string& s = r.data;
    std::size_t at = r.pos;
    while (at < s.size() && is_blank(s[at])) ++at;

    std::string item;
    if (at < s.size() && s[at] == '"') {
        // A quoted item ends at its closing quote; one that is never closed
        // ends with its line, so a stray quote cannot swallow the file.
        ++at;
        while (at < s.size() && s[at] != '"' && line_end_at(s, at) == 0) item += s[at++];
        if (at < s.size() && s[at] == '"') ++at;
        while (at < s.size() && s[at] != ',' && line_end_at(s, at) == 0) ++at;  // dropped
    } else {
        while (at < s.size() && s[at] != ',' && line_end_at(s, at) == 0) item += s[at++];
        std::size_t keep = item.size();
        while (keep > 0 && is_blank(item[keep - 1])) --keep;
        item.resize(keep);
    }
    // Consume the separator that closed the item.
    if (at < s.size()) {
        if (s[at] == ',') ++at;
        else at += line_end_at(s, at);
    }
    r.pos = at;
    return item;
}

std::vector<std::string> text_split_lines(const std::string& data) {
    std::vector<std::string> lines;
    text_reader r = text_from(data);
    while (!text_eof(r)) lines.push_back(text_read_line(r));
    return lines;
}

std::string trim_right_of(std::string_view text, std::string_view chars) {
    std::size_t end = text.find_last_not_of(chars);
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string trim_left_blanks(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string trim_blanks(std::string_view text) { return trim_right_of(trim_left_blanks(text)); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_upper(std::string text) {
    for (char& c : text) c = ascii_upper(c);
    return text;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

std::string pad_to_width(const std::string& text, int width) {
    std::size_t n = width > 0 ? static_cast<std::size_t>(width) : 0;
    std::string out = text.substr(0, n);
    out.resize(n, ' ');
    return out;
}

double numeric_value(const std::string& text) {
    std::size_t at = 0, size = text.size();
    auto digit = [&](std::size_t i) { return i < size && text[i] >= '0' && text[i] <= '9'; };
    while (at < size && text[at] == ' ') ++at;
    std::size_t start = at;
    if (at < size && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = 0;
    while (digit(at)) ++at, ++digits;
    if (at < size && text[at] == '.') {
        std::size_t after = at + 1;
        std::size_t fraction = 0;
        while (digit(after)) ++after, ++fraction;
        if (digits > 0 || fraction > 0) {
            at = after;
            digits += fraction;
        }
    }
    if (digits == 0) return 0;
    // An exponent counts only when it has digits of its own.
    if (at < size && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t e = at + 1;
        if (e < size && (text[e] == '+' || text[e] == '-')) ++e;
        if (digit(e)) {
            while (digit(e)) ++e;
            at = e;
        }
    }
    std::string number = text.substr(start, at - start);
    double value = std::strtod(number.c_str(), nullptr);
    if (value > DBL_MAX) return DBL_MAX;
    if (value < -DBL_MAX) return -DBL_MAX;
    return value;
}

long long round_whole(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18) return LLONG_MAX;
    if (value <= -9.2e18) return LLONG_MIN;
    return std::llround(value);
}

long long whole_value_within(const std::string& text, long long low, long long high) {
    return std::clamp(round_whole(numeric_value(text)), low, high);
}

std::string decimal_text(long long value) { return std::to_string(value); }

std::string fit_number(long long value, int width) {
    if (width < 1) return std::string();
    std::string text = decimal_text(value);
    if (text.size() <= static_cast<std::size_t>(width)) return text;
    if (value > 0) return std::string(static_cast<std::size_t>(width), '9');
    if (width == 1) return "0";
    // The sign written over the first nine, not put in front: GCC 12 takes
    // an insert at the front for an overlapping copy at -O3 (a false
    // -Wrestrict).
    std::string nines(static_cast<std::size_t>(width), '9');
    nines[0] = '-';
    return nines;
}

std::string add_to_field(const std::string& field, long long amount, int width) {
    long long sum;
    if (__builtin_add_overflow(round_whole(numeric_value(field)), amount, &sum)) sum = amount > 0 ? LLONG_MAX : LLONG_MIN;
    return fit_number(sum, width);
}
