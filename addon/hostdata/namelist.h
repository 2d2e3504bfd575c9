// The name list NAMELIST.DAT: caller name "~" game name, one line a player.
#pragma once

#include <string>

// The game name the name list gives the caller ("" when none does);
// run_time_error when the list is missing or holds a line without "~".
std::string lookup_game_name(const std::string& caller_name);
std::string game_name_of_line(const std::string& line);
// The name list's file under the data directory.
std::string name_list_file();
