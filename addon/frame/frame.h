// What the layers below the frame (terminal, hostdata, area) may ask of it:
// the run state, the end of the visit, the safe points and the random draw.
// They include this header and never startup.h, so nothing below the frame
// depends on how a visit is started or driven. The services declared here
// are defined in visit.cpp, status.cpp (the safe points) and random.cpp.
#pragma once

#include <cstdint>
#include <string>

// The ways a visit ends, for the line the sysop's log gets at the end of the
// run (visit_end_words in startup.cpp holds their words).
enum class visit_end {
    none,              // not named yet
    usage,             // no node number: no visit, no line
    driver_refused,    // the caller's connection was not taken
    not_in_name_list,  // the caller has no game name
    no_player_record,  // the game name has no record
    left,              // the player left the area
    knocked_out,       // the death path
    beaten,            // the fight at the end of the hall
    caught,            // caught digging in the trash can
    time_up,
    idle_time_out,
    line_dropped,      // hang-up, end of file, a failed write, SIGHUP
    signal,            // SIGTERM or SIGINT
    console_gone,      // local mode: the sysop's terminal hung up
    error_report,      // an error trap's report (its message number kept)
    fatal_error,       // the fatal-error stop
};

// The run state: one instance for the whole run.
struct run_state {
    int node = 0;
    std::string caller_name;         // modem configuration item 1
    std::string player_name = "IGM"; // the game name once identified
    int record_number = 0;           // the caller's record in the player file, from 1
    bool port_open = false;          // a caller's connection is in use
    std::string version = "1.2b";
    std::string currency = "Crazy Bucks";
    std::string nurse;               // "Brisa" or "Fenn"
    std::string location_title;      // of the location shown last, for the viewers' summary
    double started = -1;             // monotonic time of the start-up, -1 before it
    visit_end end = visit_end::none; // how the visit is ending
    int end_message = 0;             // the error report's message number
    std::string end_signal;          // the signal that had arrived when it was named
    std::string started_text;        // local time of the start-up, for the visit history
    std::string dig_result;          // the trash can's result word, "" not dug
};
extern run_state run;

// Thrown by everything that "does not come back": the return to the host, the
// ends of the error traps, the usage message. Caught only in quillane_program.
struct visit_over {};

// Names how the visit ends. Called where each way out starts, before it
// prints or saves anything that might itself end the visit: the first way
// named stands, except that an error report or the fatal-error stop replaces
// any other (the sysop must see that something failed).
void note_visit_end(visit_end how, int message = 0);

// Clears the caller's "in the area" mark, saves the record, stops the clock,
// closes the connection and ends the visit.
[[noreturn]] void return_to_host();
// Writes the time-left file, then the return to the host.
[[noreturn]] void quit_sequence();
// Closes the caller's connection if it is in use; the line counts as not in
// use from then on.
void close_connection();

// The caller's line is in use and its carrier is gone.
bool line_dropped();
// A dropped line ends the visit through the return to the host. One check
// per output: the safe point before any byte is written checks, and the
// input loops check where no safe point follows.
void end_visit_if_line_dropped();

// Safe points (status.cpp). serve_events ends the visit on a dropped line or
// SIGTERM/SIGINT, serves a due clock tick and shows the screen buffer; it is
// called between output operations and in every wait. wait_events waits up
// to `seconds` for input while serving events (never past the next tick) and
// returns early when caller input or a local key may be waiting.
void serve_events();
void wait_events(double seconds);

// The one random number generator (random.cpp), xorshift64*: the same
// sequence on every machine for a seed.
struct random_state {
    std::uint64_t bits = 0x9e3779b97f4a7c15ULL;
};
extern random_state rng;
void random_seed(double seed);
double random_fraction();   // in [0, 1)
int random_draw(int n);     // floor(random_fraction() * n) + 1
