// The partial-name search: the name list's players offered one by one.
#pragma once

#include <string>

#include "addon/hostdata/player.h"

// The player the caller accepted in a partial search: the game name as the
// name list gives it ("" when none was accepted) and that player's record.
struct chosen_player {
    std::string game_name;
    found_player player;
};
// Offers, in name-list order, every game name that holds `part` (colour
// codes and "*" left out, ASCII case ignored) and has a player record, until
// the caller accepts one.
chosen_player find_player_by_part(const std::string& part);
