// The command prompt and the area's commands: one key read, one result
// returned to the main loop.
#include "addon/area/commands.h"

#include <string>

#include "addon/area/locations.h"
#include "addon/area/trash_can.h"
#include "addon/frame/messages.h"
#include "addon/frame/frame.h"
#include "addon/frame/status.h"
#include "addon/hostdata/items.h"
#include "addon/hostdata/name_search.h"
#include "addon/hostdata/news.h"
#include "addon/hostdata/own_stats.h"
#include "addon/hostdata/player.h"
#include "addon/hostdata/roster_screen.h"
#include "addon/terminal/input.h"
#include "addon/terminal/output.h"
#include "platform/text.h"

namespace {

// Prints the prompt and returns the upper-cased first character of the key,
// Enter and the empty key being the default key.
char read_command_key() {
    print_newline();
    std::string maximum = decimal_text(items.max_hit_points[level_index(records.skill_level)]);
    print_coded("`0 Time Remaining: `%" + clock_text().substr(0, 9) + ", `0Hits: `%" +
                records.player.hit_points + "`0 of `%" + maximum + crlf + "`% Your Command? `7");
    const std::string& keys = area.key_list;
    char default_key = keys.empty() ? '\r' : keys.back();
    std::string shown = keys.empty() ? std::string() : keys.substr(0, keys.size() - 1);
    print_coded("`4[`@" + shown + "`$" + std::string(1, default_key) + "`4]: `$");
    input.chat = chat_state::allowed;
    std::string key = get_key();
    input.chat = chat_state::not_allowed;
    // A special key of the local keyboard starts with byte 0: that is a key
    // (an unrecognised one), not the empty key that stands for Enter.
    char c = key.empty() ? default_key : key[0];
    c = ascii_upper(c);
    print_newline();
    if (c == '\r') c = default_key;
    return c;
}

command_result dig_command() {
    if (flag_at(records.player.flag_string, trash_dug_mark) != ' ') {
        print_coded(crlf + "`@  Better not risk it.  A doctor might see you or something." + crlf);
        print_newline();
        return prompt_again;
    }
    return move_to(location::trash_can);
}

// The office door opens at exactly 11, 15 or 19 closet fights.
command_result office_door_command() {
    long long fights = round_whole(numeric_value(records.player.closet_fights));
    if (fights == 11 || fights == 15 || fights == 19) return move_to(location::office);
    print_coded(crlf + "`@ Dr. Rudeve's office door is locked right now." + crlf);
    return prompt_again;
}

// The colour-code tester: the player's line is printed with its codes in effect.
command_result colour_tester_command() {
    clear_screen_status();
    print_newline();
    for (int n = message::colour_help_first; n <= message::colour_help_last; ++n) print_message(n);
    print_newline();
    show_input_field(71);
    std::string line = input_line(70);
    print_coded("`$" + crlf + crlf);
    print_message(message::colour_line_shown);
    print_coded_line("  " + line);   // a final backquote must not take the line break
    print_newline();
    press_any_key();
    return redraw;
}

// Being a nuisance: one try a day (the mark is set once a deed of five or
// more characters was tried); half of the tries make the news.
command_result nuisance_command() {
    player_record& p = records.player;
    if (flag_at(p.flag_string, nuisance_mark) != ' ') {
        print_newline();
        print_message(message::nuisance_spent);
        print_message(message::nuisance_spent_more);
        return prompt_again;
    }
    print_coded(crlf + "`@ The other lunatics here seem to be enjoying themselves, but they're not" + crlf +
                "`@ expressing much creativity.  You, with your twisted and troubled mind," + crlf +
                "`@ you decide to be a nuisance in your own style.  So what will you do?" + crlf + crlf);
    show_input_field(77);
    std::string deed = input_line(76);
    print_coded("`$" + crlf + crlf);
    if (deed.size() < 5) {
        print_message(message::nuisance_too_small);
        return prompt_again;
    }
    print_message(message::nuisance_attempt);
    int outcome = random_draw(2);
    set_flag(p.flag_string, nuisance_mark, '.');
    if (outcome == 1) {
        print_message(message::nuisance_unnoticed);
        return prompt_again;
    }
    print_message(message::nuisance_worked);
    print_message(message::nuisance_worked_more);
    set_flag(p.flag_string, prank_mark, ' ');
    add_news(fill_placeholders("`0*1 `2was a nuisance in the Quillane today, after deciding to", p.name, " "), 0);
    add_news(deed, 1);
    return prompt_again;
}

// Index into the item names for a looked-up weapon or defense letter: the
// letter's code minus 64, held to 0-12 (so "0" and a blank give entry 0).
int patient_item_index(const std::string& letter) {
    int index = letter.empty() ? 0 : static_cast<unsigned char>(letter[0]) - 64;
    return index < 0 ? 0 : (index > 12 ? 12 : index);
}

void print_patient_file(const found_player& found) {
    const player_record& f = found.fields;
    std::string flags = f.flag_string;
    if (flags.size() < 20) flags.resize(20, ' ');
    const std::string lines[] = {
        "`%-----`7-----`8----- `9" + found.name + "'s Patient File `8-----`7-----`%-----",
        "",
        "",
        "`@        Crazy Bucks On Hand: `$" + f.money_on_hand,
        "`@        Crazy Bucks Stashed: `$" + f.money_stashed,
        "`@            Bedpost Notches: `$" + flags.substr(bedpost_notches - 1, 3),
        "`@                     Weapon: `$" + items.weapon_names[patient_item_index(f.weapon)],
        "`@                    Defense: `$" + items.defense_names[patient_item_index(f.defense)],
        "`@       Has Unfair Advantage? `$" + std::string(flag_at(flags, unfair_advantage_mark) == ' ' ? "NO" : "YES"),
        "`@          Door Guard's Name: `$" + f.door_guard_name,
        "",
        "",
    };
    for (const std::string& line : lines) print_coded(line + crlf);
}

// A look at another player's file in Dr. Rudeve's office; each costs one
// closet fight.
command_result patient_file_command() {
    player_record& p = records.player;
    if (numeric_value(p.closet_fights) <= 0) {
        print_coded(crlf + "`# Somehow, a feeling of sanity overcomes you, and you decide not to peek" + crlf +
                    "`# at another player's information." + crlf);
        return prompt_again;
    }
    print_coded(crlf + "`6 View which player file (complete or partial name)? ");
    show_input_field(16);
    std::string typed = input_line(15);
    print_coded("`7" + crlf);
    if (trim_blanks(typed).empty()) {
        print_coded(crlf + "`9 You can't find a person's file without giving a name, you know." + crlf);
        return prompt_again;
    }
    const chosen_player found = find_player_by_part(typed);
    if (found.game_name.empty()) {
        print_coded("`3 Dr. Rudeve doesn't seem to have a file for that patient." + crlf);
        return prompt_again;
    }
    if (same_ignoring_case(found.game_name, p.name)) {
        print_coded("`3 Your own file doesn't seem to be anywhere around." + crlf);
        return prompt_again;
    }
    clear_screen_status();
    print_patient_file(found.player);
    press_any_key();
    p.closet_fights = add_to_field(p.closet_fights, -1, 2);
    return redraw;
}

// What each key does at each location; keys not listed are not recognised.
struct location_command {
    location where;
    char key;
    command_result (*run)();
};
const location_command location_commands[] = {
    {location::hall, '*', [] { return leave_area; }},
    {location::hall, 'W', [] { return move_to(location::hallway); }},
    {location::hall, 'D', dig_command},
    {location::hallway, 'R', [] { return move_to(location::hall); }},
    {location::hallway, 'W', [] { return move_to(location::end_of_hall); }},
    {location::hallway, 'A', colour_tester_command},
    {location::hallway, 'B', nuisance_command},
    {location::end_of_hall, 'R', [] { return move_to(location::hallway); }},
    {location::end_of_hall, 'T', [] { return move_to(location::conversation); }},
    {location::end_of_hall, 'E', office_door_command},
    {location::end_of_hall, 'L', [] { show_roster(); return redraw; }},
    {location::office, 'R', [] { return move_to(location::end_of_hall); }},
    {location::office, 'L', patient_file_command},
};

}  // namespace

std::string command_keys(location where) {
    if (where == location::trash_can) return trash_can_keys;
    std::string keys;
    for (const location_command& c : location_commands)
        if (c.where == where) keys += c.key;
    return keys;
}

command_result command_step(location where) {
    char key = read_command_key();
    if (key == 'V') {
        show_own_stats();
        return redraw;
    }
    if (key == '?') return redraw;
    if (where == location::trash_can) return trash_can_command(key);
    for (const location_command& c : location_commands)
        if (c.where == where && c.key == key) return c.run();
    return unrecognised;
}
