// The scripted platform: what the in-process tests drive.
//
// Time is fake: it only moves when the program waits (platform_wait) and then
// jumps straight to the next scripted event or the end of the wait, so a
// 120-second idle time-out takes microseconds.
//
// Scripted events form one queue in order. Each becomes available `after`
// seconds after the previous event was taken (or after script_reset for the
// first one). Caller bytes of one event arrive together, as one network read
// would deliver them; a local key is one key. When the queue is empty the
// caller simply types nothing more.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

void script_reset(double time_of_day = 12 * 3600.0, const std::string& date = "12-22-2026");

void script_caller(const std::string& bytes, double after = 0);  // bytes from the caller
void script_key(const std::string& key, double after = 0);       // one local key ("\0H" for Up)
void script_hangup(double after = 0);                            // the carrier drops
void script_terminate(double after = 0);                         // SIGTERM arrives
// The sysop who typed leaves: from then on no keyboard is attached, until
// the next local key arrives (a sysop attached again).
void script_sysop_leaves(double after = 0);

void script_set_driver_answer(bool takes_port);  // port_open's answer in driver mode 1 (default true)

std::string script_caller_output();      // every byte sent to the caller so far
void script_clear_caller_output();
std::vector<std::string> script_reports(); // lines given to platform_report
std::string script_plain_output();       // text given to platform_print_plain
// The console's answer to console_menu_refusal ("" a menu can be shown, the
// default); text given to platform_print_error. Neither is cleared by
// script_reset.
void script_set_console_refusal(const std::string& why);
std::string script_error_output();
void script_clear_error_output();
// Settings platform_setting gives, read through their rows of
// platform/settings.h ("" or never given: unset). A visit's setting is
// forgotten by script_reset with the rest of the visit; a lasting one is
// kept across it (a fixture's state directory, so that no visit of the test
// reaches the machine's record). The visit's goes before the lasting one.
// A name without a row: std::logic_error.
void script_set_setting(const std::string& name, const std::string& value);
void script_set_lasting_setting(const std::string& name, const std::string& value);
void script_forget_visit_settings();     // script_reset's part
double script_elapsed();                 // fake seconds since script_reset
int script_watch_level();                // the carrier watch level last set
bool script_port_open();                 // port opened and not closed
int script_port_closes();                // how many times port_close ran with the port open
bool script_console_served();            // console_serve ran since script_reset
node_summary script_console_summary();   // what the program last gave console_describe
// One call of platform_confine: what was asked, and whether the port had
// been opened by then.
struct script_confinement {
    std::vector<confine_path> allowed;
    std::string what;
    bool port_was_open = false;
};
std::vector<script_confinement> script_confinements();   // since script_reset
int script_typist_counts();              // how many times keyboard_note_typists ran
// How many times the program asked whether the carrier is lost while the
// port was in use (on a serial line each such look is one TIOCMGET).
long long script_carrier_checks();
// Texts given to port_send with the port in use, those passed over after a
// hang-up included.
long long script_port_sends();
// The carrier drops right after the caller has been sent `sends` more texts:
// a hang-up in the middle of a long output, where no time passes.
void script_hangup_after_sends(long long sends);
