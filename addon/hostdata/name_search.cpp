// The partial-name search's prompts over the name list.
#include "addon/hostdata/name_search.h"

#include "addon/hostdata/namelist.h"
#include "addon/hostdata/player.h"
#include "addon/terminal/input.h"
#include "addon/terminal/output.h"
#include "platform/platform.h"
#include "platform/text.h"

chosen_player find_player_by_part(const std::string& part) {
    text_reader names = text_open(name_list_file());
    std::string wanted = ascii_upper(part);
    while (!text_eof(names)) {
        // A line without "~" yields an empty name, which no non-empty part matches, so it is
        // passed over here where lookup_game_name would throw.
        std::string game_name = game_name_of_line(text_read_item(names));
        // Part "ann" becomes "ANN" and is found in "`%Joanne", compared as "JOANNE"; an empty part
        // matches at position 0.
        if (ascii_upper(strip_codes(game_name)).find(wanted) == std::string::npos) continue;
        found_player player = find_player(game_name);
        if (player.name.empty()) continue;  // no record: never offered
        print_coded("`7  Do you mean `%" + game_name + "`$ (Y/N)`7? `4");
        if (ask_yes_no() == "Y") return {game_name, player};
    }
    // Reached when no offer was accepted, even if none was made.
    print_coded("\r\n");
    return {};
}
