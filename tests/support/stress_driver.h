// Support for the load and fault tests: a host shared by many nodes, the
// real add-on started per node on a pipe pair, the scripted visit that a
// caller makes, and the checks of the host files afterwards.
//
// Each door is a separate process in a session of its own (no controlling
// terminal, so no local console); its standard error goes to a file in its
// node directory, so the sysop's reports can be read after it ended.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "demo/host_writer.h"
#include "tests/support/ansi_text.h"
#include "tests/support/temp_dir.h"

namespace stress {

constexpr double marker_deadline = 20.0;   // a loaded machine, not the program's speed
constexpr std::size_t record_size = 240;

inline const char* const prompt_marker = "Your Command?";
inline const char* const any_key_marker = "PresS AnY KeY To ContinuE";
inline const std::string crlf = "\r\n";
inline const std::string line_cursor = "\xDE\b";   // shown by line input once it is ready
// 29 blanks, a colour code, 15 single lines.
inline const std::string separator_line = std::string(29, ' ') + "`8" + std::string(15, '\xC4');

double now();

// A count from the environment (for `make stress`), or the default.
int scale(const char* variable, int fallback);

std::string today();

// A directory for a stress host; QUILLANE_STRESS_KEEP=1 keeps it after the
// run, for a look at the files the nodes left.
temp_dir host_dir(const char* stem = "quillane-stress");

// ---------------------------------------------------------------------------
// One running program with the caller's end of its pipes.
struct door {
    pid_t pid = -1;
    int to_program = -1, from_program = -1;
    std::string transcript;   // bytes as sent
    std::string plain;        // the same without ESC sequences
    std::size_t seen = 0;     // markers are looked for in `plain` after the last one found
    ansi_stripper to_plain;   // a sequence split between two reads
    bool exited = false;
    int raw_status = 0;

    // `dir` is the current directory; standard error goes to dir + "stderr.txt".
    bool start(const std::string& program, const std::vector<std::string>& args, const std::string& dir);

    void send(const std::string& bytes);

    void take(const char* bytes, std::size_t n);

    // Reads what arrives within `ms`; false once the program's end is closed.
    bool read_some(int ms);

    // Index of the marker that shows first after the last one found, or -1
    // when none shows within `seconds` or the output ends first.
    int wait_any(const std::vector<std::string>& markers, double seconds = marker_deadline);
    bool wait_for(const std::string& marker, double seconds = marker_deadline);

    // Closes the caller's end of both pipes: a hang-up.
    void hang_up();

    // Waits for the end of the process (reading its output meanwhile).
    bool wait_exit(double seconds);
    bool exited_zero() const { return exited && WIFEXITED(raw_status) && WEXITSTATUS(raw_status) == 0; }
    std::string status_text() const;

    // The last part of what the caller saw, for a failure message.
    std::string tail(std::size_t n = 1500) const;

    door() = default;
    door(const door&) = delete;
    door& operator=(const door&) = delete;
    ~door();
};

// ---------------------------------------------------------------------------
// A host whose data directory many nodes share. Bystanders come first in the
// player file (players who never visit); visitor k plays from its own node
// directory with caller "Caller kkk" and player "Inmate kkk".
struct shared_host {
    std::string root, data, news;
    std::vector<host_player> players;   // the player file as written, in record order
    int bystanders = 0;
    std::vector<std::string> node_dirs; // one per visitor
    std::vector<int> node_numbers;

    int visitors() const { return static_cast<int>(node_dirs.size()); }
    int record_of(int visitor) const { return bystanders + visitor + 1; }   // from 1
    const host_player& original(int visitor) const { return players[static_cast<std::size_t>(bystanders + visitor)]; }
};

std::string three_digits(int k);
inline std::string visitor_name(int k) { return "Inmate " + three_digits(k); }
inline std::string caller_name(int k) { return "Caller " + three_digits(k); }

// The command line reads two digits of node number, so nodes go 1 to 99 and
// then start again (each node directory still has its own node files).
shared_host make_shared_host(const std::string& root, int visitors, int bystanders = 3);

bool start_visitor(door& d, const shared_host& h, int k);

// ---------------------------------------------------------------------------
// The scripted visit: the greeting, a dig in the trash can, a nuisance, the
// roster, a look at another player's file in the office, and leaving.

enum class dig_outcome { none, found, nothing, caught };

struct visit_plan {
    char dig_key = '1';        // '1' money, '2' experience
    std::string wish;          // 4 to 20 characters
    std::string deed;          // 5 or more characters
    std::string file_of;       // a name part that matches exactly one other player
};

struct visit_result {
    bool script_done = false;   // the script ran to its end (or to the end a caught dig makes)
    bool dug = false;           // the day's dig was spent (key 1 or 2 pressed)
    dig_outcome dig = dig_outcome::none;
    bool nuisance_tried = false;  // a deed was typed in
    int nuisance = 0;           // 0 not known yet, 1 nothing happened, 2 it made the news
    bool file_viewed = false;   // the patient file was shown
    bool left = false;          // '*' was sent at the hall
    int steps = 0;              // keys sent so far
    std::string failure;        // what the script waited for in vain
};

visit_plan plan_for(int k, int other);

// Runs the script. `fault(step)` is asked after each key is sent (and once,
// with step 0, when the greeting has shown); when it returns true the script
// stops there: the test has done something to the program.
visit_result run_visit(door& d, const visit_plan& plan,
                       const std::function<bool(int)>& fault = nullptr);

// ---------------------------------------------------------------------------
// What the host files should hold.

inline long numeric(const std::string& text) { return std::atol(text.c_str()); }

// Stuff.Dat, one item a line: the per-level money rewards are items 113-124,
// the experience rewards 125-136 (after 52 names and details and five tables
// of twelve).
long reward(const shared_host& h, char dig_key, int skill_level);

void set_flag_at(host_player& p, int position, char c);

// The record a completed (or cut short) visit leaves, from what the caller saw.
std::string expected_record(const shared_host& h, int k, const visit_plan& plan, const visit_result& r);

std::string record_at(const std::string& file, int record);

// Lines of a text file; false when the file does not end with a line end or a
// line holds a bare CR or LF (a torn or interleaved write).
bool whole_lines(const std::string& bytes, std::vector<std::string>& lines);

// Every news line a visit can write, for the visitor's plan.
std::vector<std::string> possible_news(const shared_host& h, int k, const visit_plan& plan);

// The columns of a record that a visit may change: money, hit points,
// experience, closet fights, and the marks at flag positions 12, 13, 14, 19.
struct column_range {
    std::size_t from, to;   // 1-based, inclusive
};
inline const column_range changeable[] = {
    {16, 23}, {59, 66}, {67, 74}, {87, 88}, {36 + 12, 36 + 14}, {36 + 19, 36 + 19},
};

bool changeable_column(std::size_t column);

std::string field(const std::string& record, std::size_t from, std::size_t width);

bool digits_field(const std::string& record, std::size_t from, std::size_t width);

// Why `now` is not an image that the visit of the player whose record was
// `before` could have written, or "" when it is one. The visit goes dig,
// nuisance, patient file in this order, so a later change without an
// earlier one means a record made of two images.
std::string image_fault(const std::string& before, const std::string& now);

}  // namespace stress
