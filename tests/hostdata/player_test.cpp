// The player file: search, load, write-back of one record, and the number
// and width helpers of the fixed-width fields.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "addon/hostdata/player.h"
#include "platform/text.h"
#include "tests/support/hostdata_fixture.h"

namespace {

host_player named(const std::string& name) {
    host_player p;
    p.name = name;
    return p;
}

// Records are joined with no separator, so a record is found by its place alone: record n starts
// at byte (n - 1) * 240. A text of another length shifts what follows it, which is why a cut
// record can only stand last.
std::string file_of_records(const std::vector<std::string>& records) {
    std::string out;
    for (const auto& r : records) out += r;
    return out;
}

// Record n (from 1) of a file image.
std::string record_of(const std::string& file, int n) { return file.substr(static_cast<std::size_t>(n - 1) * 240, 240); }

// Columns first..first+width-1 (1-based) of a record.
std::string cols(const std::string& record, int first, int width) {
    return record.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(width));
}

// 128 bytes for columns 111-238 that hold every awkward byte: controls,
// trailing blanks, bytes above 127.
std::string carried_block() {
    std::string block;
    // 37 and 256 share no factor, so the 126 bytes all differ. Among them are a line feed (i =
    // 21), a carriage return (i = 28) and a zero byte (i = 83, since 83 * 37 + 1 = 3072 = 12 *
    // 256). Code that treated the block as text lines or as a C string would lose part of it.
    for (int i = 0; i < 126; ++i) block += static_cast<char>((i * 37 + 1) % 256);
    return block + "  ";
}

}  // namespace

class player_file : public hostdata_test {
protected:
    void players(const std::vector<std::string>& record_texts) { put("PLAYERS.DAT", file_of_records(record_texts)); }
};

// The first byte of a record decides whether the search goes on. A record starting with 0, 31 or
// 200 ends it, so a name behind it is not found; one starting with 128 is an ordinary record that
// can be found itself and lets the search pass.
TEST_F(player_file, search_stops_at_the_end_of_the_used_records) {
    std::string zero_first = player_record_bytes(named("Charlie"));
    zero_first[0] = '\0';
    // A hex escape takes in as many hex digits as follow it, so the letter after it must not be
    // one of A to F. With Z, O and U the first byte stays 0xC8, 0x80 and 0x1F.
    std::string byte_200 = player_record_bytes(named("\xC8Zed"));
    std::string byte_128 = player_record_bytes(named("\x80Okay"));
    std::string byte_31 = player_record_bytes(named("\x1FUnit"));
    auto rec = [](const char* n) { return player_record_bytes(named(n)); };

    struct row {
        std::vector<std::string> file;
        std::string key;
        std::string found;
        int record;
    } rows[] = {
        {{rec("Alpha"), rec("Bravo"), zero_first, rec("Delta"), rec("Echo")}, "Bravo", "Bravo", 2},
        {{rec("Alpha"), rec("Bravo"), zero_first, rec("Delta"), rec("Echo")}, "Echo", "", 0},
        {{rec("Alpha"), byte_200, rec("Yank")}, "\xC8Zed", "", 0},
        {{rec("Alpha"), byte_200, rec("Yank")}, "Yank", "", 0},
        {{rec("Alpha"), byte_128, rec("Yank")}, "\x80Okay", "\x80Okay", 2},
        {{rec("Alpha"), byte_128, rec("Yank")}, "Yank", "Yank", 3},
        {{byte_31, rec("Alpha")}, "Alpha", "", 0},
        {{rec("Alpha"), rec("Bravo")}, "Nobody", "", 0},
        {{}, "Alpha", "", 0},
    };
    for (const auto& r : rows) {
        players(r.file);
        const found_player f = find_player(r.key);
        EXPECT_EQ(f.name, r.found) << r.key;
        if (!r.found.empty()) {
            EXPECT_EQ(f.record_number, r.record) << r.key;
        }
    }
}

TEST_F(player_file, search_key_rules) {
    host_player sixteen = named("ABCDEFGHIJKLMNOP");  // stored as its first 15 characters
    host_player tail = named("Tail");
    // Thirty bytes hold the whole name (1-15), the money on hand (16-23) and seven of the eight
    // columns of the stashed money (24-31). Hit points, at 59-66, are cut off.
    std::string short_last = player_record_bytes(tail).substr(0, 30);
    players({player_record_bytes(named("SMITH")), player_record_bytes(named("`!Ace`2 Hi")),
             player_record_bytes(sixteen), player_record_bytes(named("Twin")), player_record_bytes(named("TWIN")),
             short_last});
    struct row {
        std::string key, found;
        int record;
    } rows[] = {
        {"smith", "SMITH", 1},          // ASCII case ignored, stored form returned
        {"Smith ", "", 0},              // the key is not trimmed
        {" Smith", "", 0},
        {"`!ace`2 hi", "`!Ace`2 Hi", 2},  // colour codes are ordinary characters
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO", 3},
        {"ABCDEFGHIJKLMNOP", "", 0},    // longer than the column never matches
        {"twin", "Twin", 4},            // the first of two equal names
        {"tail", "Tail", 6},            // a short last record is still read
    };
    // Declared outside the loop because the two checks after it look at the result of the last
    // row. The "tail" row has to stay last for them to examine the short record.
    found_player f;
    for (const auto& r : rows) {
        f = find_player(r.key);
        EXPECT_EQ(f.name, r.found) << r.key;
        if (!r.found.empty()) {
            EXPECT_EQ(f.record_number, r.record) << r.key;
        }
    }
    EXPECT_EQ(f.fields.money_on_hand, "100");  // the short record's missing columns read blank
    EXPECT_EQ(f.fields.hit_points, "");
}

TEST_F(player_file, fields_are_read_by_position) {
    host_player p;
    p.name = "Quill";
    p.money_on_hand = "1234";
    p.money_stashed = "-56";
    p.sex = "f";
    p.field_33_36 = "ab";
    p.flag_string = " ^ u  012 +.  xyz  ";  // 19 characters; position 20 blank on file
    p.weapon = " ";
    p.defense = "C";
    p.hit_points = "37";
    p.experience = "9001";
    p.skill_level = "7";
    p.field_77_86 = "host stuff";
    p.closet_fights = "12";
    p.player_fights = "3";
    p.field_90_92 = "W2";
    p.door_guard_name = "Brute";
    p.door_guard_points = "15";
    p.field_111_238 = carried_block();
    players({player_record_bytes(p)});

    const found_player found = find_player("QUILL");
    ASSERT_EQ(found.name, "Quill");
    const player_record& r = found.fields;
    EXPECT_EQ(r.name, "Quill");
    EXPECT_EQ(r.money_on_hand, "1234");
    EXPECT_EQ(r.money_stashed, "-56");
    EXPECT_EQ(r.sex, "f");
    EXPECT_EQ(r.field_33_36, "ab");
    EXPECT_EQ(r.flag_string, " ^ u  012 +.  xyz   ");  // whole 20, not trimmed
    EXPECT_EQ(r.weapon, " ");                         // not trimmed
    EXPECT_EQ(r.defense, "C");
    EXPECT_EQ(r.hit_points, "37");
    EXPECT_EQ(r.experience, "9001");
    EXPECT_EQ(r.skill_level, "7");
    EXPECT_EQ(r.field_77_86, "host stuff");
    EXPECT_EQ(r.closet_fights, "12");
    EXPECT_EQ(r.player_fights, "3");
    EXPECT_EQ(r.field_90_92, "W2");
    EXPECT_EQ(r.door_guard_name, "Brute");
    EXPECT_EQ(r.door_guard_points, "15");
    EXPECT_EQ(r.field_111_238, carried_block());     // whole, trailing blanks kept
}

// The value decides, but the text is what comes back: "x1" and "-3" give "0", while " 4" counts as
// 4 and keeps its blank. player_fights has one column, so a minus sign there stands without a
// digit.
TEST_F(player_file, fight_counts_not_above_zero_read_as_zero) {
    struct row {
        const char* stored;
        bool closet;  // else player_fights (one column)
        const char* read;
    } rows[] = {
        {"-3", true, "0"}, {"  ", true, "0"}, {"x1", true, "0"}, {"0", true, "0"}, {"7", true, "7"},
        {" 4", true, " 4"},  // leading blank kept: only trailing blanks are trimmed
        {" ", false, "0"},  {"-", false, "0"}, {"0", false, "0"}, {"5", false, "5"},
    };
    for (const auto& r : rows) {
        host_player p = named("Fighter");
        if (r.closet) p.closet_fights = r.stored;
        else p.player_fights = r.stored;
        players({player_record_bytes(p)});
        const found_player f = find_player("Fighter");
        ASSERT_EQ(f.name, "Fighter");
        EXPECT_EQ(r.closet ? f.fields.closet_fights : f.fields.player_fights, r.read)
            << "'" << r.stored << "'";
    }
}

// load_caller_record returns the record as found and also fills records.player and
// records.skill_level from it in a converted form. The name there takes the spelling of the key,
// sex becomes upper case or empty, and the level becomes a number, 0 for a text like "x".
TEST_F(player_file, load_copies_the_caller_record) {
    host_player a = named("Other");
    host_player b = named("MIXED Case");
    b.sex = "f";
    b.skill_level = ".6";  // rounded, not cut: 1
    host_player c = named("Blank Sex");
    c.sex = " ";
    c.skill_level = "x";
    players({player_record_bytes(a), player_record_bytes(b), player_record_bytes(c)});

    found_player found = load_caller_record("mixed case");
    EXPECT_EQ(found.name, "MIXED Case");
    EXPECT_EQ(records.player.name, "mixed case");  // the name-list form
    EXPECT_EQ(records.player.sex, "F");
    EXPECT_EQ(records.skill_level, 1);
    EXPECT_EQ(found.record_number, 2);
    EXPECT_EQ(records.player.money_on_hand, "100");

    found = load_caller_record("Blank Sex");
    EXPECT_EQ(found.name, "Blank Sex");
    EXPECT_EQ(records.player.sex, "");
    EXPECT_EQ(records.skill_level, 0);
    EXPECT_EQ(found.record_number, 3);

    // A failed search returns an empty name and leaves the earlier caller in place, so the return
    // value has to be checked; records.player alone does not show the miss.
    EXPECT_EQ(load_caller_record("Stranger").name, "");
    EXPECT_EQ(records.player.name, "Blank Sex");  // nothing copied
    EXPECT_EQ(records.skill_level, 0);
}

TEST_F(player_file, write_back_touches_one_record_only) {
    host_player first = named("First");
    first.field_111_238 = carried_block();
    host_player caller = named("SMITH");
    caller.money_on_hand = "7";
    caller.flag_string = std::string(19, '.') + "X";
    caller.field_111_238 = carried_block();
    host_player last = named("Last");
    std::string caller_bytes = player_record_bytes(caller);
    caller_bytes[238] = '\xFE';  // columns 239-240 hold junk on file
    caller_bytes[239] = 'Z';
    std::string before = file_of_records({player_record_bytes(first), caller_bytes, player_record_bytes(last)});
    put("PLAYERS.DAT", before);

    ASSERT_EQ(load_caller_record("smith").name, "SMITH");
    // save_player writes nothing while this is false (see not_loaded_means_nothing_is_saved), so
    // it has to be true before the save.
    records.loaded = true;
    save_player();

    std::string after = get("PLAYERS.DAT");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(record_of(after, 1), record_of(before, 1));
    EXPECT_EQ(record_of(after, 3), record_of(before, 3));
    std::string r = record_of(after, 2);
    EXPECT_EQ(cols(r, 1, 15), "smith          ");
    EXPECT_EQ(cols(r, 16, 8), "7       ");
    // On a write, position 20 of the flag string becomes "|": the X is replaced, while the 19 dots
    // before it stay.
    EXPECT_EQ(cols(r, 37, 20), std::string(19, '.') + "|");
    EXPECT_EQ(cols(r, 111, 128), carried_block());
    EXPECT_EQ(cols(r, 239, 2), "  ");
    // Everything else goes back as it was read.
    EXPECT_EQ(cols(r, 16, 95), cols(record_of(before, 2), 16, 95).replace(21, 20, std::string(19, '.') + "|"));
}

TEST_F(player_file, skill_level_is_written_as_plain_digits) {
    host_player p = named("Novice");
    p.skill_level = "0";
    players({player_record_bytes(p)});
    ASSERT_EQ(load_caller_record("Novice").name, "Novice");
    records.loaded = true;
    struct row {
        short level;
        // The level has two columns. A shorter number is filled with a blank on the right, and one
        // that does not fit becomes the nearest that does: 150 gives "99", and -15 gives "-9"
        // because the sign takes a column.
        const char* written;
    } rows[] = {{0, "0 "}, {1, "1 "}, {12, "12"}, {-4, "-4"}, {150, "99"}, {-15, "-9"}};
    for (const auto& r : rows) {
        records.skill_level = r.level;
        save_player();
        EXPECT_EQ(cols(record_of(get("PLAYERS.DAT"), 1), 75, 2), r.written) << r.level;
    }
}

TEST_F(player_file, writes_go_to_the_first_match_and_never_past_the_end) {
    std::string marker = player_record_bytes(named("Gone"));
    marker[0] = '\0';
    std::string before = file_of_records({player_record_bytes(named("Twin")), player_record_bytes(named("twin")),
                                          marker, player_record_bytes(named("Hidden"))});
    player_record fields;
    fields.money_on_hand = "555";
    struct row {
        // The key "\0one" equals the marker's stored name exactly, so a search that compared names
        // before testing for the end would match it. The length 4 is needed because a std::string
        // made from the bare literal would stop at the zero byte and be empty.
        std::string key;
        int changed;  // 0: nothing written
    } rows[] = {{"TWIN", 1}, {"Hidden", 0}, {std::string("\0one", 4), 0}, {"Nobody", 0}, {"", 0}};
    for (const auto& r : rows) {
        put("PLAYERS.DAT", before);
        write_player_record("Written", r.key, fields, "1");
        std::string after = get("PLAYERS.DAT");
        ASSERT_EQ(after.size(), before.size()) << r.key;
        for (int n = 1; n <= 4; ++n) {
            if (n == r.changed) EXPECT_EQ(cols(record_of(after, n), 1, 23), "Written        555     ") << r.key;
            else EXPECT_EQ(record_of(after, n), record_of(before, n)) << r.key << " record " << n;
        }
    }
}

TEST_F(player_file, short_last_record_is_written_whole) {
    std::string first = player_record_bytes(named("First"));
    std::string tail = player_record_bytes(named("Tail")).substr(0, 30);
    put("PLAYERS.DAT", first + tail);
    ASSERT_EQ(load_caller_record("Tail").name, "Tail");
    records.loaded = true;
    save_player();
    std::string after = get("PLAYERS.DAT");
    ASSERT_EQ(after.size(), 480u);
    EXPECT_EQ(record_of(after, 1), first);
    // The missing columns were read as blanks and go back by the usual rules.
    host_player whole = named("Tail");
    whole.money_stashed = "0";
    // Blank columns go back in two ways. These fields stay blank, while the skill level and the
    // two fight counts are written as "0", because a blank is read as zero for them.
    whole.sex = whole.weapon = whole.defense = whole.hit_points = whole.experience = whole.door_guard_points = "";
    whole.skill_level = whole.closet_fights = whole.player_fights = "0";
    EXPECT_EQ(record_of(after, 2), player_record_bytes(whole));
}

TEST_F(player_file, not_loaded_means_nothing_is_saved) {
    std::string before = player_record_bytes(named("Quiet"));
    put("PLAYERS.DAT", before);
    records.player.name = "Quiet";
    records.player.money_on_hand = "1";
    save_player();
    EXPECT_EQ(get("PLAYERS.DAT"), before);
}

// Numbers and texts are held to their width differently. A number becomes the nearest value that
// fits, so "123456789" in eight columns is "99999999" and not the cut "12345678"; a text such as
// "Maximilian The Guard" loses its end. An experience of exactly eight digits passes unchanged.
TEST_F(player_file, outsized_fields_are_held_to_their_columns) {
    players({player_record_bytes(named("Big"))});
    player_record f;
    f.money_on_hand = "123456789";
    f.money_stashed = "-123456789";
    f.sex = "Male";
    f.flag_string = "short";
    f.weapon = "AB";
    f.hit_points = "100000000.4";
    f.experience = "12345678";
    f.closet_fights = "-15";
    f.player_fights = "12";
    f.door_guard_name = "Maximilian The Guard";
    f.door_guard_points = "-1000000000";
    f.field_111_238 = "tail";
    write_player_record("A Name Far Too Long", "Big", f, "7");
    std::string r = record_of(get("PLAYERS.DAT"), 1);
    struct row {
        int first, width;
        const char* text;
    } rows[] = {
        {1, 15, "A Name Far Too "}, {16, 8, "99999999"}, {24, 8, "-9999999"}, {32, 1, "M"},
        {37, 20, "short              |"}, {57, 1, "A"}, {59, 8, "99999999"}, {67, 8, "12345678"},
        {75, 2, "7 "}, {87, 2, "-9"}, {89, 1, "9"}, {93, 10, "Maximilian"}, {103, 8, "-9999999"},
        {111, 4, "tail"},
    };
    for (const auto& row : rows) EXPECT_EQ(cols(r, row.first, row.width), row.text) << "column " << row.first;
    EXPECT_EQ(cols(r, 115, 126), std::string(126, ' '));
    // One column has no room for a sign and a digit, so the lowest value it can hold is 0, and -5
    // ends up there.
    f.player_fights = "-5";
    f.field_111_238 = std::string(130, 'x');  // too long: cut at column 238
    // The first write renamed the record, so the key is now its stored 15-column name without the
    // trailing blank, compared without regard to case.
    write_player_record("Big", "a name far too", f, "7");
    r = record_of(get("PLAYERS.DAT"), 1);
    EXPECT_EQ(cols(r, 89, 1), "0");
    EXPECT_EQ(cols(r, 111, 130), std::string(128, 'x') + "  ");
    EXPECT_EQ(get("PLAYERS.DAT").size(), 240u);
}

TEST_F(player_file, missing_file_is_a_run_time_error) {
    EXPECT_THROW(find_player("Anyone"), run_time_error);
    EXPECT_THROW(write_player_record("A", "A", player_record{}, "1"), run_time_error);
}

// Positions count from 1. A read outside the string, at 0 or past its end, gives a blank, and a
// write past the end first fills the gap: setting position 5 of "ab" adds blanks at 3 and 4, then
// the sign.
TEST(player_flags, read_and_written_by_position) {
    std::string flags = "ab";
    EXPECT_EQ(flag_at(flags, 2), 'b');
    EXPECT_EQ(flag_at(flags, 19), ' ');
    EXPECT_EQ(flag_at(flags, 0), ' ');
    set_flag(flags, 5, '+');
    EXPECT_EQ(flags, "ab  +");
    set_flag(flags, 1, '^');
    EXPECT_EQ(flags, "^b  +");
}
