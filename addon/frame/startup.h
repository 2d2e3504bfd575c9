// Start-up, host configuration, daily state, main loop and the return to the
// host: the spine of one visit.
#pragma once

#include <string>

// The run state: one instance for the whole run.
struct run_state {
    int node = 0;
    std::string data_dir;            // prefix of every data file name, used as stored
    std::string news_path;           // host configuration record 2
    std::string caller_name;         // modem configuration item 1
    std::string player_name = "IGM"; // the game name once identified
    int record_number = 0;           // the caller's record in the player file, from 1
    int location = 1;                // current location number
    bool record_loaded = false;
    bool port_open = false;
    std::string version = "1.2b";
    std::string currency = "Crazy Bucks";
    std::string nurse;               // "Brisa" or "Fenn"
};
extern run_state run;

// Thrown by everything that "does not come back": the return to the host, the
// ends of the error traps, the usage message. Caught only in quillane_program.
struct visit_over {};

// The whole run for one command line; returns the exit status (always 0).
// Starts every program-wide state fresh, so tests can run visit after visit.
int quillane_program(const std::string& command_line);
void reset_program_state();

[[noreturn]] void return_to_host();
[[noreturn]] void quit_sequence();

// Node number from the command line; false when it holds no "N".
bool node_from_command_line(const std::string& command_line, int& node);
// "KRAZIUM.CFG"/"MODEM.CFG" for node 0, otherwise "KRAZIUM.<n>"/"MODEM.<n>".
std::string node_file_name(const std::string& base, int node);

void read_host_config();
void greeting();
void daily_state();
void main_loop();

// The one random number generator: floor(u * n) + 1 with u in [0, 1).
void random_seed(double seed);
double random_fraction();
int random_draw(int n);
