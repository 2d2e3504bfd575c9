// The host's list of add-on areas, IGM.DAT, as arbitrary bytes, and an
// arbitrary add-on directory.
//
// Input parts, cut at "====" lines: the old list, the add-on directory.
//
// Split lines join back to the text; uninstalling leaves no line of the
// add-on and every other line as it was; installing appends the entry once
// and keeps the old lines; installing twice is installing once; uninstalling
// after an install gives what uninstalling alone gives.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
