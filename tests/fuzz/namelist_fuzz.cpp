// The name list and the lookups over it, with arbitrary NAMELIST.DAT and
// PLAYERS.DAT, a caller name, a part of a name and the caller's answers.
//
// Input parts, cut at "====" lines: name list, player file, caller name,
// part of a name, answer script (fuzz_queue_events).
//
// Game names are at most 15 characters with no leading blank; the start-up
// lookup gives the game name of a line of the list or nothing; the partial
// search only ever returns a name that contains the part and has a record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "addon/frame/startup.h"
#include "addon/hostdata/host_config.h"
#include "addon/hostdata/name_search.h"
#include "addon/hostdata/namelist.h"
#include "addon/hostdata/player.h"
#include "addon/terminal/output.h"
#include "platform/platform.h"
#include "tests/support/fuzz_support.h"

namespace {

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

void check_game_name(const std::string& name) {
    FUZZ_CHECK(name.size() <= 15, name);
    FUZZ_CHECK(name.empty() || name[0] != ' ', name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    fuzz_open_port();
    const auto parts = fuzz_parts(data, size, 5);
    const std::string &list = parts[0], &caller = parts[2], &part = parts[3];
    fuzz_put("NAMELIST.DAT", list);
    fuzz_put("PLAYERS.DAT", parts[1]);

    const auto lines = text_split_lines(file_read_text(host_files.data_dir + "NAMELIST.DAT"));
    for (const auto& line : lines) {
        const std::string name = game_name_of_line(line);
        check_game_name(name);
        if (line.find('~') == std::string::npos) FUZZ_CHECK(name.empty(), line);
    }

    try {
        const std::string found = lookup_game_name(caller);
        check_game_name(found);
        if (!found.empty()) {
            bool from_a_line = false;
            for (const auto& line : lines) from_a_line = from_a_line || game_name_of_line(line) == found;
            FUZZ_CHECK(from_a_line, found);
        }
    } catch (const run_time_error&) {
        // A line without "~" before the caller's line: the list is unreadable.
    }

    if (part.empty()) return 0;   // the patient-file command refuses an empty part
    fuzz_queue_events(parts[4]);
    std::string chosen;
    try {
        chosen = find_player_by_part(part).game_name;
    } catch (const visit_over&) {
        return 0;   // the caller stopped answering: idle time-out
    }
    if (chosen.empty()) return 0;
    check_game_name(chosen);
    FUZZ_CHECK(upper(strip_codes(chosen)).find(upper(part)) != std::string::npos, chosen);
    FUZZ_CHECK(!find_player(chosen).name.empty(), chosen);
    return 0;
}
