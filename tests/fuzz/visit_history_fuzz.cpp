// The visit history's text as arbitrary bytes, as a damaged or planted file
// would hold it.
//
// Whatever the old text, the rewrite is a whole file: the header first, then
// only lines that decode, at most the hundred kept, the new visit last; a
// visit decoded from any line encodes back to exactly that line; and a
// visit made of the input's bytes comes back field for field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/visit_history.h"
#include "tests/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    for (const std::string& line : lines_of(bytes)) {
        visit_record v;
        if (history_decode(line, v)) FUZZ_CHECK(history_encode(v) == line, line);
    }

    visit_record made;
    const std::vector<std::string> parts = fuzz_parts(data, size, 4);
    made.started = "2026-12-25 08:00:00";
    made.ended = "2026-12-25 09:00:00";
    made.caller = parts[0];
    made.player = parts[1];
    made.ending = parts[2];
    made.trash_can = parts[3];
    made.money = static_cast<long long>(size) - 100;

    const std::string text = history_append(bytes, made);
    const std::vector<std::string> lines = lines_of(text);
    FUZZ_CHECK(!text.empty() && text.back() == '\n', text);
    FUZZ_CHECK(!lines.empty() && lines.front() == history_header(), text);
    FUZZ_CHECK(lines.size() - 1 <= history_keep, text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        visit_record v;
        FUZZ_CHECK(history_decode(lines[i], v), lines[i]);
    }
    const std::vector<visit_record> visits = history_read(text);
    FUZZ_CHECK(visits.size() == lines.size() - 1, text);
    const visit_record& last = visits.back();
    FUZZ_CHECK(last.caller == made.caller && last.player == made.player && last.ending == made.ending &&
                   last.trash_can == made.trash_can && last.money == made.money,
               lines.back());
    return 0;
}
