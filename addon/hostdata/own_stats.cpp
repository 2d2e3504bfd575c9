// The own-stats screen. Each line is a left part cut or filled to a fixed
// width (colour codes counted as characters) followed by the right part; the
// hit-point line carries two codes more on the left and so has width 44.
#include "addon/hostdata/own_stats.h"

#include <string>

#include "addon/frame/messages.h"
#include "addon/frame/frame.h"
#include "addon/frame/status.h"
#include "addon/hostdata/items.h"
#include "addon/hostdata/player.h"
#include "addon/terminal/output.h"
#include "platform/text.h"

namespace {

// A number with a blank in front, or its minus sign in that place. Appended
// to the blank rather than inserted before the number: GCC 12 takes that
// insert for an overlapping copy at -O3 (a false -Wrestrict).
std::string signed_text(long long value) {
    if (value < 0) return decimal_text(value);
    std::string text = " ";
    text += decimal_text(value);
    return text;
}

// The right part ends with a player's field, which may end in a backquote;
// it must not take the line break as its code character.
void two_columns(const std::string& left, int width, const std::string& right) {
    print_coded_line(pad_to_width(left, width) + right);
}

// Shows the item of `field` and stores the field back as its letter.
void item_line(const std::string& label, std::string& field, const std::string* names,
               const std::string* details) {
    field = item_letter(field);
    int index = item_index(field);
    print_coded(label + names[index]);
    print_coded_line("`4: " + details[index]);
}

}  // namespace

std::string item_letter(const std::string& field) {
    return field.empty() ? std::string() : std::string(1, ascii_upper(field[0]));
}

int item_index(const std::string& field) {
    if (field.empty()) return 1;
    const char c = ascii_upper(field[0]);
    if (c == '0') return 0;
    int index = static_cast<unsigned char>(c) - 64;
    return (index < 1 || index > 12) ? 1 : index;
}

void show_own_stats() {
    player_record& p = records.player;
    const std::string& money = run.currency;
    clear_screen_status();
    print_newline();
    print_message(message::chart_rule);
    print_message(message::chart_title);
    print_message(message::chart_rule);
    print_newline();
    two_columns("`5          Your Name: `#" + p.name, 40,
                "`5           Your Sex: `#" + std::string(p.sex == "M" ? "Male" : "Female"));
    two_columns("`5" + money + " on Hand: `#" + p.money_on_hand, 40,
                "`5" + money + " stashed: `#" + p.money_stashed);
    two_columns("`5    Your Hit Points: `#" + p.hit_points + "`5 of`#" +
                    signed_text(items.max_hit_points[level_index(records.skill_level)]),
                44, "`5  Experience Points: `#" + p.experience);
    two_columns("`5        Skill Level:`#" + signed_text(records.skill_level), 40,
                "`5      Closet Fights:`# " + p.closet_fights);
    two_columns("`5      Player Fights:`# " + p.player_fights, 40,
                "`5    Your Door Guard:`# " +
                    (numeric_value(p.door_guard_points) <= 0 ? std::string("None") : p.door_guard_name));
    item_line("`5        Your Weapon: `#", p.weapon, items.weapon_names, items.weapon_details);
    item_line("`5       Your Defense: `#", p.defense, items.defense_names, items.defense_details);
    if (flag_at(p.flag_string, unfair_advantage_mark) != ' ') print_message(message::unfair_advantage);
    print_coded(crlf + crlf);
    press_any_key();
}
