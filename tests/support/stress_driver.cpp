/*
 * Runs the door program as child processes on one shared host directory and works out what its
 * files should then hold. make_shared_host writes the players and a directory per visitor,
 * start_visitor starts the program there, and run_visit plays a fixed script over its pipes,
 * waiting for a marker in the output before it answers. What run_visit notes in visit_result is
 * what expected_record applies to the visitor's first record, while image_fault checks rules that
 * hold between steps too. Visitors count from 0, but records, columns and flag positions count
 * from 1.
 */
#include "tests/support/stress_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "demo/host_writer.h"
#include "tests/support/ansi_text.h"
#include "tests/support/temp_dir.h"

namespace stress {

// The steady clock does not jump when the system time is set, so deadlines built on it hold. Only
// differences between two calls mean something.
double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// atoi gives 0 for text that is no number, so "abc", "0" and "-3" all lead to the fallback, as
// does an empty variable.
int scale(const char* variable, int fallback) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return fallback;
    int value = std::atoi(text);
    return value > 0 ? value : fallback;
}

std::string today() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%m-%d-%Y", &local);
    return text;
}

temp_dir host_dir(const char* stem) {
    temp_dir dir(stem);
    const char* keep = std::getenv("QUILLANE_STRESS_KEEP");
    // Any value but an empty one or "0" sets the flag.
    dir.keep = keep && *keep && std::string(keep) != "0";
    return dir;
}

// True means that the fork worked, not that the program runs: a failed chdir or exec shows up
// later as exit code 126 or 127. dir needs its final "/", as the name of the stderr file is added
// straight to it.
bool door::start(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
    int in[2], out[2];
    // Close-on-exec keeps these ends out of other programs started meanwhile, which would
    // otherwise hold a pipe open and delay its end-of-file. The copies dup2 makes on 0 and 1 do
    // not carry the flag, so they survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    // Everything the child needs is made before fork: it only calls
    // async-signal-safe functions, as other threads may hold locks.
    std::string err_path = dir + "stderr.txt";
    std::vector<std::string> words;
    words.push_back(program);
    for (const auto& a : args) words.push_back(a);
    std::vector<char*> argv;
    // The pointers are taken after the last push_back, since a growing vector moves its strings
    // and would leave them dangling.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::setsid();
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (err >= 0) ::dup2(err, 2);
        // The exec comes after this, so a relative program path is looked up from dir.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent has closed its copy of out[1] by now; while it stayed open, reading would not
    // meet end-of-file after the child's exit.
    to_program = in[1];
    from_program = out[0];
    return true;
}

void door::send(const std::string& bytes) {
    std::size_t done = 0;
    // A write may take just part of the bytes, so the loop goes on from done. After hang_up
    // nothing is sent, and a failed write ends quietly: the caller notices when the next marker
    // does not come.
    while (to_program >= 0 && done < bytes.size()) {
        ssize_t n = ::write(to_program, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void door::take(const char* bytes, std::size_t n) {
    // transcript keeps the raw bytes, while plain is the text that markers are searched in.
    transcript.append(bytes, n);
    strip_ansi(to_plain, bytes, n, plain);
}

// False means that no more output can come. A timeout gives true just as new bytes do, so callers
// must watch their own deadline.
bool door::read_some(int ms) {
    if (from_program < 0) return false;
    pollfd p{from_program, POLLIN, 0};
    int ready = ::poll(&p, 1, ms);
    if (ready <= 0) return true;
    char buffer[8192];
    ssize_t got = ::read(from_program, buffer, sizeof buffer);
    if (got > 0) {
        take(buffer, static_cast<std::size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    ::close(from_program);
    // Marks the output as ended, so later calls return at once and hang_up does not close the
    // descriptor again.
    from_program = -1;
    return false;
}

// Returns the index of the marker that comes first in the output, not first in the list, or -1
// when time runs out or the output ends. With 0 seconds it looks at what has already been read.
int door::wait_any(const std::vector<std::string>& markers, double seconds) {
    double deadline = now() + seconds;
    for (;;) {
        int best = -1;
        std::size_t best_at = std::string::npos;
        for (std::size_t i = 0; i < markers.size(); ++i) {
            std::size_t at = plain.find(markers[i], seen);
            if (at < best_at) {
                best_at = at;
                best = static_cast<int>(i);
            }
        }
        if (best >= 0) {
            // The next search starts behind this marker, so one prompt on the screen answers one
            // wait. Text before the marker is passed over for good.
            seen = best_at + markers[static_cast<std::size_t>(best)].size();
            return best;
        }
        double left = deadline - now();
        if (left <= 0) return -1;
        // The extra millisecond rounds up: with 0.0004 seconds left the poll waits 1 ms instead of
        // spinning with 0.
        if (!read_some(static_cast<int>(left * 1000) + 1)) {
            // The end of the output: one last look at what came before it.
            for (std::size_t i = 0; i < markers.size(); ++i)
                if (plain.find(markers[i], seen) != std::string::npos) return wait_any(markers, 0);
            return -1;
        }
    }
}

bool door::wait_for(const std::string& marker, double seconds) {
    return wait_any({marker}, seconds) == 0;
}

void door::hang_up() {
    if (to_program >= 0) ::close(to_program);
    if (from_program >= 0) ::close(from_program);
    // With both set to -1 a second call does nothing, which the destructor relies on after an
    // earlier hang-up.
    to_program = from_program = -1;
}

// Output is read while waiting, since a program blocked on a full pipe would not get to its exit.
bool door::wait_exit(double seconds) {
    double deadline = now() + seconds;
    while (!exited) {
        pid_t got = ::waitpid(pid, &raw_status, WNOHANG);
        if (got == pid) {
            // From here the process is reaped and its number may be used again, so the destructor
            // must not signal it.
            exited = true;
            while (read_some(0) && from_program >= 0) {
                pollfd p{from_program, POLLIN, 0};
                // A process the program left behind can hold the pipe open without writing.
                // Stopping when nothing is ready avoids waiting for an end-of-file that may not
                // come.
                if (::poll(&p, 1, 0) <= 0) break;
            }
            break;
        }
        double left = deadline - now();
        if (left <= 0) return false;
        // Short slices let the exit be noticed within about 10 ms, and within 1 ms close to the
        // deadline.
        int slice = left < 0.01 ? 1 : 10;
        if (from_program >= 0) read_some(slice);
        else ::poll(nullptr, 0, slice);
    }
    return true;
}

std::string door::status_text() const {
    if (!exited) return "still running";
    if (WIFEXITED(raw_status)) return "exit " + std::to_string(WEXITSTATUS(raw_status));
    return "signal " + std::to_string(WTERMSIG(raw_status));
}

std::string door::tail(std::size_t n) const {
    return plain.size() > n ? "..." + plain.substr(plain.size() - n) : plain;
}

door::~door() {
    // Killing a still running child and then waiting for it leaves neither a stray process nor a
    // zombie.
    if (pid > 0 && !exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    hang_up();
}

std::string three_digits(int k) {
    char text[16];
    // Three is the least width: 7 gives "007", 1234 stays "1234".
    std::snprintf(text, sizeof text, "%03d", k);
    return text;
}

// Bystanders are written before visitors, so visitor k is h.players[bystanders + k]. No visit is
// started for a bystander here.
shared_host make_shared_host(const std::string& root, int visitors, int bystanders) {
    shared_host h;
    h.root = root;
    h.bystanders = bystanders;
    const char* bystander_names[] = {"Warden Ash", "`#Nell Gray", "Old Fitch", "Marta Vole"};
    std::vector<std::string> namelist;
    for (int b = 0; b < bystanders; ++b) {
        host_player p;
        p.name = bystander_names[b % 4];
        p.money_on_hand = std::to_string(5000 + b);
        p.experience = std::to_string(700 * (b + 1));
        p.skill_level = std::to_string(2 + b);
        p.sex = b % 2 ? "F" : "M";
        // Positions 14 and 19 already hold the '.' and 'i' that a visit would set.
        p.flag_string = " ^ Y  012 x  .  abi|";
        p.field_111_238 = "bystander carried data " + std::to_string(b);
        h.players.push_back(p);
        namelist.push_back("Sysop Friend " + std::to_string(b) + "~" + p.name);
    }
    for (int k = 0; k < visitors; ++k) {
        host_player p;
        p.name = visitor_name(k);
        p.money_on_hand = std::to_string(100 + k);
        p.experience = std::to_string(10 * k);
        // Levels run from 1 to 12 and then start over (k = 13 gives 2), which keeps reward within
        // twelve entries per dig key.
        p.skill_level = std::to_string(1 + k % 12);
        p.hit_points = "50";
        p.closet_fights = "11";   // the office door is open
        p.sex = k % 2 ? "F" : "M";
        // Twenty characters: six blanks, "00", a digit, ten blanks and the bar. Positions 12, 14
        // and 19, which a visit changes, thus start blank.
        p.flag_string = "      00" + std::to_string(k % 10) + std::string(10, ' ') + "|";
        p.field_111_238 = "carried " + three_digits(k);
        h.players.push_back(p);
        namelist.push_back(caller_name(k) + "~" + p.name);
    }
    host_options o;
    o.node = 0;
    o.caller = "Nobody Here";
    o.players = h.players;
    o.namelist = namelist;
    o.port = 1;
    o.driver_mode = 1;
    h.data = write_host(root, o);
    h.news = h.data + "NEWS.TXT";
    // The day's first visit happened long ago: the date file holds today and
    // the trash list its blank line.
    write_bytes(h.data + "Quillane.Dte", today() + crlf);
    write_bytes(h.data + "Quillane.Trs", " " + crlf);
    for (int k = 0; k < visitors; ++k) {
        // Node numbers run from 1 to 99 and repeat: visitor 99 is node 1 again. The directory is
        // named after k, so the two still have their own files.
        int node = k % 99 + 1;
        std::string dir = root + "node" + three_digits(k) + "/";
        std::filesystem::create_directories(dir);
        write_bytes(dir + "KRAZIUM." + std::to_string(node), fixed_records({"KRAZIUM HOST", h.news, "", "", "", h.data}));
        write_bytes(dir + "MODEM." + std::to_string(node), modem_cfg_text(caller_name(k), 1, 1));
        write_bytes(dir + "TimeLeft." + std::to_string(node), time_left_text(60, 0));
        h.node_dirs.push_back(dir);
        h.node_numbers.push_back(node);
    }
    return h;
}

bool start_visitor(door& d, const shared_host& h, int k) {
    return d.start(QUILLANE_BIN, {"N" + std::to_string(h.node_numbers[static_cast<std::size_t>(k)])},
                   h.node_dirs[static_cast<std::size_t>(k)]);
}

visit_plan plan_for(int k, int other) {
    visit_plan p;
    // Even visitors dig with '1', which expected_record pays into money, and odd ones with '2',
    // paid into experience.
    p.dig_key = k % 2 ? '2' : '1';
    p.wish = "coin no " + three_digits(k);
    p.deed = "painted ward " + three_digits(k) + " pink";
    p.file_of = visitor_name(other);
    return p;
}

// Plays one visit to its end, to the first marker that does not come (failure is set) or to the
// point where fault returns true (failure stays empty). fault is asked once before the first key
// and again after each one sent, with the number of sends so far. script_done tells a visit played
// through from one that was cut short.
visit_result run_visit(door& d, const visit_plan& plan,
                       const std::function<bool(int)>& fault) {
    visit_result r;
    auto fail = [&](const std::string& what) {
        r.failure = "waiting for \"" + what + "\" after step " + std::to_string(r.steps);
        return r;
    };
    auto stop = [&]() { return fault && fault(r.steps); };
    auto key = [&](const std::string& keys) {
        d.send(keys);
        ++r.steps;
        return stop();
    };
    // 0 goes on, 1 means that the prompt did not come, 2 that fault asked to stop. STEP turns the
    // last two into a return from run_visit.
    auto prompt_then = [&](const std::string& keys) {
        if (!d.wait_for(prompt_marker)) return 1;
        return key(keys) ? 2 : 0;
    };
#define STEP(expr, what)                      \
    do {                                      \
        int s = (expr);                       \
        if (s == 1) return fail(what);        \
        if (s == 2) return r;                 \
    } while (0)
#define AFTER(marker, keys)                                   \
    do {                                                      \
        if (!d.wait_for(marker)) return fail(marker);         \
        if (key(keys)) return r;                              \
    } while (0)
    // Line input drops what was typed ahead of it, so a line goes only once
    // its cursor shows.
#define LINE(marker, text)                                    \
    do {                                                      \
        if (!d.wait_for(marker)) return fail(marker);         \
        if (!d.wait_for(line_cursor)) return fail("a line's cursor"); \
        if (key(text)) return r;                              \
    } while (0)

    if (!d.wait_for(any_key_marker)) return fail(any_key_marker);
    if (stop()) return r;
    if (key(" ")) return r;
    // The trash can.
    STEP(prompt_then("D"), "the hall prompt");
    // Set after the key went out without a stop; a stop on that very key returns before this line,
    // leaving dug false.
    r.dug = true;
    STEP(prompt_then(std::string(1, plan.dig_key)), "the trash can prompt");
    LINE("in the trash can? ", plan.wish + "\r");
    int o = d.wait_any({"You do indeed find", "You were unable to find", " caught you"});
    if (o < 0) return fail("the dig's outcome");
    // The numbers follow the order of the markers above, so the two must be changed together.
    r.dig = o == 0 ? dig_outcome::found : o == 1 ? dig_outcome::nothing : dig_outcome::caught;
    AFTER(any_key_marker, " ");
    if (r.dig == dig_outcome::caught) {
        r.script_done = true;   // taken away: the visit is over
        return r;
    }
    // A nuisance in the hallway.
    STEP(prompt_then("W"), "the hall prompt after the dig");
    STEP(prompt_then("B"), "the hallway prompt");
    LINE("So what will you do?", plan.deed + "\r");
    r.nuisance_tried = true;
    int n = d.wait_any({"What a waste", "It works!"});
    if (n < 0) return fail("the nuisance's outcome");
    // 1 for a waste, 2 for a success. 0 remains when no outcome was seen, even if nuisance_tried
    // is set.
    r.nuisance = n + 1;
    // The roster at the end of the hallway, page by page.
    STEP(prompt_then("W"), "the hallway prompt after the nuisance");
    STEP(prompt_then("L"), "the prompt at the end of the hallway");
    // The roster's length depends on the number of players, so pages are turned until a prompt
    // comes instead of a page's end. Each page adds a step, which moves the step numbers after it.
    for (;;) {
        int m = d.wait_any({any_key_marker, prompt_marker});
        if (m < 0) return fail("a roster page");
        if (m == 1) break;
        if (key(" ")) return r;
    }
    // The prompt after the roster has been taken: one more key leads on.
    if (key("E")) return r;
    STEP(prompt_then("L"), "the office prompt");
    LINE("(complete or partial name)? ", plan.file_of + "\r");
    AFTER("(Y/N)", "Y");
    if (!d.wait_for("'s Patient File")) return fail("the patient file");
    r.file_viewed = true;
    AFTER(any_key_marker, " ");
    // Back to the hall and out.
    STEP(prompt_then("R"), "the office prompt after the file");
    STEP(prompt_then("R"), "the prompt at the end of the hallway");
    STEP(prompt_then("R"), "the hallway prompt");
    if (!d.wait_for(prompt_marker)) return fail("the hall prompt at the end");
    // Set before the last key, unlike the marks above, so a stop on "*" still reports left.
    r.left = true;
    if (key("*")) return r;
    r.script_done = true;
    return r;
#undef STEP
#undef AFTER
#undef LINE
}

long reward(const shared_host& h, char dig_key, int skill_level) {
    std::vector<std::string> items;
    std::string all = read_bytes(h.data + "Stuff.Dat");
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find("\r\n", start);
        // A last line without its line end counts too, and empty lines are kept, since the items
        // are found by their line number.
        if (end == std::string::npos) end = all.size();
        items.push_back(all.substr(start, end - start));
        start = end + 2;
    }
    // Counted from 0, twelve entries for each key: key '1' at level 1 reads item 112, key '2' at
    // level 2 reads item 125. A file that is too short makes at() throw.
    std::size_t first = dig_key == '1' ? 112 : 124;
    return 4 * numeric(items.at(first + static_cast<std::size_t>(skill_level - 1)));
}

void set_flag_at(host_player& p, int position, char c) {
    // Pads or cuts to 20 first, so a short flag string can take a mark at any position up to 20.
    p.flag_string.resize(20, ' ');
    p.flag_string[static_cast<std::size_t>(position - 1)] = c;
}

// Starts from the record as first written and applies just what the visit is known to have done.
// Visitor 0 starts with 100 money at level 1, so a find with '1' gives 100 plus the reward; a
// viewed file takes closet_fights from 11 to 10.
std::string expected_record(const shared_host& h, int k, const visit_plan& plan, const visit_result& r) {
    host_player p = h.original(k);
    if (r.dug) set_flag_at(p, 19, 'i');
    if (r.dig == dig_outcome::found) {
        int level = static_cast<int>(numeric(p.skill_level));
        std::string& field = plan.dig_key == '1' ? p.money_on_hand : p.experience;
        field = std::to_string(numeric(field) + reward(h, plan.dig_key, level));
    }
    if (r.dig == dig_outcome::caught) p.hit_points = "1";
    if (r.nuisance > 0) set_flag_at(p, 14, '.');
    if (r.nuisance == 2) set_flag_at(p, 12, ' ');
    if (r.file_viewed) p.closet_fights = std::to_string(numeric(p.closet_fights) - 1);
    return player_record_bytes(p);
}

std::string record_at(const std::string& file, int record) {
    std::size_t at = static_cast<std::size_t>(record - 1) * record_size;
    // Record 1 starts at byte 0. Past the end the result is empty, and a cut-off last record comes
    // back short, which image_fault reports by its size.
    return at < file.size() ? file.substr(at, record_size) : std::string();
}

// False when the last line has no line end or a lone CR or LF stands inside a line, as a torn
// write would leave. lines then holds those before the bad one. Empty input is true with no lines.
bool whole_lines(const std::string& bytes, std::vector<std::string>& lines) {
    lines.clear();
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) return false;
        std::string line = bytes.substr(start, end - start);
        if (line.find_first_of("\r\n") != std::string::npos) return false;
        lines.push_back(line);
        start = end + 2;
    }
    return true;
}

// Lists what visitor k may add to the news, whatever the outcome; one visit leaves just some of
// them. The wish and the deed carry the visitor's number, which tells one visitor's lines from
// another's.
std::vector<std::string> possible_news(const shared_host& h, int k, const visit_plan& plan) {
    const std::string name = h.original(k).name;
    std::vector<std::string> lines = {
        "`!" + name + " `3found `!" + plan.wish + "`3 in a trash can today.",
        "`0" + name + " `2was a nuisance in the Quillane today, after deciding to",
        plan.deed,
    };
    for (const char* catcher : {"Nurse Fenn", "Nurse Brisa", "Dr. Rudeve", "Nurse Revidov", "Lorcan Brix"})
        lines.push_back("`#" + std::string(catcher) + " `5caught `#" + name + " `5digging through a trash can.");
    return lines;
}

bool changeable_column(std::size_t column) {
    for (const column_range& c : changeable)
        if (column >= c.from && column <= c.to) return true;
    return false;
}

// from counts from 1. Trailing blanks go but leading ones stay, and an all-blank field gives an
// empty string.
std::string field(const std::string& record, std::size_t from, std::size_t width) {
    std::string f = record.substr(from - 1, width);
    std::size_t end = f.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : f.substr(0, end + 1);
}

bool digits_field(const std::string& record, std::size_t from, std::size_t width) {
    std::string raw = record.substr(from - 1, width);
    std::string f = field(record, from, width);
    // The number must start in the field's first column: "120     " passes, while " 120", a blank
    // field and "-5" do not.
    if (f.empty() || raw.find_first_not_of(' ') != 0) return false;
    return f.find_first_not_of("0123456789") == std::string::npos;
}

// Returns the first broken rule as text, or an empty string when there is none. before must be a
// whole record, since it is read at each column.
std::string image_fault(const std::string& before, const std::string& now) {
    if (now.size() != record_size) return "record of " + std::to_string(now.size()) + " bytes";
    for (std::size_t c = 1; c <= record_size; ++c)
        if (!changeable_column(c) && before[c - 1] != now[c - 1])
            return "column " + std::to_string(c) + " changed";
    for (auto [from, width] : {std::pair<std::size_t, std::size_t>{16, 8}, {59, 8}, {67, 8}, {87, 2}})
        if (!digits_field(now, from, width)) return "column " + std::to_string(from) + " is not a number";
    // The flag string starts at column 37, so flag position p is index 36 + p - 1: position 19 is
    // index 54.
    char in_area = now[36 + 13 - 1], nuisance = now[36 + 14 - 1], dug = now[36 + 19 - 1];
    if (in_area != ' ' && in_area != '+') return "in-area mark is neither blank nor +";
    if (nuisance != ' ' && nuisance != '.') return "nuisance mark is neither blank nor .";
    if (dug != ' ' && dug != 'i') return "trash mark is neither blank nor i";
    bool money = field(now, 16, 8) != field(before, 16, 8);
    bool hits = field(now, 59, 8) != field(before, 59, 8);
    bool experience = field(now, 67, 8) != field(before, 67, 8);
    bool fights = field(now, 87, 2) != field(before, 87, 2);
    // The script digs first, then makes a nuisance, then opens a file, so a later result without
    // the earlier mark is a fault at whatever moment the record is read.
    if ((money || hits || experience || nuisance == '.') && dug != 'i') return "a dig's result without the dig";
    if (fights && nuisance != '.') return "a patient file before the nuisance";
    // Hit points change when the visitor is caught, and that ends the visit, so nothing later may
    // stand beside it.
    if (hits && (nuisance == '.' || fights)) return "commands after being caught";
    return "";
}

}  // namespace stress
