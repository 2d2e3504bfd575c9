// The roster over an arbitrary name list and player file, paged by an
// arbitrary caller.
//
// Input parts, cut at "====" lines: the name list, the player file, the
// caller's key script (fuzz_queue_events).
//
// The sort gives the same entries, most experienced first; the listing
// keeps the local screen's status row and cursor where they belong.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "addon/frame/messages.h"
#include "addon/frame/startup.h"
#include "addon/hostdata/roster.h"
#include "addon/hostdata/roster_screen.h"
#include "demo/host_writer.h"
#include "platform/platform.h"
#include "tests/support/fuzz_support.h"

namespace {

std::vector<std::string> keys_of(const std::vector<roster_entry>& entries) {
    std::vector<std::string> keys;
    for (const auto& e : entries) keys.push_back(std::to_string(e.experience) + "~" + e.name);
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    fuzz_open_port();
    const auto parts = fuzz_parts(data, size, 3);
    fuzz_put("NAMELIST.DAT", parts[0]);
    fuzz_put("PLAYERS.DAT", parts[1]);
    static const std::string messages = message_file_bytes(demo_messages());
    fuzz_put("Modulex.dat", messages);
    open_message_texts();
    fuzz_queue_events(parts[2]);
    fuzz_mark_status_row();

    std::vector<roster_entry> entries;
    try {
        entries = collect_roster();
    } catch (const run_time_error&) {
        return 0;
    }
    std::vector<roster_entry> sorted = entries;
    sort_roster(sorted);
    FUZZ_CHECK(keys_of(sorted) == keys_of(entries), "the sort keeps every entry");
    for (std::size_t i = 1; i < sorted.size(); ++i)
        FUZZ_CHECK(sorted[i - 1].experience >= sorted[i].experience, sorted[i].name);

    try {
        show_roster();
    } catch (const visit_over&) {
        // The caller stopped paging: idle time-out or a dropped carrier.
    }
    fuzz_check_screen("show_roster");
    return 0;
}
