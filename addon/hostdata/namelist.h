// The name list NAMELIST.DAT: caller name "~" game name, one line a player.
#pragma once

#include <string>

std::string lookup_game_name(const std::string& caller_name);
std::string game_name_of_line(const std::string& line);
std::string find_player_by_part(const std::string& part);
