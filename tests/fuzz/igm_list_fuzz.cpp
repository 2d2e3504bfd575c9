// The host's list of add-on areas, IGM.DAT, as arbitrary bytes, and an
// arbitrary add-on directory.
//
// Input parts, cut at "====" lines: the old list, the add-on directory.
//
// Split lines join back to the text; uninstalling leaves no line of the
// add-on and every other line as it was; installing appends the entry once
// and keeps the old lines; installing twice is installing once; uninstalling
// after an install gives what uninstalling alone gives.
//
// The input is also read as a recipe for a list whose answer is known: lines
// that hold both halves of the add-on's name (in any letter case, order and
// place, or the entry itself) among lines that lack one half, each ended by
// CR LF, LF or (the last) nothing. Uninstalling must give exactly the other
// lines; installing, the list as it was when an entry is there, else the list
// with the entry's two lines, as written out here, after it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "setup/setup.h"
#include "tests/support/fuzz_support.h"

namespace {

std::string without_end(std::string line) {
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.resize(line.size() - 2);
    else if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// Bytes of a line; `no_1`/`no_2` are replaced, LF always.
std::string some_bytes(fuzz_recipe& r, char no_1, char no_2) {
    std::string out;
    for (int length = r.next() % 24; length > 0; --length) {
        char c = static_cast<char>(r.next());
        if (c == '\n' || c == no_1 || c == no_2) c = '-';
        out += c;
    }
    return out;
}

void insert_word(fuzz_recipe& r, std::string& line, const char* word) {
    std::string w;
    for (const char* p = word; *p; ++p) w += (r.next() & 1) ? static_cast<char>(*p - 'A' + 'a') : *p;
    line.insert(line.empty() ? 0 : r.next() % (line.size() + 1), w);
}

struct known_list {
    std::string text, others, directory;
    bool listed = false;
};

known_list build_list(fuzz_recipe& r) {
    known_list list;
    for (int length = r.next() % 40; length > 0; --length) {
        const char c = static_cast<char>(r.next());
        list.directory += (c == '\n' || c == '\r') ? '/' : c;
    }
    while (r.more()) {
        std::string line;
        bool ours = false;
        switch (r.next() % 5) {
        case 0:   // no Q: one half may be there, the other cannot
            line = some_bytes(r, 'q', 'Q');
            if (r.next() & 1) insert_word(r, line, "LANE");
            break;
        case 1:   // no E
            line = some_bytes(r, 'e', 'E');
            if (r.next() & 1) insert_word(r, line, "QUIL");
            break;
        case 2: {   // both halves, either first, with anything around them
            const bool lane_first = r.next() & 1;
            std::string first, second;
            insert_word(r, first, lane_first ? "LANE" : "QUIL");
            insert_word(r, second, lane_first ? "QUIL" : "LANE");
            line = some_bytes(r, 0, 0) + first + some_bytes(r, 0, 0) + second + some_bytes(r, 0, 0);
            ours = true;
            break;
        }
        case 3:
            line = "`@The `0Quillane `@Area";
            ours = true;
            break;
        case 4:
            line = list.directory + "QUILLANE.EXE N*";
            ours = true;
            break;
        }
        const unsigned char end = r.next() % 3;
        line += end == 0 ? "\r\n" : "\n";
        if (end == 2 && !r.more()) line.pop_back();   // the last line may have no end
        list.text += line;
        if (ours) list.listed = true;
        else list.others += line;
    }
    return list;
}

void check_known_list(const std::uint8_t* data, std::size_t size) {
    fuzz_recipe r{data, size};
    const known_list list = build_list(r);
    bool found = true;
    FUZZ_CHECK(rewrite_list(list.text, false, list.directory, found) == list.others, list.text);
    FUZZ_CHECK(found == list.listed, list.text);
    std::string expected = list.text;
    if (!list.listed) {
        if (!expected.empty() && expected.back() != '\n') expected += "\r\n";
        expected += "`@The `0Quillane `@Area\r\n" + list.directory + "QUILLANE.EXE N*\r\n";
    }
    FUZZ_CHECK(rewrite_list(list.text, true, list.directory, found) == expected, list.text);
    FUZZ_CHECK(found == list.listed, list.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_known_list(data, size);
    const auto parts = fuzz_parts(data, size, 2);
    const std::string &old_list = parts[0], &directory = parts[1];

    std::string joined, kept;
    bool listed = false;
    for (const auto& line : split_keeping_ends(old_list)) {
        joined += line;
        if (belongs_to_addon(without_end(line))) listed = true;
        else kept += line;
    }
    FUZZ_CHECK(joined == old_list, old_list);

    bool found = false;
    const std::string removed = rewrite_list(old_list, false, directory, found);
    FUZZ_CHECK(found == listed, old_list);
    FUZZ_CHECK(removed == kept, removed);

    const std::string installed = rewrite_list(old_list, true, directory, found);
    FUZZ_CHECK(found == listed, old_list);
    const std::string entry = addon_entry(directory);
    if (listed) {
        FUZZ_CHECK(installed == old_list, installed);
    } else {
        FUZZ_CHECK(installed.size() >= entry.size() &&
                       installed.compare(installed.size() - entry.size(), entry.size(), entry) == 0,
                   installed);
        FUZZ_CHECK(installed.compare(0, old_list.size(), old_list) == 0, installed);
    }

    // An entry of exactly two lines, as a directory typed at the console gives.
    if (directory.find('\n') != std::string::npos) return 0;
    FUZZ_CHECK(rewrite_list(installed, true, directory, found) == installed && found, installed);
    const std::string removed_again = rewrite_list(installed, false, directory, found);
    FUZZ_CHECK(found, installed);
    // A last line without a line end gets one when the entry goes after it.
    FUZZ_CHECK(removed_again == removed || removed_again == removed + "\r\n", removed_again);
    return 0;
}
