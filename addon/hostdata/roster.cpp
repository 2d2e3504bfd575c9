// The roster's data: every game name of NAMELIST.DAT with its record in
// PLAYERS.DAT, and the sort by experience.
//
// PLAYERS.DAT is read once per listing into a snapshot. A lookup in it
// answers as a scan from record 1 would: the first record whose trimmed name
// (columns 1-15) equals the key without regard to ASCII case; a record whose
// first byte is below 32 or above 128 ends the used records and is itself
// never found.
#include "addon/hostdata/roster.h"

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "addon/hostdata/host_config.h"
#include "addon/hostdata/namelist.h"
#include "addon/hostdata/player.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

constexpr std::size_t record_size = player_record_size;

void load_snapshot(player_snapshot& s) {
    s.bytes = file_read_all(host_files.data_dir + "PLAYERS.DAT");
    if (s.bytes.size() % record_size != 0)
        s.bytes.append(record_size - s.bytes.size() % record_size, ' ');
    std::size_t records = s.bytes.size() / record_size;
    s.first.reserve(records);
    for (std::size_t n = 0; n < records; ++n) {
        std::string_view record(s.bytes.data() + n * record_size, record_size);
        if (ends_used_records(record)) break;
        s.first.emplace(ascii_upper(trim_right_of(record.substr(0, player_name_width))), n);
    }
    s.loaded = true;
}

// The experience a record sorts by, held as a signed 32-bit number.
int sort_experience(std::string_view record) {
    return static_cast<int>(whole_value_within(record_field(record, &player_record::experience), INT_MIN, INT_MAX));
}

}  // namespace

std::string_view snapshot_record(player_snapshot& s, const std::string& key) {
    if (key.empty() || key.size() > player_name_width) return {};
    if (!s.loaded) load_snapshot(s);
    auto at = s.first.find(ascii_upper(key));
    if (at == s.first.end()) return {};
    return std::string_view(s.bytes.data() + at->second * record_size, record_size);
}

std::vector<roster_entry> collect_roster(player_snapshot& s) {
    std::vector<roster_entry> entries;
    text_reader names = text_open(host_files.data_dir + "NAMELIST.DAT");
    while (!text_eof(names)) {
        roster_entry e;
        e.name = game_name_of_line(text_read_line(names));
        std::string_view record = snapshot_record(s, e.name);
        if (!record.empty()) e.experience = sort_experience(record);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<roster_entry> collect_roster() {
    player_snapshot s;
    return collect_roster(s);
}

void sort_roster(std::vector<roster_entry>& entries) {
    // Shell's gap sort with 1-based indices (entry i is entries[i - 1]). The
    // order of equal values is whatever these exact swaps leave, so the loops
    // must stay as they are.
    const int count = static_cast<int>(entries.size());
    if (count < 2) return;
    for (int gap = count / 2; gap > 0; gap /= 2) {
        for (int i = gap + 1; i <= count; ++i) {
            for (int j = i - gap; j > 0; j -= gap) {
                int k = j + gap;
                if (entries[j - 1].experience > entries[k - 1].experience) break;
                std::swap(entries[j - 1], entries[k - 1]);
            }
        }
    }
}
