// The trash can: one dig a day for Crazy Bucks (key 1) or
// experience (key 2); key 3 goes back to the hall. A dig draws the member of
// staff who might catch the player, then the outcome: 1 caught, 2-3 found,
// 4-6 nothing.
#include "addon/area/trash_can.h"

#include <string>
#include <string_view>

#include "addon/frame/frame.h"
#include "addon/frame/status.h"
#include "addon/hostdata/host_config.h"
#include "addon/hostdata/items.h"
#include "addon/hostdata/news.h"
#include "addon/hostdata/player.h"
#include "addon/terminal/input.h"
#include "addon/terminal/output.h"
#include "platform/platform.h"
#include "platform/text.h"

const char* const trash_can_keys = "123";

namespace {

const char* const catchers[5] = {"Nurse Fenn", "Nurse Brisa", "Dr. Rudeve", "Nurse Revidov", "Lorcan Brix"};
constexpr int reward_factor = 4;
constexpr int money_width = 8;        // columns 16-23
constexpr int experience_width = 8;   // columns 67-74

// The day's dig is spent as soon as a kind of find is chosen.
void spend_dig() {
    set_flag(records.player.flag_string, trash_dug_mark, 'i');
    run.dig_result = "spent";   // until a find is looked for
    file_append(host_files.data_dir + "Quillane.Trs", decimal_text(run.record_number) + crlf);
}

[[noreturn]] void caught(const std::string& catcher) {
    run.dig_result = "caught";
    print_coded(" `#Uh oh... while you were thinking about it, " + catcher + " caught you" + crlf);
    print_coded(" `#in the act.  You are taken away and sedated.  After some time, you find" + crlf);
    print_coded(" `#yourself back in the elevator.  You don't feel so good now." + crlf + crlf);
    add_news(fill_placeholders("`#*1 `5caught `#*2 `5digging through a trash can.", catcher, records.player.name),
             1);
    press_any_key();
    // From a string, not a literal: GCC 12 takes the inlined copy of a
    // literal here for an overlapping one (a false -Wrestrict).
    records.player.hit_points = std::string(1, '1');
    note_visit_end(visit_end::caught);
    write_time_left();
    return_to_host();
}

void found(char key, const std::string& wish) {
    player_record& p = records.player;
    print_coded(" `@ You do indeed find `$" + wish + "`@ in the trash can!" + crlf + crlf);
    int level = level_index(records.skill_level);
    if (key == '1')
        p.money_on_hand = add_to_field(p.money_on_hand, reward_factor * items.money_reward_table[level], money_width);
    else
        p.experience =
            add_to_field(p.experience, reward_factor * items.experience_reward_table[level], experience_width);
    run.dig_result = key == '1' ? "found-money" : "found-experience";
    add_news("`!" + p.name + " `3found `!" + wish + "`3 in a trash can today.", 1);
    press_any_key();
}

}  // namespace

command_result trash_can_command(char key) {
    if (std::string_view(trash_can_keys).find(key) == std::string_view::npos) {
        print_coded(crlf + "`2  .... what are you trying to do?  Make up new options?  Get real." + crlf);
        print_newline();
        return unrecognised;
    }
    if (key == '3') return move_to(location::hall);

    spend_dig();
    print_coded(crlf + "`$ You hope to find _________ (what) in the trash can? ");
    show_input_field(21);
    std::string wish = trim_blanks(input_line(20));
    if (wish.empty()) return move_to(location::hall);
    if (wish.size() < 4) {
        print_coded(" `@ you can't look for THAT in the trash can." + crlf);
        return unrecognised;
    }
    print_coded("`7" + crlf + crlf);

    int catcher = random_draw(5);
    int outcome = random_draw(6);
    if (outcome == 1) caught(catchers[catcher - 1]);
    if (outcome >= 4) {
        run.dig_result = "nothing";
        print_coded(" `@ You were unable to find " + wish + " in there." + crlf + crlf);
        press_any_key();
        return move_to(location::hall);
    }
    found(key, wish);
    return move_to(location::hall);
}
