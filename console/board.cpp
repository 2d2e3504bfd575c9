// quillane-console --board: every node found in the directories given, one
// row each, refreshed once a second, and below them the last visits of all
// of them from their visit histories. The sysop chooses a row and attaches
// to it (the watch loop of viewer.cpp); Ctrl-] comes back here.
//
// The nodes are asked step by step (platform/console_viewer.h) inside the
// board's one wait, so a node that does not answer holds up neither the
// keys nor the other rows. A node is asked at most once a second, and an
// answer costs it what one viewer's first screen does.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "console/viewer.h"
#include "platform/console_link.h"
#include "platform/console_viewer.h"
#include "platform/visit_history.h"

namespace {

constexpr double poll_seconds = 1.0;          // each node asked at most this often

// What a row shows in its state column.
const char* const in_area_text = "in the area";
const char* const ended_text = "ended without a word";
const char* const silent_text = "not answering";

// A node's visit history as last read; read again only when the file changed.
struct history_file {
    std::string path;
    bool present = false;
    struct timespec changed {};
    off_t size = -1;
    ino_t inode = 0;
    std::vector<visit_record> visits;   // oldest first
};

struct node_row {
    std::string dir;                // as found under a DIR given
    int node = -1;
    bool numbered = true;           // false: the first link's socket without a number
    std::string socket_name;        // "" when there is no socket
    bool found = false;             // seen in this round's look at the directories
    history_file history;
    probe asking;
    bool asked = false;             // `asking` is under way or done and not yet taken
    // From the last answer taken.
    probe::state last = probe::state::no_node;
    bool live = false;
    node_summary summary;
    bool answered_once = false;
    std::string newest_when_live;   // the newest visit's line when it last answered
    bool stale_socket = false;      // a socket nobody listens on is left there
};

// The last-visit line of the newest record, "" when there is none.
std::string newest_line(const node_row& r) {
    return r.history.visits.empty() ? std::string() : history_encode(r.history.visits.back());
}


// Looked at by its path once a second; read again, through the viewer's one
// reader of history files, only when it changed.
void read_history(history_file& h, const std::string& dir, int node) {
    struct stat st {};
    if (stat(h.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        h.present = false;
        h.visits.clear();
        return;
    }
    if (h.present && st.st_size == h.size && st.st_ino == h.inode && st.st_mtim.tv_sec == h.changed.tv_sec &&
        st.st_mtim.tv_nsec == h.changed.tv_nsec)
        return;
    std::string text;
    // A file the reader refuses (a planted link) shows no visits, and is
    // not asked again until it changes.
    h.visits = read_history_file(dir, node, text) ? history_read(text) : std::vector<visit_record>();
    h.present = true;
    h.size = st.st_size;
    h.inode = st.st_ino;
    h.changed = st.st_mtim;
}

struct board_state {
    std::vector<std::string> dirs;
    std::vector<uid_t> trusted;
    std::map<std::string, node_row> rows;   // by directory and node number
    std::vector<std::string> order;         // the rows' keys as shown
    std::string chosen;                     // the chosen row's key
    std::string message;                    // the bottom line's last word
    std::map<std::string, std::string> canonical;   // a directory's name without links, once found
};

std::string row_key(const std::string& canonical_dir, int node, bool numbered) {
    return canonical_dir + '\n' + (numbered ? std::to_string(node) : std::string("-"));
}

// Looks at the directories again: new rows for new sockets and histories.
void look_around(board_state& b) {
    for (auto& [key, r] : b.rows) {
        r.found = false;
        r.socket_name.clear();
    }
    std::set<std::string> seen_dirs;
    for (const std::string& dir : b.dirs) {
        std::error_code unreadable;   // the board passes over a directory it cannot read
        for (const std::string& candidate : list_candidates(dir, unreadable)) {
            std::error_code error;
            auto known = b.canonical.find(candidate);
            if (known == b.canonical.end()) {
                std::string name = std::filesystem::weakly_canonical(candidate, error).string();
                known = b.canonical.emplace(candidate, error ? candidate : name).first;
            }
            const std::string& canonical = known->second;
            if (!seen_dirs.insert(canonical).second) continue;
            for (const auto& entry : std::filesystem::directory_iterator(candidate, error)) {
                std::string name = entry.path().filename().string();
                int node = -1;
                bool numbered = true;
                bool socket = console_socket_node(name, node, numbered);
                if (!socket && !history_file_node(name, node)) continue;
                node_row& r = b.rows[row_key(canonical, node, numbered)];
                if (r.dir.empty()) {
                    r.dir = candidate;
                    r.node = node;
                    r.numbered = numbered;
                    if (numbered) r.history.path = candidate + "/" + history_file_name(node);
                }
                r.found = true;
                if (socket) r.socket_name = name;
            }
        }
    }
    for (auto it = b.rows.begin(); it != b.rows.end();) {
        node_row& r = it->second;
        // A node seen running stays on the board while its directory does.
        std::error_code error;
        if (!r.found && !(r.answered_once && std::filesystem::is_directory(r.dir, error))) {
            if (r.asked) close_probe(r.asking);
            it = b.rows.erase(it);
        } else {
            if (r.socket_name.empty() && !r.asked) {
                // Gone with its socket: what it last said no longer holds.
                r.live = false;
                r.last = probe::state::no_node;
                r.stale_socket = false;
            }
            if (r.numbered) read_history(r.history, r.dir, r.node);
            ++it;
        }
    }
    b.order.clear();
    for (const auto& [key, r] : b.rows) b.order.push_back(key);
    if (!b.rows.count(b.chosen)) b.chosen = b.order.empty() ? std::string() : b.order.front();
}

// Starts asking every node with a socket that is not being asked already.
void ask_round(board_state& b) {
    for (auto& [key, r] : b.rows) {
        if (r.socket_name.empty() || (r.asked && probe_pending(r.asking))) continue;
        r.asking = probe{};
        r.asking.dir = r.dir;
        r.asking.name = r.socket_name;
        r.asking.node = r.node;
        r.asking.numbered = r.numbered;
        r.asked = true;
        probe_begin(r.asking, b.trusted);
    }
}

// Takes the answers that are complete; true when one was taken and no
// other is awaited, the time to draw them.
bool take_answers(board_state& b) {
    bool taken = false, awaited = false;
    for (auto& [key, r] : b.rows) {
        if (r.asked && probe_pending(r.asking)) awaited = true;
        if (!r.asked || probe_pending(r.asking)) continue;
        taken = true;
        r.asked = false;
        r.last = r.asking.now;
        r.live = r.asking.now == probe::state::answered;
        if (r.live) {
            r.summary = r.asking.snapshot.summary;
            r.answered_once = true;
            r.newest_when_live = newest_line(r);
        }
        r.stale_socket = false;
        if (r.asking.now == probe::state::no_node) {
            struct stat st {};
            std::string path = r.dir + "/" + r.socket_name;
            r.stale_socket = lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
        }
        close_probe(r.asking);
    }
    return taken && !awaited;
}

// How long ago, short: "45s", "12m", "3h05m", "4d".
std::string ago(long seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    if (seconds < 60) std::snprintf(text, sizeof text, "%lds", seconds);
    else if (seconds < 3600) std::snprintf(text, sizeof text, "%ldm", seconds / 60);
    else if (seconds < 86400) std::snprintf(text, sizeof text, "%ldh%02ldm", seconds / 3600, seconds / 60 % 60);
    else std::snprintf(text, sizeof text, "%ldd", seconds / 86400);
    return text;
}

// A history time "YYYY-MM-DD HH:MM:SS" in local time; false when it is not one.
bool local_time_of(const std::string& text, std::time_t& when) {
    std::tm t{};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                    &t.tm_min, &t.tm_sec, &consumed) != 6 ||
        static_cast<std::size_t>(consumed) != text.size())
        return false;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    when = std::mktime(&t);
    return when != static_cast<std::time_t>(-1);
}

std::string state_text(const node_row& r, std::time_t now) {
    if (r.live) return in_area_text;
    switch (r.last) {
    case probe::state::silent: return silent_text;
    case probe::state::impostor: return "refused: not a node";
    case probe::state::not_allowed: return "not allowed";
    case probe::state::other_version: return "another version";
    case probe::state::refused: return "refused this viewer";
    default: break;
    }
    bool ended_silently = r.answered_once ? newest_line(r) == r.newest_when_live : r.stale_socket;
    if (ended_silently) return ended_text;
    std::time_t ended = 0;
    if (!r.history.visits.empty() && local_time_of(r.history.visits.back().ended, ended))
        return "idle " + ago(static_cast<long>(std::difftime(now, ended)));
    return "idle";
}

// Characters of a UTF-8 text (each taken as one column).
std::size_t width_of(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// `text` cut or filled with blanks to `width` characters.
std::string fit(const std::string& text, std::size_t width) {
    std::string out;
    std::size_t taken = 0;
    for (std::size_t at = 0; at < text.size() && taken < width; ++taken) {
        std::size_t length = 1;
        while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
            ++length;
        out.append(text, at, length);
        at += length;
    }
    return out + std::string(width - taken, ' ');
}

// The node rows' columns; the growing ones share what a wider terminal has
// beyond 80 columns.
struct column {
    const char* title;
    std::size_t width;
    std::size_t grows;   // at most this many more columns
};
const column node_columns[] = {
    {"Node", 4, 0}, {"Dir", 8, 40}, {"State", 20, 0}, {"Player", 10, 6},
    {"Caller", 10, 12}, {"Left", 6, 0}, {"Location", 10, 20}, {"Mins", 4, 0},
};
constexpr std::size_t column_count = sizeof node_columns / sizeof node_columns[0];

std::vector<std::size_t> widths_for(int terminal_columns) {
    std::vector<std::size_t> widths;
    std::size_t used = column_count - 1;
    for (const column& c : node_columns) {
        widths.push_back(c.width);
        used += c.width;
    }
    std::size_t spare = terminal_columns > static_cast<int>(used) ? terminal_columns - used : 0;
    // Location and the names first, the directory takes the rest.
    for (std::size_t i : {6u, 4u, 3u, 1u}) {
        std::size_t more = std::min(spare, node_columns[i].grows);
        widths[i] += more;
        spare -= more;
    }
    return widths;
}

std::string join(const std::vector<std::string>& fields, const std::vector<std::size_t>& widths) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) line += ' ';
        line += fit(fields[i], widths[i]);
    }
    return line;
}

// The directory's last name, for the narrow column.
std::string dir_label(const std::string& dir) {
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    std::size_t slash = d.find_last_of('/');
    return slash == std::string::npos || slash + 1 == d.size() ? d : d.substr(slash + 1);
}

std::string node_line(const node_row& r, const std::vector<std::size_t>& widths, std::time_t now) {
    std::string node = r.live ? std::to_string(r.summary.node) : r.numbered ? std::to_string(r.node) : "?";
    std::vector<std::string> fields = {node, printable_path(dir_label(r.dir)), state_text(r, now)};
    if (r.live) {
        fields.push_back(printable_cp437(r.summary.player));
        fields.push_back(printable_cp437(r.summary.caller));
        fields.push_back(printable_cp437(r.summary.time_left));
        fields.push_back(printable_cp437(r.summary.location));
        fields.push_back(r.summary.minutes_in_area < 0 ? "" : std::to_string(r.summary.minutes_in_area));
    }
    fields.resize(column_count);
    return join(fields, widths);
}

std::string signed_text(long long v) {
    std::string text = std::to_string(v);
    if (v > 0) text.insert(0, 1, '+');
    return text;
}

// One visit of the list: when it ended, where, who, how long, how it ended
// and what changed. A terminal wider than 90 columns widens the names.
std::string visit_line(const visit_record& v, const std::string& dir, int columns) {
    std::size_t spare = columns > 90 ? static_cast<std::size_t>(columns - 90) : 0;
    std::size_t caller_more = std::min<std::size_t>(spare, 10);
    std::size_t player_more = std::min<std::size_t>(spare - caller_more, 10);
    std::size_t dir_more = std::min<std::size_t>(spare - caller_more - player_more, 12);
    std::string when = v.ended.size() >= 16 ? v.ended.substr(5, 11) : v.ended;
    // The signal's own name says more than "signal" in the column's room.
    std::string how = v.ending == "signal" && !v.signal.empty() ? v.signal : v.ending;
    if (v.message != 0) how += "#" + std::to_string(v.message);
    std::string changes = "$" + signed_text(v.money) + " xp" + signed_text(v.experience) + " hp" +
                          signed_text(v.hit_points);
    if (!v.trash_can.empty()) changes += " dug:" + v.trash_can;
    return fit(printable_cp437(when), 11) + " " + fit(std::to_string(v.node), 3) + " " +
           fit(printable_path(dir_label(dir)), 8 + dir_more) + " " + fit(printable_cp437(v.caller), 12 + caller_more) +
           " " + fit(printable_cp437(v.player), 10 + player_more) + " " + fit(std::to_string(v.minutes) + "m", 4) +
           " " + fit(printable_cp437(how), 9) + " " + printable_cp437(changes);
}

std::string clock_now(std::time_t now) {
    char text[32];
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::vector<board_line> board_lines(const board_state& b, int rows, int columns) {
    std::time_t now = std::time(nullptr);
    std::vector<board_line> lines;
    std::vector<std::size_t> widths = widths_for(columns);
    std::string title = "The Quillane: " + std::to_string(b.order.size()) + (b.order.size() == 1 ? " node" : " nodes");
    std::string clock = clock_now(now);
    std::size_t room = columns > 0 ? static_cast<std::size_t>(columns) : 0;
    std::string head = title;
    if (width_of(title) + 2 + clock.size() <= room) head = fit(title, room - clock.size()) + clock;
    lines.push_back({head, board_line::look::heading});
    std::vector<std::string> titles;
    for (const column& c : node_columns) titles.push_back(c.title);
    lines.push_back({join(titles, widths), board_line::look::plain});

    // The node rows take what the visits and the key line leave, scrolled so
    // that the chosen one shows; the visits take at least a heading and two.
    int fixed = 2 + 1;
    int node_room = std::max(1, rows - fixed - 3);
    int shown_rows = std::min(static_cast<int>(b.order.size()), node_room);
    int chosen_at = 0;
    for (std::size_t i = 0; i < b.order.size(); ++i)
        if (b.order[i] == b.chosen) chosen_at = static_cast<int>(i);
    int first = std::clamp(chosen_at - shown_rows / 2, 0, static_cast<int>(b.order.size()) - shown_rows);
    for (int i = first; i < first + shown_rows; ++i) {
        const node_row& r = b.rows.at(b.order[i]);
        bool chosen = b.order[i] == b.chosen;
        board_line::look look = chosen ? board_line::look::chosen
                                : r.live ? board_line::look::plain
                                         : board_line::look::quiet;
        lines.push_back({node_line(r, widths, now), look});
    }
    if (b.order.empty()) lines.push_back({"No node here yet.", board_line::look::quiet});

    // The last visits over all the nodes, newest first.
    struct dated {
        const visit_record* visit;
        const std::string* dir;
    };
    std::vector<dated> visits;
    for (const auto& [key, r] : b.rows)
        for (const visit_record& v : r.history.visits) visits.push_back({&v, &r.dir});
    std::stable_sort(visits.begin(), visits.end(), [](const dated& a, const dated& b2) {
        return a.visit->ended > b2.visit->ended;
    });
    lines.push_back({join({"Last visits"}, {room}), board_line::look::heading});
    // The last word about an attach, if any, on the line above the keys.
    int bottom = b.message.empty() ? 1 : 2;
    int visit_room = rows - bottom - static_cast<int>(lines.size());
    for (int i = 0; i < visit_room && i < static_cast<int>(visits.size()); ++i)
        lines.push_back({visit_line(*visits[i].visit, *visits[i].dir, columns), board_line::look::plain});
    if (visits.empty() && visit_room > 0) lines.push_back({"No visit recorded yet.", board_line::look::quiet});
    while (static_cast<int>(lines.size()) < rows - bottom) lines.push_back({"", board_line::look::plain});
    if (!b.message.empty()) lines.push_back({b.message, board_line::look::plain});
    lines.push_back({"Up/Down choose  Enter attach  c chat  q quit", board_line::look::plain});
    return lines;
}

void move_choice(board_state& b, int by) {
    if (b.order.empty()) return;
    auto at = std::find(b.order.begin(), b.order.end(), b.chosen);
    int i = at == b.order.end() ? 0 : static_cast<int>(at - b.order.begin()) + by;
    i = std::clamp(i, 0, static_cast<int>(b.order.size()) - 1);
    b.chosen = b.order[static_cast<std::size_t>(i)];
}

// The key the local keyboard's Ctrl-T gives: the break-in for a chat.
const std::string chat_key(1, '\x14');

// An attach asked for from the board, waiting for the node's answer.
struct pending_attach {
    bool on = false;
    std::string key;
    bool chat = false;
    probe asking;
};

void begin_attach(board_state& b, pending_attach& a, bool chat) {
    if (a.on || b.chosen.empty()) return;
    node_row& r = b.rows.at(b.chosen);
    if (r.socket_name.empty()) {
        b.message = "node " + std::to_string(r.node) + " in " + printable_path(dir_label(r.dir)) +
                    ": no node is running there";
        return;
    }
    a = pending_attach{};
    a.on = true;
    a.key = b.chosen;
    a.chat = chat;
    a.asking.dir = r.dir;
    a.asking.name = r.socket_name;
    a.asking.node = r.node;
    a.asking.numbered = r.numbered;
    probe_begin(a.asking, b.trusted);
    b.message = "attaching to node " + std::to_string(r.node) + " in " + printable_path(dir_label(r.dir)) + "...";
}

// The attach once the node has answered: watches it, and says on the board
// how it went. False when a signal ends the board.
bool finish_attach(board_state& b, pending_attach& a, viewer_terminal* t) {
    a.on = false;
    probe& p = a.asking;
    if (p.now != probe::state::answered || !p.served) {
        // The line the viewer would write, about the directory as the board
        // names it.
        probe named = p;
        named.dir = dir_label(p.dir);
        std::string why = why_not(named, true);
        std::string prefix = std::string(viewer_program_name) + ": ";
        if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
        b.message = why;
        close_probe(p);
        return true;
    }
    attach_end end = watch(t, p.fd, p.dir, p.reader, p.snapshot, a.chat ? chat_key : std::string());
    close_probe(p);
    std::string which = "node " + std::to_string(p.snapshot.summary.node) + " in " + printable_path(dir_label(p.dir));
    switch (end) {
    case attach_end::detached: b.message = "detached from " + which; break;
    case attach_end::node_ended: b.message = which + " has ended"; break;
    case attach_end::failed: b.message = which + ": the node sent something unreadable"; break;
    case attach_end::stopped: return false;
    }
    return true;
}

}  // namespace

int board(const std::vector<std::string>& dirs, const std::vector<uid_t>& trusted) {
    for (const std::string& dir : dirs) {
        std::error_code error;
        if (!std::filesystem::is_directory(dir, error)) {
            say(stderr, line_about(dir, "no such directory"));
            return 1;
        }
    }
    if (std::string why = unusable_terminal(); !why.empty()) {
        std::string what = why.compare(0, 10, "attaching ") == 0 ? "the board " + why.substr(10) : why;
        say(stderr, std::string(viewer_program_name) + ": " + what + "; --list DIR shows the nodes without one");
        return 2;
    }
    viewer_terminal* t = open_terminal();
    if (!t) {
        say(stderr, std::string(viewer_program_name) + ": this terminal cannot be used");
        return 1;
    }
    board_state b;
    b.dirs = dirs;
    b.trusted = trusted;
    pending_attach attaching;
    sigset_t during_wait = catch_stop_signals();
    double next_round = 0;
    // Drawn once a second, when a round's answers are all in, and when the
    // sysop did something; not at every answer.
    bool redraw = true;
    for (;;) {
        double now = clock_monotonic();
        if (now >= next_round) {
            look_around(b);
            ask_round(b);
            next_round = now + poll_seconds;
            redraw = true;
        }
        std::vector<probe*> asked;
        for (auto& [key, r] : b.rows)
            if (r.asked) asked.push_back(&r.asking);
        if (attaching.on) asked.push_back(&attaching.asking);
        probe_step(asked, trusted);
        if (take_answers(b)) redraw = true;
        if (attaching.on && !probe_pending(attaching.asking)) {
            if (!finish_attach(b, attaching, t)) break;
            // The questions left waiting while the sysop watched are past
            // their second: asked again at once, not shown as unanswered.
            for (auto& [key, r] : b.rows) {
                close_probe(r.asking);
                r.asked = false;
            }
            next_round = 0;
            continue;
        }
        if (redraw) draw_board(t, board_lines(b, terminal_rows(t), terminal_columns(t)));
        redraw = false;

        double wake = next_round;
        std::vector<int> fds;
        probe_wait(asked, fds, wake);
        std::vector<pollfd> waits = {{terminal_input_fd(t), POLLIN, 0}};
        for (int fd : fds) waits.push_back(pollfd{fd, POLLIN, 0});
        now = clock_monotonic();
        double left = std::max(0.0, wake - now);
        timespec timeout{static_cast<time_t>(left), static_cast<long>((left - static_cast<double>(static_cast<time_t>(left))) * 1e9) + 1000000};
        if (timeout.tv_nsec >= 1000000000) {
            timeout.tv_sec += 1;
            timeout.tv_nsec -= 1000000000;
        }
        // A resize interrupts the wait and comes as a key the display takes.
        int ready = ppoll(waits.data(), waits.size(), &timeout, &during_wait);
        if (stop_requested()) break;
        if (ready < 0 || waits[0].revents) redraw = true;
        if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) break;
        std::vector<std::string> keys;
        read_terminal_keys(t, keys);
        bool quit = false;
        for (const std::string& key : keys) {
            if (key == "q" || key == "Q" || key == "\x03") quit = true;
            else if (key == "j" || key == std::string(1, '\0') + '\x50') move_choice(b, 1);
            else if (key == "k" || key == std::string(1, '\0') + '\x48') move_choice(b, -1);
            else if (key == "\r") begin_attach(b, attaching, false);
            else if (key == "c" || key == "C") begin_attach(b, attaching, true);
        }
        if (quit) break;
    }
    if (attaching.on) close_probe(attaching.asking);
    for (auto& [key, r] : b.rows) close_probe(r.asking);
    close_terminal(t);
    return 0;
}
