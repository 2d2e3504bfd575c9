// The name list NAMELIST.DAT: one line a player, caller name "~" game name.
#include "addon/hostdata/namelist.h"

#include "addon/frame/messages.h"
#include "addon/hostdata/host_config.h"
#include "addon/hostdata/player.h"
#include "addon/terminal/input.h"
#include "addon/terminal/output.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

constexpr std::size_t game_name_width = player_name_width;

std::string name_list_file() { return host_files.data_dir + "NAMELIST.DAT"; }

}  // namespace

std::string game_name_of_line(const std::string& line) {
    std::size_t tilde = line.find('~');
    if (tilde == std::string::npos) return {};
    return trim_blanks(line.substr(tilde + 1)).substr(0, game_name_width);
}

std::string lookup_game_name(const std::string& caller_name) {
    std::string result;
    arm_trap(trap::name_list);
    text_reader names = text_open(name_list_file());
    std::string wanted = ascii_upper(caller_name);
    while (!text_eof(names)) {
        std::string line = text_read_line(names);
        std::size_t tilde = line.find('~');
        // A line with no divider (an empty line too) leaves the list unreadable.
        if (tilde == std::string::npos) throw run_time_error{"name list line without ~"};
        if (ascii_upper(trim_blanks(line.substr(0, tilde))) == wanted) {
            result = game_name_of_line(line);
            break;
        }
    }
    arm_trap(trap::general);
    return result;
}

chosen_player find_player_by_part(const std::string& part) {
    text_reader names = text_open(name_list_file());
    std::string wanted = ascii_upper(part);
    while (!text_eof(names)) {
        std::string game_name = game_name_of_line(text_read_item(names));
        if (ascii_upper(strip_codes(game_name)).find(wanted) == std::string::npos) continue;
        found_player player = find_player(game_name);
        if (player.name.empty()) continue;  // no record: never offered
        print_coded("`7  Do you mean `%" + game_name + "`$ (Y/N)`7? `4");
        if (ask_yes_no() == "Y") return {game_name, player};
    }
    print_coded("\r\n");
    return {};
}
