// The scripted platform: a fake clock, one queue of scripted events (caller
// bytes, local keys, hang-up, terminate) and a captured caller connection.
//
// Time only moves inside platform_wait. The head of the queue becomes due
// `after` seconds after the previous event was taken; a wait returns at once
// when something the program can take is due, and otherwise jumps the clock to
// the head's time or the end of the wait, whichever comes first. Events are
// taken strictly in queue order: a key never overtakes caller bytes queued
// before it, and the other way round.
#include "platform/platform.h"
#include "platform/script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {

enum class event_kind { caller, key, hangup, terminate, sysop_leaves };

struct script_event {
    event_kind kind;
    std::string bytes;   // caller bytes or the key
    double after;
};

// Everything the scripted platform holds; script_reset starts it fresh.
struct script_state {
    double start_time_of_day = 12 * 3600.0;
    std::string date = "12-22-2026";
    double now = 0;             // fake seconds since script_reset
    double last_taken = 0;      // when the previous event was taken
    std::deque<script_event> queue;

    bool end_requested = false;
    bool carrier_lost = false;

    bool driver_answer = true;
    bool in_use = false;        // opened with a port above 0, not closed
    bool local_mode = false;    // opened with port 0, not closed
    int watch = 2;
    int closes = 0;
    std::string receive;        // caller bytes taken and not yet read
    std::string sent;

    std::vector<std::string> reports;
    std::string plain;
    long long idle_looks = 0;   // waits in a row that neither moved time nor found input
    bool ready_told = false;    // a wait returned early for input still not taken
    bool console_served = false;
    node_summary summary;       // the last console_describe
    std::vector<script_confinement> confinements;
    bool sysop_left = false;    // no keyboard attached since a sysop_leaves event
    int typist_counts = 0;      // keyboard_note_typists calls
    long long carrier_checks = 0;   // port_carrier_lost calls with the port in use
    long long sends = 0;            // port_send calls with the port in use, passed over or not
    long long drop_after_sends = 0; // the carrier drops when `sends` reaches it (0 never)
};

script_state scripted;

constexpr double runaway_seconds = 48 * 3600.0;
constexpr long long runaway_looks = 50'000'000;

bool head_due() { return !scripted.queue.empty() && scripted.now >= scripted.last_taken + scripted.queue.front().after; }

script_event take_head() {
    script_event e = scripted.queue.front();
    scripted.queue.pop_front();
    scripted.last_taken = scripted.now;
    scripted.idle_looks = 0;
    scripted.ready_told = false;
    return e;
}

// Takes the due events that no read operation takes: a hang-up, a
// terminate, and in local mode caller bytes (no connection delivers them, and
// leaving them queued would hold back the keys behind them).
void take_due_signals() {
    while (head_due()) {
        event_kind k = scripted.queue.front().kind;
        if (k == event_kind::hangup) scripted.carrier_lost = true;
        else if (k == event_kind::terminate) scripted.end_requested = true;
        else if (k == event_kind::sysop_leaves) scripted.sysop_left = true;
        else if (!(k == event_kind::caller && scripted.local_mode)) return;
        take_head();
    }
}

bool port_delivers() { return scripted.in_use && !(scripted.watch == 2 && scripted.carrier_lost); }

// Something a read operation would hand over right now.
bool input_ready() {
    if (port_delivers() && !scripted.receive.empty()) return true;
    if (!head_due()) return false;
    const script_event& e = scripted.queue.front();
    return e.kind == event_kind::key || (e.kind == event_kind::caller && port_delivers());
}

void advance_to(double t) {
    if (t > scripted.now) {
        scripted.now = t;
        scripted.idle_looks = 0;
    } else if (++scripted.idle_looks > runaway_looks) {
        std::fprintf(stderr, "scripted platform: the program keeps waiting without time passing "
                             "or input being taken (a busy loop)\n");
        std::abort();
    }
    if (scripted.now > runaway_seconds) {
        std::fprintf(stderr, "scripted platform: more than 48 fake hours have passed; "
                             "the visit never ends\n");
        std::abort();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Script control.

void script_reset(double time_of_day, const std::string& date) {
    scripted = script_state{};
    script_forget_visit_settings();
    scripted.start_time_of_day = time_of_day;
    scripted.date = date;
}

void script_caller(const std::string& bytes, double after) {
    scripted.queue.push_back({event_kind::caller, bytes, after});
}
void script_key(const std::string& key, double after) { scripted.queue.push_back({event_kind::key, key, after}); }
void script_hangup(double after) { scripted.queue.push_back({event_kind::hangup, "", after}); }
void script_terminate(double after) { scripted.queue.push_back({event_kind::terminate, "", after}); }
void script_sysop_leaves(double after) { scripted.queue.push_back({event_kind::sysop_leaves, "", after}); }

void script_set_driver_answer(bool takes_port) { scripted.driver_answer = takes_port; }

std::string script_caller_output() { return scripted.sent; }
void script_clear_caller_output() { scripted.sent.clear(); }
std::vector<std::string> script_reports() { return scripted.reports; }
std::string script_plain_output() { return scripted.plain; }
double script_elapsed() { return scripted.now; }
int script_watch_level() { return scripted.watch; }
bool script_port_open() { return scripted.in_use; }
int script_port_closes() { return scripted.closes; }

// ---------------------------------------------------------------------------
// Clock and events.

double clock_time_of_day() { return std::fmod(scripted.start_time_of_day + scripted.now, 86400.0); }
std::string clock_date() { return scripted.date; }
double clock_monotonic() { return scripted.now; }

void platform_wait(double seconds) {
    take_due_signals();
    if (!(seconds > 0)) seconds = 0;
    // A wait returns at once for waiting input. Once a real wait has returned
    // for it and it is still not taken, the program is not reading just now
    // (a delay): the clock then runs as it would on the machine, so the delay
    // ends. A look (0 seconds) moves no time either way.
    if (input_ready() && (seconds == 0 || !scripted.ready_told)) {
        if (seconds > 0) {
            scripted.ready_told = true;
            scripted.idle_looks = 0;
        } else {
            advance_to(scripted.now);  // counts the look for the busy-loop guard
        }
        return;
    }
    double until = scripted.now + seconds;
    if (!scripted.queue.empty() && !head_due()) until = std::min(until, scripted.last_taken + scripted.queue.front().after);
    advance_to(until);
    take_due_signals();
}

bool platform_end_requested() {
    take_due_signals();
    return scripted.end_requested;
}

std::string platform_signal_name() {
    take_due_signals();
    return scripted.end_requested ? "SIGTERM" : "";
}

void platform_init() {}
void platform_shutdown() {}

void platform_report(const std::string& line) { scripted.reports.push_back(line); }
void platform_print_plain(const std::string& text) { scripted.plain += text; }

std::string keyboard_read() {
    take_due_signals();
    if (!head_due() || scripted.queue.front().kind != event_kind::key) return "";
    scripted.sysop_left = false;
    return take_head().bytes;
}

void keyboard_note_typists() { ++scripted.typist_counts; }
bool keyboard_typists_gone() {
    take_due_signals();
    return scripted.typist_counts > 0 && scripted.sysop_left;
}

void display_refresh() {}

void console_serve(int) { scripted.console_served = true; }
void console_describe(const node_summary& summary) { scripted.summary = summary; }

// Nothing is confined in-process: the test runner goes on. What was asked is kept.
std::string platform_confine(const std::vector<confine_path>& allowed, const std::string& what) {
    scripted.confinements.push_back({allowed, what, scripted.in_use || scripted.local_mode});
    return "Not confined: the scripted platform confines nothing (" + what + ")";
}

// ---------------------------------------------------------------------------
// The caller connection.

bool port_open(const port_config& config) {
    scripted.in_use = false;
    scripted.local_mode = false;
    scripted.watch = 2;
    if (config.port == 0) {
        scripted.local_mode = true;
        return true;
    }
    if (config.driver_mode == 1 && !scripted.driver_answer) return false;
    scripted.in_use = true;
    return true;
}

void port_close() {
    if (scripted.in_use) ++scripted.closes;
    scripted.in_use = false;
    scripted.local_mode = false;
}

bool port_in_use() { return scripted.in_use; }

void port_discard_input() { scripted.receive.clear(); }

bool port_input_waiting() {
    take_due_signals();
    if (!port_delivers()) return false;
    if (scripted.receive.empty() && head_due() && scripted.queue.front().kind == event_kind::caller)
        scripted.receive += take_head().bytes;
    return !scripted.receive.empty();
}

int port_read_char() {
    if (scripted.receive.empty()) return -1;
    unsigned char c = static_cast<unsigned char>(scripted.receive.front());
    scripted.receive.erase(0, 1);
    scripted.ready_told = false;
    return c;
}

void port_send(const std::string& bytes) {
    if (!scripted.in_use) return;
    ++scripted.sends;
    take_due_signals();
    // Levels 1 and 2 pass a text over while the carrier is lost.
    if (scripted.watch >= 1 && scripted.carrier_lost) return;
    scripted.sent += bytes;
    if (scripted.sends == scripted.drop_after_sends) scripted.carrier_lost = true;
}

bool port_carrier_lost() {
    if (!scripted.in_use) return false;
    ++scripted.carrier_checks;
    take_due_signals();
    return scripted.carrier_lost;
}

void port_set_watch(int level) { scripted.watch = level; }

bool script_console_served() { return scripted.console_served; }
std::vector<script_confinement> script_confinements() { return scripted.confinements; }
node_summary script_console_summary() { return scripted.summary; }
int script_typist_counts() { return scripted.typist_counts; }
long long script_carrier_checks() { return scripted.carrier_checks; }
long long script_port_sends() { return scripted.sends; }
void script_hangup_after_sends(long long sends) { scripted.drop_after_sends = scripted.sends + sends; }
