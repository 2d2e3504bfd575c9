// The name list NAMELIST.DAT: one line a player, caller name "~" game name.
#include "addon/hostdata/namelist.h"

#include "addon/hostdata/host_config.h"
#include "addon/hostdata/player.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

constexpr std::size_t game_name_width = player_name_width;

}  // namespace

std::string name_list_file() { return host_files.data_dir + "NAMELIST.DAT"; }

std::string game_name_of_line(const std::string& line) {
    std::size_t tilde = line.find('~');
    if (tilde == std::string::npos) return {};
    return trim_blanks(line.substr(tilde + 1)).substr(0, game_name_width);
}

std::string lookup_game_name(const std::string& caller_name) {
    std::string result;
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
    return result;
}
