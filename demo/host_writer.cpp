// The host files of the demo host and the tests, written field by field.
//
// player_record_bytes spells out the 240-byte player record a second time,
// apart from the add-on's own layout table in addon/hostdata/player.cpp, on
// purpose: the tests read what the add-on writes against this independent
// copy, so a slip in one layout shows as a difference instead of agreeing
// with itself. Keep the two apart.
#include "demo/host_writer.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text.h"

// Builds the files of a demo host as byte strings and writes them under one root. The builders
// here turn plain values into fixed-width records or CRLF lines and touch no disk; write_bytes and
// read_bytes do that. write_host makes the directories first, then puts every file in place,
// filling in demo players and caller names where the options give none. Readers find fields and
// records by position, so widths and order are the format.
std::string player_record_bytes(const host_player& p) {
    std::string r;
    r += pad_to_width(p.name, 15);
    r += pad_to_width(p.money_on_hand, 8);
    r += pad_to_width(p.money_stashed, 8);
    r += pad_to_width(p.sex, 1);
    // The numbers in such names are byte columns counted from 1: 15 + 8 + 8 + 1 = 32 bytes come
    // before, so this field fills 33 to 36.
    r += pad_to_width(p.field_33_36, 4);
    r += pad_to_width(p.flag_string, 20);
    r += pad_to_width(p.weapon, 1);
    r += pad_to_width(p.defense, 1);
    r += pad_to_width(p.hit_points, 8);
    r += pad_to_width(p.experience, 8);
    r += pad_to_width(p.skill_level, 2);
    r += pad_to_width(p.field_77_86, 10);
    r += pad_to_width(p.closet_fights, 2);
    r += pad_to_width(p.player_fights, 1);
    r += pad_to_width(p.field_90_92, 3);
    r += pad_to_width(p.door_guard_name, 10);
    r += pad_to_width(p.door_guard_points, 8);
    r += pad_to_width(p.field_111_238, 128);
    // The fields end at byte 238; these two spaces bring the record to 240, and without them each
    // later record would start too early.
    r += "  ";
    return r;
}

// Nothing separates the records, so record n, counted from 1, starts at byte (n - 1) * width.
std::string fixed_records(const std::vector<std::string>& texts, std::size_t width) {
    std::string out;
    for (const auto& t : texts) out += pad_to_width(t, static_cast<int>(width));
    return out;
}

// The highest number sets the length and the gaps become blank records. The demo messages end at
// 317, giving 317 * 80 = 25360 bytes, with message 99 at byte 98 * 80 = 7840.
std::string message_file_bytes(const std::map<int, std::string>& texts) {
    int last = texts.empty() ? 0 : texts.rbegin()->first;
    std::vector<std::string> records(last);
    // A number below 1 would index before the first record and is passed over.
    for (const auto& [n, t] : texts)
        if (n >= 1) records[n - 1] = t;
    return fixed_records(records, 80);
}

// The keys are record numbers in the message file, so a text moved to another key is found under
// another number. Colour codes count towards the 80 bytes of a record.
std::map<int, std::string> demo_messages() {
    return {
        {99, "`@ Everything goes dark.  You slump to the floor of the Quillane, out cold."},
        {130, "`8 ----------------------------------------------------------------------"},
        {131, "`%                   Your Chart, As The Staff Keeps It"},
        {143, "`@ The orderlies say your visiting hours are over.  Out you go!"},
        {144, "`!    Name                  Level  Experience    Awake?    Ward     Tag"},
        {147, "`@ The staff have noted that you have an unfair advantage."},
        {150, "`% Colour codes are a backquote followed by one character:"},
        // The legend: each code character drawn in the colour it selects. The
        // backquote itself cannot be shown (a backquote is always taken as
        // the start of a code), so the heading names it instead.
        {151, " `11 blue            `22 green           `33 cyan            `44 red"},
        {152, " `55 magenta         `66 brown           `77 grey            `88 dark grey"},
        {153, " `99 light blue      `00 light green     `!! light cyan      `@@ light red"},
        {154, " `## light magenta   `$$ yellow          `%% white"},
        {155, "`7 Any other character after the backquote gives plain grey."},
        {156, "`7 Type a line below with codes in it and see how it looks."},
        {157, "`7 A backquote at the very end of a line is dropped."},
        {158, "`7 Codes in your name show up everywhere your name does."},
        {159, "`7 Press Enter when you are done typing."},
        {160, "`% This is how your line comes out:"},
        {225, "`@ SYSOP: The item file could not be read."},
        {226, "`@ SYSOP: A run-time error ended this visit."},
        {227, "`@ SYSOP: The name list could not be read."},
        {253, "`@ That is not something you can do here.  Press ? for the options."},
        {288, "`8 ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"},
        {311, "`$ You get to work on your little act of mischief..."},
        {312, "`7 Nobody even looks up.  What a waste of a good idea."},
        {313, "`7 That is hardly a nuisance at all.  Think bigger."},
        {314, "`$ It works!  The whole hallway erupts in chaos."},
        {315, "`$ The nurses will be talking about this for days."},
        {316, "`7 You have already been a nuisance today."},
        {317, "`7 The staff are watching you now.  Better lie low."},
    };
}

// One item a line with no labels, so an item is known only by its place: 4 * 13 texts, 107 numbers
// and 11 titles make 170 lines. One line more or less shifts all that follow.
std::string demo_stuff_dat() {
    std::vector<std::string> items;
    const char* defense[13] = {"Hospital Gown", "Bathrobe", "Padded Vest", "Straitjacket",
                               "Lab Coat", "Rubber Apron", "Orderly Whites", "Foam Armour",
                               "Mattress Shield", "Riot Padding", "Lead Blanket", "Bubble Suit",
                               "Padded Cell Suit"};
    const char* weapon[13] = {"Bare Hands", "Rolled Newspaper", "Bedpan", "Tongue Depressor",
                              "Rubber Mallet", "Mop Handle", "IV Pole", "Fire Extinguisher",
                              "Meal Tray", "Wheelchair", "Gurney", "Defibrillator",
                              "Industrial Floor Buffer"};
    for (int i = 0; i < 13; ++i) items.push_back(std::string("\"") + defense[i] + "\"");
    // From 0 points for the first defense to 48 for the last; the weapons' texts below run from 2
    // to 62.
    for (int i = 0; i < 13; ++i) items.push_back("\"keeps off about " + std::to_string(i * 4) + " points, more or less\"");
    for (int i = 0; i < 13; ++i) items.push_back(std::string("\"") + weapon[i] + "\"");
    for (int i = 0; i < 13; ++i) items.push_back("\"hits for up to " + std::to_string(2 + i * 5) + "\"");
    // The four blocks of texts above stand for groups 1 to 4, so the numbers start at 5.
    for (int group = 5; group <= 13; ++group) {
        // Group 12 is one value short of the others, which makes 8 * 12 + 11 = 107.
        int count = (group == 12) ? 11 : 12;
        for (int level = 1; level <= count; ++level) {
            long value = 0;
            switch (group) {
                // Grows with the square of the level: 25 at level 1, 15 + 1440 = 1455 at level 12.
                case 6: value = 15 + 10L * level * level; break;      // max hit points
                case 10: value = 50L * level * level; break;          // money reward
                case 11: value = 25L * level * level; break;          // experience reward
                // The group number in the last digits keeps these values apart between groups: 105
                // is group 5 at level 1, 1213 is group 13 at level 12.
                default: value = 100L * level + group; break;
            }
            items.push_back(std::to_string(value));
        }
    }
    const char* titles[11] = {"Visitor", "Patient", "Regular", "Resident", "Old Hand",
                              "Ward Boss", "Legend", "Myth", "Phantom", "Saint", "Director"};
    // Unlike the item texts, the titles stand without quotes.
    for (const char* t : titles) items.push_back(t);
    std::string out;
    for (const auto& i : items) out += i + "\r\n";
    return out;
}

// Nine lines known by their order; the caller, the port and the driver mode vary and the rest are
// fixed.
std::string modem_cfg_text(const std::string& caller, int port, int driver_mode) {
    std::ostringstream s;
    s << caller << "\r\n" << port << "\r\n0\r\n8\r\n0\r\n1\r\n38400\r\n0\r\n" << driver_mode << "\r\n";
    return s.str();
}

// Each number stands between spaces with no leading zeros: 25 and 7 give " 25 \r\n 7 \r\n".
std::string time_left_text(int minutes, int seconds) {
    // Appended piece by piece: GCC 12 takes an insert before the number for
    // an overlapping copy at -O3 (a false -Wrestrict).
    std::string text = " ";
    text += std::to_string(minutes) + " \r\n ";
    text += std::to_string(seconds) + " \r\n";
    return text;
}

// The last line gets its line end too, and no lines give an empty text.
std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// Binary, so that CRLF pairs and padding reach the disk unchanged. An existing file is replaced;
// the directory must be there already.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The order counts: write_host pairs these players with its caller names by position, so Samwise
// belongs to the first.
std::vector<host_player> demo_players() {
    std::vector<host_player> v;
    host_player sam;
    sam.name = "Samwise";
    sam.money_on_hand = "1250";
    sam.experience = "340";
    sam.skill_level = "3";
    sam.hit_points = "74";
    sam.closet_fights = "11";
    sam.weapon = "C";
    sam.defense = "B";
    v.push_back(sam);
    const char* names[] = {"`!Morwenna", "Old Tobias", "Pim", "`@Red `%Ruth", "Dr. Quack"};
    const char* sexes[] = {"F", "M", "M", "F", "M"};
    const char* exp[] = {"980", "120", "5", "4410", "77"};
    // Values are worked out from the index so that the players differ. For i = 3: level 7, 1200 on
    // hand, 3000 stashed, weapon 'G' and defense 'E'.
    for (int i = 0; i < 5; ++i) {
        host_player p;
        p.name = names[i];
        p.sex = sexes[i];
        p.experience = exp[i];
        p.skill_level = std::to_string(1 + i * 2);
        p.money_on_hand = std::to_string(300 * (i + 1));
        p.money_stashed = std::to_string(1000 * i);
        p.weapon = std::string(1, static_cast<char>('A' + i * 2));
        p.defense = std::string(1, static_cast<char>('B' + i));
        // One player with a door guard; the others keep the defaults of host_player.
        if (i == 3) {
            p.door_guard_name = "Brutus";
            p.door_guard_points = "45";
        }
        v.push_back(p);
    }
    return v;
}

// Returns the data directory as an absolute path ending in '/', ready for a file name to be added.
std::string write_host(const std::string& root, const host_options& o) {
    namespace fs = std::filesystem;
    fs::create_directories(root + "/DATA");
    // Made absolute because the path is written into the host's configuration, where it has to
    // hold whatever directory the reader starts in.
    std::string data = fs::absolute(root).lexically_normal().string();
    // A root given as "host/" keeps its slash and "host" has none; either way exactly one comes
    // before DATA.
    if (data.back() != '/') data += '/';
    data += "DATA/";
    std::string news = data + "NEWS.TXT";
    std::string n = std::to_string(o.node);
    // Node 0 has the plain .CFG names, and node 2 has KRAZIUM.2 and MODEM.2. The time file takes
    // the number even for node 0, as TimeLeft.0.
    write_bytes(root + "/" + (o.node == 0 ? std::string("KRAZIUM.CFG") : "KRAZIUM." + n),
                fixed_records({"KRAZIUM HOST", news, "", "", "", data}));
    write_bytes(root + "/" + (o.node == 0 ? std::string("MODEM.CFG") : "MODEM." + n),
                modem_cfg_text(o.caller, o.port, o.driver_mode));
    write_bytes(root + "/TimeLeft." + n, time_left_text(o.minutes, o.seconds));
    write_bytes(data + "Modulex.dat", message_file_bytes(demo_messages()));
    write_bytes(data + "Stuff.Dat", demo_stuff_dat());
    // An empty list means the demo players, not a host without any.
    std::vector<host_player> players = o.players.empty() ? demo_players() : o.players;
    std::string file;
    // Records follow one another directly, so the six demo players make 6 * 240 = 1440 bytes.
    for (const auto& p : players) file += player_record_bytes(p);
    write_bytes(data + "PLAYERS.DAT", file);
    std::vector<std::string> lines = o.namelist;
    // Made only when no list is given, one "caller~player" line for each player in file order,
    // such as "Sam Sysop~Samwise".
    if (lines.empty()) {
        const char* callers[] = {"Sam Sysop", "Morwenna Vale", "Tobias Crane", "Pim Hollow",
                                 "Ruth Marsh", "Quentin Drake"};
        // There are six caller names; from the seventh player on the index is used, so that one
        // becomes "Caller 6".
        for (std::size_t i = 0; i < players.size(); ++i)
            lines.push_back(std::string(i < 6 ? callers[i] : ("Caller " + std::to_string(i)).c_str()) +
                            "~" + players[i].name);
    }
    write_bytes(data + "NAMELIST.DAT", crlf_lines(lines));
    return data;
}
