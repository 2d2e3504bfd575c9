// The command prompt and the area's commands: one key read, one result code
// returned to the main loop.
#include "addon/area/commands.h"

#include <string>

#include "addon/area/locations.h"
#include "addon/area/trash_can.h"
#include "addon/frame/status.h"
#include "addon/hostdata/items.h"
#include "addon/hostdata/player.h"
#include "addon/terminal/input.h"
#include "addon/terminal/output.h"

namespace {

const std::string crlf = "\r\n";

// Keys that only move the player: location, key, result code.
struct plain_move {
    int location;
    char key;
    int result;
};
const plain_move plain_moves[] = {
    {1, '*', 101}, {1, 'W', 2},
    {2, 'R', 1},   {2, 'W', 3},
    {3, 'R', 2},   {3, 'T', 4},
    {5, 'R', 3},
};

// "12:05" style time text for the prompt, at most 9 characters.
std::string time_remaining_text() {
    std::string seconds = decimal_text(clk.seconds_left);
    if (seconds.size() == 1) seconds = "0" + seconds;
    return (decimal_text(clk.minutes_left) + ":" + seconds).substr(0, 9);
}

// Prints the prompt and returns the upper-cased key, Enter and no key being
// the default key.
char read_command_key() {
    print_newline();
    std::string maximum = decimal_text(items.max_hit_points[level_index(records.skill_level)]);
    print_coded("`0 Time Remaining: `%" + time_remaining_text() + ", `0Hits: `%" +
                records.player.hit_points + "`0 of `%" + maximum + crlf + "`% Your Command? `7");
    const std::string& keys = area.key_list;
    char default_key = keys.empty() ? '\r' : keys.back();
    std::string shown = keys.empty() ? std::string() : keys.substr(0, keys.size() - 1);
    print_coded("`4[`@" + shown + "`$" + std::string(1, default_key) + "`4]: `$");
    input.chat = 1;
    std::string key = get_key();
    input.chat = 0;
    char c = key.empty() ? '\0' : key[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    print_newline();
    if (c == '\0' || c == '\r') c = default_key;
    return c;
}

int dig_command() {
    if (flag_at(records.player.flag_string, trash_dug_mark) != ' ') {
        print_coded(crlf + "`@  Better not risk it.  A doctor might see you or something." + crlf);
        print_newline();
        return -2;
    }
    return 6;
}

// The office door opens at exactly 11, 15 or 19 closet fights.
int office_door_command() {
    long long fights = round_whole(numeric_value(records.player.closet_fights));
    if (fights == 11 || fights == 15 || fights == 19) return 5;
    print_coded(crlf + "`@ Dr. Rudeve's office door is locked right now." + crlf);
    return -2;
}

}  // namespace

int command_step(int location) {
    char key = read_command_key();
    if (key == '?') return -1;
    if (location == 6) return trash_can_command(key);
    for (const plain_move& m : plain_moves)
        if (m.location == location && m.key == key) return m.result;
    if (location == 1 && key == 'D') return dig_command();
    if (location == 3 && key == 'E') return office_door_command();
    return 0;
}
