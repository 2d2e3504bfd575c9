// PLAYERS.DAT as arbitrary bytes and an arbitrary key.
//
// Input parts, cut at "====" lines: the player file, the key.
//
// A record found and written back reads again with the same fields (the
// flag column's last position is always stored as "|"), a second write-back
// changes nothing, and no other byte of the file changes; a key that is not
// found writes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "addon/frame/startup.h"
#include "addon/hostdata/host_config.h"
#include "addon/hostdata/player.h"
#include "platform/platform.h"
#include "tests/support/fuzz_support.h"

namespace {

constexpr std::size_t record_size = 240;

bool same_fields(const player_record& a, const player_record& b) {
    return a.name == b.name && a.money_on_hand == b.money_on_hand && a.money_stashed == b.money_stashed &&
           a.sex == b.sex && a.field_33_36 == b.field_33_36 && a.flag_string == b.flag_string &&
           a.weapon == b.weapon && a.defense == b.defense && a.hit_points == b.hit_points &&
           a.experience == b.experience && a.skill_level == b.skill_level && a.field_77_86 == b.field_77_86 &&
           a.closet_fights == b.closet_fights && a.player_fights == b.player_fights &&
           a.field_90_92 == b.field_90_92 && a.door_guard_name == b.door_guard_name &&
           a.door_guard_points == b.door_guard_points && a.field_111_238 == b.field_111_238;
}

// The file outside record n (from 1) is unchanged, and the record itself is
// 240 bytes long after the write.
void check_only_record_changed(const std::string& before, const std::string& after, std::size_t n) {
    const std::size_t at = (n - 1) * record_size;
    FUZZ_CHECK(after.size() == std::max(before.size(), at + record_size), "file size");
    FUZZ_CHECK(after.compare(0, at, before, 0, at) == 0, "records before the written one");
    if (before.size() > at + record_size)
        FUZZ_CHECK(after.compare(at + record_size, std::string::npos, before, at + record_size) == 0,
                   "records after the written one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    const auto parts = fuzz_parts(data, size, 2);
    const std::string& key = parts[1];
    const std::string path = host_files.data_dir + "PLAYERS.DAT";
    fuzz_put("PLAYERS.DAT", parts[0]);

    const found_player search = find_player(key);
    const std::string& found = search.name;
    if (found.empty()) {
        write_player_record("Someone", key, player_record{}, "1");
        FUZZ_CHECK(fuzz_get("PLAYERS.DAT") == parts[0], key);
        return 0;
    }
    const player_record first = search.fields;
    const std::size_t n = static_cast<std::size_t>(search.record_number);
    FUZZ_CHECK(n >= 1 && (n - 1) * record_size < parts[0].size(), key);
    FUZZ_CHECK(first.name.size() <= 15, found);

    write_player_record(first.name, key, first, first.skill_level);
    const std::string once = fuzz_get("PLAYERS.DAT");
    check_only_record_changed(parts[0], once, n);
    FUZZ_CHECK(once.substr((n - 1) * record_size + 55, 1) == "|", key);

    const found_player again = find_player(key);
    FUZZ_CHECK(again.name == found, key);
    FUZZ_CHECK(static_cast<std::size_t>(again.record_number) == n, key);
    player_record expected = first;
    expected.flag_string[19] = '|';
    FUZZ_CHECK(same_fields(again.fields, expected), once.substr((n - 1) * record_size, record_size));

    write_player_record(first.name, key, again.fields, again.fields.skill_level);
    FUZZ_CHECK(fuzz_get("PLAYERS.DAT") == once, key);

    FUZZ_CHECK(load_caller_record(found).record_number == static_cast<int>(n), key);
    return 0;
}
