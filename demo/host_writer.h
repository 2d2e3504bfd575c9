// Writes host-game data files with the exact fixed-width layouts, for the
// demo host and for the tests. Not part of either program.
#pragma once

#include <map>
#include <string>
#include <vector>

struct host_player {
    std::string name;
    std::string money_on_hand = "100", money_stashed = "0", sex = "M", field_33_36 = "";
    std::string flag_string = std::string(19, ' ') + "|";
    std::string weapon = "A", defense = "A", hit_points = "20", experience = "0";
    std::string skill_level = "1", field_77_86 = "", closet_fights = "10", player_fights = "3";
    std::string field_90_92 = "", door_guard_name = "", door_guard_points = "0";
    std::string field_111_238 = "";
};

// One 240-byte player record, every field cut or filled to its column.
std::string player_record_bytes(const host_player& p);
// Fixed 80-byte records, each text filled with blanks.
std::string fixed_records(const std::vector<std::string>& texts, std::size_t width = 80);
// Message file: record n holds texts.at(n); missing numbers are blank records.
std::string message_file_bytes(const std::map<int, std::string>& texts);
std::map<int, std::string> demo_messages();
// Stuff.Dat with all 170 items, one a line.
std::string demo_stuff_dat();
std::string modem_cfg_text(const std::string& caller, int port = 0, int driver_mode = 1);
std::string time_left_text(int minutes, int seconds);
std::string crlf_lines(const std::vector<std::string>& lines);
void write_bytes(const std::string& path, const std::string& bytes);
std::string read_bytes(const std::string& path);   // empty when missing

struct host_options {
    int node = 0;
    std::string caller = "Sam Sysop";
    int minutes = 60, seconds = 0;
    std::vector<host_player> players;           // empty: demo_players()
    std::vector<std::string> namelist;          // empty: one line per player
    int port = 0, driver_mode = 1;
};
std::vector<host_player> demo_players();        // the first one is Sam Sysop's player

// Lays a host out under `root`: the node files (KRAZIUM.CFG / KRAZIUM.<n>,
// MODEM.*, TimeLeft.<n>) in root, the data files in root/DATA/, the news
// file root/DATA/NEWS.TXT. Returns the data directory with its final "/".
std::string write_host(const std::string& root, const host_options& options);
