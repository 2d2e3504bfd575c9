// The roster listing: the players most experienced first, 15 rows on the
// first page and 20 on each after, a key awaited at every full page and at
// the end. A row's fields are read by the player file's own layout.
#include "addon/hostdata/roster_screen.h"

#include <string>
#include <string_view>
#include <vector>

#include "addon/frame/messages.h"
#include "addon/frame/status.h"
#include "addon/hostdata/player.h"
#include "addon/hostdata/roster.h"
#include "addon/terminal/output.h"
#include "platform/text.h"

namespace {

constexpr int first_page_size = 16;   // the row count starts at 1, so 15 rows
constexpr int later_page_size = 20;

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

void show_roster() {
    player_snapshot s;
    std::vector<roster_entry> entries = collect_roster(s);
    sort_roster(entries);

    clear_screen_status();
    int page_size = first_page_size;
    int rows = 1;
    print_coded(crlf + rule_line() + "`!" + std::string(26, ' ') + "KRAZIUM: `@Cast of Crazies" + crlf +
                rule_line());
    print_header_block();
    for (const roster_entry& e : entries) {
        std::string_view record = snapshot_record(s, e.name);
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
