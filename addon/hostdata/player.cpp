// The player file PLAYERS.DAT: search by name, the caller's record and the
// write-back of one whole record.
#include "addon/hostdata/player.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "addon/hostdata/host_config.h"
#include "platform/platform.h"
#include "platform/text.h"

records_state records;

namespace {

constexpr std::size_t record_size = player_record_size;

std::string player_file() { return host_files.data_dir + "PLAYERS.DAT"; }

// The bytes of record n of the file image, counted from 1; a short last
// record is as long as it goes.
std::string_view stored_record(const std::string& file, std::size_t n) {
    return std::string_view(file).substr((n - 1) * record_size, record_size);
}

std::size_t record_count(const std::string& file) { return (file.size() + record_size - 1) / record_size; }

// Compared in place: the scan runs over every record before the match.
bool name_matches(std::string_view record, const std::string& key) {
    std::string_view name = record.substr(0, player_name_width);
    std::size_t end = name.find_last_not_of(' ');
    return same_ignoring_case(end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1), key);
}

// A fight count that is not above 0 (negative, blank, not a number) reads as "0".
std::string count_or_zero(const std::string& text) { return numeric_value(text) > 0 ? text : std::string("0"); }

// How a column is read and written.
enum class column_kind {
    text,          // trailing blanks removed when read; cut or filled when written
    whole,         // read and written as it stands (filled when written)
    number,        // trimmed; a text too long for the column is held to its range
    count,         // a number that reads as "0" unless above 0
    whole_count,   // the same, not trimmed (one column)
};

// The record layout, columns 1-based. Columns 239-240 are written as blanks.
struct record_column {
    std::string player_record::*field;
    std::size_t first, width;
    column_kind kind;
};
const record_column record_layout[] = {
    {&player_record::name, 1, 15, column_kind::text},
    {&player_record::money_on_hand, 16, 8, column_kind::number},
    {&player_record::money_stashed, 24, 8, column_kind::number},
    {&player_record::sex, 32, 1, column_kind::text},
    {&player_record::field_33_36, 33, 4, column_kind::text},
    {&player_record::flag_string, 37, 20, column_kind::whole},   // column 56 is always written "|"
    {&player_record::weapon, 57, 1, column_kind::whole},
    {&player_record::defense, 58, 1, column_kind::whole},
    {&player_record::hit_points, 59, 8, column_kind::number},
    {&player_record::experience, 67, 8, column_kind::number},
    {&player_record::skill_level, 75, 2, column_kind::number},
    {&player_record::field_77_86, 77, 10, column_kind::text},
    {&player_record::closet_fights, 87, 2, column_kind::count},
    {&player_record::player_fights, 89, 1, column_kind::whole_count},
    {&player_record::field_90_92, 90, 3, column_kind::text},
    {&player_record::door_guard_name, 93, 10, column_kind::text},
    {&player_record::door_guard_points, 103, 8, column_kind::number},
    {&player_record::field_111_238, 111, 128, column_kind::whole},
};
constexpr std::size_t image_width = 238;

// One column of a stored record, read by its kind; past the end of a short
// record it reads as blanks.
std::string read_column(std::string_view stored, const record_column& c) {
    std::string text(stored.substr(std::min(stored.size(), c.first - 1), c.width));
    text.resize(c.width, ' ');
    switch (c.kind) {
        case column_kind::whole: return text;
        case column_kind::whole_count: return count_or_zero(text);
        case column_kind::count: return count_or_zero(trim_right_of(text));
        case column_kind::text:
        case column_kind::number: break;
    }
    return trim_right_of(text);
}

}  // namespace

player_record record_fields(std::string_view stored) {
    player_record p;
    for (const record_column& c : record_layout) p.*c.field = read_column(stored, c);
    return p;
}

std::string record_field(std::string_view stored, std::string player_record::*field) {
    for (const record_column& c : record_layout)
        if (c.field == field) return read_column(stored, c);
    return {};
}

// A record whose first byte is a control character or above 128 ends the
// used records; 128 itself is an ordinary first character.
bool ends_used_records(std::string_view record) {
    unsigned char first = static_cast<unsigned char>(record[0]);
    return first < 32 || first > 128;
}

namespace {

// A number column: a text that fits goes as it is; a longer one is stored as
// its whole value held to what the column can show, so no digits are cut.
std::string number_column(const std::string& text, int width) {
    if (text.size() <= static_cast<std::size_t>(width)) return pad_to_width(text, width);
    return pad_to_width(fit_number(round_whole(numeric_value(text)), width), width);
}

std::string record_image(const std::string& written_name, const player_record& f, const std::string& skill_level_text) {
    player_record written = f;
    written.name = written_name;
    written.skill_level = skill_level_text;
    std::string image;
    for (const record_column& c : record_layout) {
        const std::string& text = written.*c.field;
        const int width = static_cast<int>(c.width);
        if (c.field == &player_record::flag_string)
            image += pad_to_width(text, width - 1) + "|";
        else if (c.field == &player_record::field_111_238)
            image += text;   // as it stands: the whole image is cut to its width below
        else if (c.kind == column_kind::text || c.kind == column_kind::whole)
            image += pad_to_width(text, width);
        else
            image += number_column(text, width);
    }
    return pad_to_width(image, image_width) + "  ";
}

}  // namespace

found_player find_player(const std::string& key) {
    found_player result;
    // One read of the whole file; the scan still goes from record 1 and stops
    // at the first match or at the end of the used records.
    std::string file = file_read_all(player_file());
    std::size_t count = record_count(file);
    for (std::size_t n = 1; n <= count; ++n) {
        std::string_view record = stored_record(file, n);
        bool done = false;
        if (name_matches(record, key)) {
            result.fields = record_fields(record);
            result.record_number = static_cast<int>(n);
            result.name = result.fields.name;
            done = true;
        }
        // Tested after the comparison: a marker record is never reported.
        if (ends_used_records(record)) {
            result = found_player{};
            done = true;
        }
        if (done) break;
    }
    return result;
}

found_player load_caller_record(const std::string& name) {
    found_player found = find_player(name);
    if (found.name.empty()) return found;
    player_record p = found.fields;
    p.name = name;  // the name-list form; the write-back stores this case
    if (!p.sex.empty()) p.sex = std::string(1, ascii_upper(p.sex[0]));
    records.player = p;
    records.skill_level = static_cast<short>(whole_value_within(p.skill_level, SHRT_MIN, SHRT_MAX));
    return found;
}

void save_player() {
    if (!records.loaded) return;
    const player_record& p = records.player;
    write_player_record(p.name, p.name, p, decimal_text(records.skill_level));
    records.at_save = figures_of(p);
}

record_figures figures_of(const player_record& p) {
    return {round_whole(numeric_value(p.money_on_hand)), round_whole(numeric_value(p.experience)),
            round_whole(numeric_value(p.hit_points))};
}

void write_player_record(const std::string& written_name, const std::string& key, const player_record& fields,
                         const std::string& skill_level_text) {
    // An empty key would only match a blank slot, never a player.
    if (key.empty()) return;
    std::string path = player_file();
    std::string file = file_read_all(path);
    std::size_t count = record_count(file);
    for (std::size_t n = 1; n <= count; ++n) {
        std::string_view record = stored_record(file, n);
        // Nothing at or past the end of the used records is ever rewritten.
        if (ends_used_records(record)) return;
        if (name_matches(record, key)) {
            file_write_at(path, static_cast<long long>((n - 1) * record_size),
                          record_image(written_name, fields, skill_level_text));
            return;
        }
    }
}

char flag_at(const std::string& flags, int position) {
    if (position < 1 || static_cast<std::size_t>(position) > flags.size()) return ' ';
    return flags[static_cast<std::size_t>(position - 1)];
}

void set_flag(std::string& flags, int position, char mark) {
    if (position < 1) return;
    if (flags.size() < static_cast<std::size_t>(position)) flags.resize(static_cast<std::size_t>(position), ' ');
    flags[static_cast<std::size_t>(position - 1)] = mark;
}
