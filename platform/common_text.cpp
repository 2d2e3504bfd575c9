// Readers of DOS text files: whole lines, and the comma-separated items of
// the configuration files (quoted items may hold commas). A line ends with
// CR LF or a bare LF; the line end is consumed with the line or item before
// it, so a file "a" CR LF is at its end once "a" has been read.
#include "platform/platform.h"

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
