// Status line, one-second clock tick, time limit, delay, time-left file.
#pragma once

#include <string>

#include "addon/frame/frame.h"

enum class tick_phase { held, running, stopped };

struct clock_state {
    int minutes_left = 0;          // signed 32-bit
    int seconds_left = 0;
    bool status_on = false;        // the status-line flag
    tick_phase phase = tick_phase::held;
    bool tick_remembered = false;  // one tick that fell due while held
    double next_tick = 0;          // clock_monotonic() when the next tick is due
    bool in_tick = false;          // a tick is being served (no nesting)
};
extern clock_state clk;

// What the viewers' summary was last made from (serve_events): it is made
// again only when one of these changed.
struct described_state {
    bool told = false;
    int node = 0;
    std::string player_name, caller_name;
    int minutes_left = 0, seconds_left = 0;
    std::string location_title;
    int minutes_in_area = -1;
};
extern described_state described;

// The tick's three phases: held from clock_set_up (a tick that falls due is
// remembered, not served), running from clock_release (the remembered tick
// is served at once), stopped from clock_stop (the return to the host).
void clock_set_up();
void clock_release();
void clock_stop();

// serve_events and wait_events, the safe points, are declared in frame.h.

std::string clock_text();          // "12:05", "0:59"
void clear_screen_status();        // ESC[2J to both screens, status line redrawn
void draw_status_line();
void delay(double seconds);

std::string time_left_file_name(); // "TimeLeft.<n>"
void read_time_left();             // run_time_error when missing or short
void write_time_left();
