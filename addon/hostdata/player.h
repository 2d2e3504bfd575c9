// The host's player file PLAYERS.DAT and the in-memory player record.
//
// Record layout (240 bytes, columns 1-based):
//   1-15 name            16-23 money_on_hand    24-31 money_stashed
//   32 sex               33-36 field_33_36      37-56 flag_string (20 marks)
//   57 weapon            58 defense             59-66 hit_points
//   67-74 experience     75-76 skill_level      77-86 field_77_86
//   87-88 closet_fights  89 player_fights       90-92 field_90_92
//   93-102 door_guard_name 103-110 door_guard_points
//   111-238 field_111_238 239-240 written as two blanks
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t player_record_size = 240;
constexpr std::size_t player_name_width = 15;   // columns 1-15

struct player_record {
    std::string name, money_on_hand, money_stashed, sex, field_33_36, flag_string;
    std::string weapon, defense, hit_points, experience, skill_level;
    std::string field_77_86, closet_fights, player_fights, field_90_92;
    std::string door_guard_name, door_guard_points, field_111_238;
};

// Positions in flag_string, counted from 1.
enum flag_position {
    knockout_mark = 2,
    unfair_advantage_mark = 4,
    bedpost_notches = 7,       // 7-9
    roster_tag_mark = 11,      // shown in the roster's last column
    prank_mark = 12,           // the host's; cleared by a nuisance that made the news
    in_area_mark = 13,
    nuisance_mark = 14,
    roster_marks = 16,         // 16-18, shown in the roster
    trash_dug_mark = 19,
};

// Money on hand, experience and hit points of a record, whole numbers.
struct record_figures {
    long long money = 0, experience = 0, hit_points = 0;
};

struct records_state {
    player_record player;      // the caller's record; its skill_level text is unused
    short skill_level = 0;     // the caller's skill level as a number
    bool loaded = false;       // the caller's record may be written back
    record_figures at_load, at_save;   // its figures when loaded and when last saved
};
extern records_state records;

// The result of a search by name. A record whose stored name is blank is
// never a player, so an empty name always means "not found".
struct found_player {
    std::string name;          // as stored, without trailing blanks; "" when not found
    int record_number = 0;     // counted from 1
    player_record fields;
};

// The first record whose name equals `key` without regard to ASCII case,
// scanning from record 1 up to the end of the used records.
found_player find_player(const std::string& key);
// Finds the caller's record by the name-list name and makes it
// records.player (holding that spelling of the name, the sex upper-cased)
// with its skill level as a number. Nothing changes when none is found.
found_player load_caller_record(const std::string& name);
// Writes records.player back over the caller's record, once it is loaded;
// its figures go to records.at_save.
void save_player();
record_figures figures_of(const player_record& p);
void write_player_record(const std::string& written_name, const std::string& key,
                         const player_record& fields, const std::string& skill_level_text);

// The fields of one stored record, by the layout's rules; a short record
// reads as if filled with blanks.
player_record record_fields(std::string_view stored);
std::string record_field(std::string_view stored, std::string player_record::*field);
// A record whose first byte is below 32 or above 128 ends the used records.
bool ends_used_records(std::string_view record);

// Reads / writes one position of flag_string (1-based); a short string is
// filled with blanks first when written.
char flag_at(const std::string& flags, int position);
void set_flag(std::string& flags, int position, char mark);
