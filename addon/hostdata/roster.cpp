// The roster: every game name of NAMELIST.DAT with its record in PLAYERS.DAT,
// sorted by experience and printed 15 rows on the first page, 20 after.
//
// PLAYERS.DAT is read once per listing into a snapshot. A lookup in it
// answers as a scan from record 1 would: the first record whose trimmed name
// (columns 1-15) equals the key without regard to ASCII case; a record whose
// first byte is below 32 or above 128 ends the used records and is itself
// never found. A row's fields are read by the player file's own layout.
#include "addon/hostdata/roster.h"

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "addon/frame/messages.h"
#include "addon/frame/status.h"
#include "addon/hostdata/host_config.h"
#include "addon/hostdata/namelist.h"
#include "addon/hostdata/player.h"
#include "addon/terminal/output.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

constexpr std::size_t record_size = player_record_size;
constexpr int first_page_size = 16;   // the row count starts at 1, so 15 rows
constexpr int later_page_size = 20;

struct player_snapshot {
    bool loaded = false;
    std::string bytes;                                  // every record, the last one filled to full size
    std::unordered_map<std::string, std::size_t> first; // upper-cased name -> record index from 0
};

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

// The record found for `key`, or an empty view. The snapshot is read on the
// first lookup, so a listing of an empty name list never opens the player file.
std::string_view lookup(player_snapshot& s, const std::string& key) {
    if (key.empty() || key.size() > player_name_width) return {};
    if (!s.loaded) load_snapshot(s);
    auto at = s.first.find(ascii_upper(key));
    if (at == s.first.end()) return {};
    return std::string_view(s.bytes.data() + at->second * record_size, record_size);
}

// The experience a record sorts by, held as a signed 32-bit number.
int sort_experience(std::string_view record) {
    return static_cast<int>(whole_value_within(record_field(record, &player_record::experience), INT_MIN, INT_MAX));
}

std::vector<roster_entry> collect_with(player_snapshot& s) {
    std::vector<roster_entry> entries;
    text_reader names = text_open(host_files.data_dir + "NAMELIST.DAT");
    while (!text_eof(names)) {
        roster_entry e;
        e.name = game_name_of_line(text_read_line(names));
        std::string_view record = lookup(s, e.name);
        if (!record.empty()) e.experience = sort_experience(record);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string rule_line() { return "`4" + std::string(74, '\xC4') + crlf; }

void print_header_block() {
    print_message(message::roster_heading);
    print_coded(rule_line());
}

// One row without its line break: the tag at its end may be a backquote.
std::string roster_row(std::string_view record) {
    const player_record f = record_fields(record);
    const std::string& name = f.name;
    const std::string& sex = f.sex;
    const std::string& flags = f.flag_string;
    std::string sex_mark = (sex == "F" || sex == "f") ? pad_to_width(sex, 3) : "   ";
    int codes = 0;
    for (char c : name)
        if (c == '`') ++codes;
    std::string awake = flag_at(flags, knockout_mark) == ' ' ? "`%YES" : "`4NO";
    std::string tag(1, flag_at(flags, roster_tag_mark));
    return "   `$" + sex_mark + pad_to_width(name, 20 + 2 * codes) + "`@" +
           pad_to_width(f.skill_level, 7) + pad_to_width(f.experience, 14) +
           pad_to_width(awake, 10) + pad_to_width("`5" + f.field_90_92, 9) +
           pad_to_width("`2" + flags.substr(roster_marks - 1, 3), 8) + (numeric_value(tag) > 0 ? "`$" : "`9") + tag;
}

}  // namespace

std::vector<roster_entry> collect_roster() {
    player_snapshot s;
    return collect_with(s);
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

void show_roster() {
    player_snapshot s;
    std::vector<roster_entry> entries = collect_with(s);
    sort_roster(entries);

    clear_screen_status();
    int page_size = first_page_size;
    int rows = 1;
    print_coded(crlf + rule_line() + "`!" + std::string(26, ' ') + "KRAZIUM: `@Cast of Crazies" + crlf +
                rule_line());
    print_header_block();
    for (const roster_entry& e : entries) {
        std::string_view record = lookup(s, e.name);
        if (record.empty()) continue;
        if (rows == 0) {
            clear_screen_status();
            print_header_block();
        }
        print_coded_line(roster_row(record));
        if (++rows == page_size) {
            rows = 0;
            page_size = later_page_size;
            print_newline();
            press_any_key();
        }
    }
    print_coded(crlf + crlf);
    if (rows > 0) press_any_key();
}
