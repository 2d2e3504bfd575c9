// quillane-console: attaches to a node's console socket, shows its screen
// with the same display as the local console and sends the sysop's keys;
// or lists the nodes running in some directories.
//
// The socket is reached from inside the node's directory by its short
// relative name (the process changes into the directory for the connect and
// back), so a node directory of any length works.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/console_link.h"
#include "platform/console_viewer.h"
#include "platform/platform.h"
#include "platform/posix_display.h"
#include "platform/posix_state.h"

namespace {

constexpr const char* program = "quillane-console";
// A node answers at its next wait, at once unless it is stuck; one that has
// not answered by then is named as not answering.
constexpr double answer_seconds = 1.0;
constexpr double retry_seconds = 0.05;         // a full backlog may empty soon
constexpr char detach_key = 0x1D;              // Ctrl-]
constexpr char interrupt_key = 0x03;           // Ctrl-C detaches too: it never reaches the node
constexpr std::size_t max_unsent_keys = 4096;
// Users whose listeners are taken for nodes on top of root, us and the
// node directory's owner (--trust USER, for this run).
std::vector<uid_t> trusted_users;

void say(FILE* to, const std::string& line) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

std::string line_about(const std::string& dir, const std::string& what) {
    return std::string(program) + ": " + printable_path(dir) + ": " + what;
}

// One node socket asked for its node's screen. Every probe runs at the same
// time in one poll loop, so one stuck node holds up nobody.
struct probe {
    std::string dir;        // the directory as the sysop named it
    std::string name;       // the socket's name in it
    int node = -1;          // the number in that name
    bool numbered = false;  // false: the first link's name, without one
    enum class state {
        connecting,         // the node's backlog was full: tried again soon
        talking,            // connected, waiting for the hello and a screen
        answered,           // a screen came (`served` says whether we may stay)
        no_node,            // nothing listens there (no socket, or a stale one)
        not_allowed,        // the socket's mode keeps us out
        impostor,           // another user listens there
        refused,            // the node closed the connection without a screen
        other_version,      // its link is of another version, in `version`
        silent,             // connected, but nothing came in time
    } now = state::connecting;
    int fd = -1;
    double retry_at = 0;
    link_reader reader;
    bool greeted = false, served = true;
    std::uint32_t version = link_version;
    screen_snapshot snapshot;
    bool have_screen = false;    // a screen came, and the node said it does not serve us
    bool refusal_known = false;  // the node said why
    link_refusal refusal;
    uid_t listener_uid = 0, dir_uid = 0;   // impostor: who listens, whose the directory is
};

bool finished(const probe& p) { return p.now != probe::state::connecting && p.now != probe::state::talking; }

void end_probe(probe& p, probe::state how) {
    if (p.fd >= 0 && how != probe::state::answered) {
        close(p.fd);
        p.fd = -1;
    }
    p.now = how;
}

// The sysop's keys (a chat among them) go to whoever listens there. In a
// node directory others may write to, that could be anybody: only a
// listener running as root, as us, as the directory's owner or as a user
// the sysop trusts for this run is a node. Called inside the node's
// directory; an untrusted listener's user and the directory's owner are
// kept in `p` for the sysop.
bool trusted_listener(int fd, probe& p) {
    ucred peer{};
    socklen_t peer_length = sizeof peer;
    struct stat here_st {};
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_length) != 0 || peer_length != sizeof peer ||
        stat(".", &here_st) != 0)
        return false;
    if (peer.uid == 0 || peer.uid == geteuid() || peer.uid == here_st.st_uid) return true;
    if (std::find(trusted_users.begin(), trusted_users.end(), peer.uid) != trusted_users.end()) return true;
    p.listener_uid = peer.uid;
    p.dir_uid = here_st.st_uid;
    return false;
}

// A user's name, or its number when it has none.
std::string user_name(uid_t uid) {
    passwd* entry = getpwuid(uid);
    return entry && entry->pw_name ? std::string(entry->pw_name) : std::to_string(uid);
}

// One connect without waiting. The socket is reached from inside the node's
// directory by its short name, so a directory of any length works; the
// process changes into it and straight back.
void try_connect(probe& p) {
    int here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (here < 0) return end_probe(p, probe::state::no_node);
    if (chdir(p.dir.c_str()) != 0) {
        close(here);
        return end_probe(p, probe::state::no_node);
    }
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::strncpy(at.sun_path, p.name.c_str(), sizeof at.sun_path - 1);
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(at.sun_path) + 1);
    bool ok = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&at), length) == 0;
    int connect_errno = errno;
    bool trusted = ok && trusted_listener(s, p);
    bool back = fchdir(here) == 0;
    close(here);
    if (!ok || !back || !trusted) {
        if (s >= 0) close(s);
        if (!back) return end_probe(p, probe::state::no_node);
        if (ok) return end_probe(p, probe::state::impostor);
        // A unix socket's full backlog does not queue a waiting connect.
        if (connect_errno == EAGAIN || connect_errno == EINTR) {
            p.retry_at = clock_monotonic() + retry_seconds;
            return;
        }
        return end_probe(p, connect_errno == EACCES ? probe::state::not_allowed : probe::state::no_node);
    }
    p.fd = s;
    p.now = probe::state::talking;
    // A fresh socket has room for the few bytes of the hello. A node that
    // serves all the viewers it can may have told us its screen and closed
    // before the hello goes out: the send then fails, but what it told us is
    // still there to be read, so the answer decides, not the send.
    std::string hello = link_encode_hello(link_hello{}, false);
    (void)!send(s, hello.data(), hello.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The node's hello, then its first screen.
void take_answer(probe& p) {
    char buffer[8192];
    ssize_t n = read(p.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // A node that does not serve us closes after its screen and its reason.
    if (n <= 0) return end_probe(p, p.have_screen ? probe::state::answered : probe::state::refused);
    link_feed(p.reader, buffer, static_cast<std::size_t>(n));
    link_message m;
    while (link_next(p.reader, m)) {
        if (!p.greeted) {
            link_hello h;
            p.version = link_version_unversioned;
            if (m.kind != link_kind::hello) return end_probe(p, probe::state::other_version);
            if (!link_decode_hello(m.payload, true, h)) return end_probe(p, probe::state::refused);
            p.version = h.version;
            if (h.version != link_version) return end_probe(p, probe::state::other_version);
            p.greeted = true;
            p.served = h.served;
            continue;
        }
        if (m.kind == link_kind::whole_screen && !p.have_screen && link_decode_screen(m.payload, p.snapshot)) {
            if (p.served) return end_probe(p, probe::state::answered);
            p.have_screen = true;
        } else if (m.kind == link_kind::refusal && p.have_screen && link_decode_refusal(m.payload, p.refusal)) {
            p.refusal_known = true;
            return end_probe(p, probe::state::answered);
        }
    }
    if (p.reader.broken) end_probe(p, p.have_screen ? probe::state::answered : probe::state::refused);
}

// Asks every probe's node at once and waits until each has answered or
// answer_seconds have passed.
void ask_all(std::vector<probe>& probes) {
    const double deadline = clock_monotonic() + answer_seconds;
    for (probe& p : probes) try_connect(p);
    for (;;) {
        double now = clock_monotonic();
        double wake = deadline;
        std::vector<pollfd> fds;
        std::vector<probe*> of;
        for (probe& p : probes) {
            if (p.now == probe::state::connecting) {
                if (p.retry_at <= now) try_connect(p);
                if (p.now == probe::state::connecting) wake = std::min(wake, p.retry_at);
            }
            if (p.now == probe::state::talking) {
                fds.push_back(pollfd{p.fd, POLLIN, 0});
                of.push_back(&p);
            }
        }
        bool waiting = std::any_of(probes.begin(), probes.end(), [](const probe& p) { return !finished(p); });
        if (!waiting || now >= deadline) break;
        int ms = static_cast<int>(std::max(0.0, wake - now) * 1000) + 1;
        int ready = poll(fds.data(), fds.size(), ms);
        if (ready <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents) take_answer(*of[i]);
    }
    for (probe& p : probes)
        if (!finished(p)) end_probe(p, p.have_screen ? probe::state::answered : probe::state::silent);
}

// A line about the node a probe asked: "node N in DIR", or the directory
// alone for a socket without a number.
std::string line_about(const probe& p, const std::string& what) {
    if (!p.numbered) return line_about(p.dir, what);
    return std::string(program) + ": node " + std::to_string(p.node) + " in " + printable_path(p.dir) + ": " + what;
}

// The line for a node whose link is of another version.
std::string other_version_line(const probe& p) {
    std::string which = p.version == link_version_unversioned
                            ? "an older one, whose console link has no version"
                            : "console link version " + std::to_string(p.version) + "; this viewer speaks version " +
                                  std::to_string(link_version);
    return line_about(p, "the node runs another version of the add-on (" + which + ")");
}

// An untrusted listener: whose it is, whose the directory is, and how the
// sysop may watch it all the same.
std::string impostor_text(const probe& p) {
    std::string listener = user_name(p.listener_uid);
    return "not taken for a node: its listener runs as " + printable_path(listener) + " and the directory belongs to " +
           printable_path(user_name(p.dir_uid)) + "; to watch it, run quillane-console as " +
           printable_path(listener) + ", or with --trust " + printable_path(listener);
}

// Why the node did not serve us.
std::string not_served_text(const probe& p) {
    std::string text = "the node did not let this viewer attach";
    if (p.refusal_known)
        text += ": " + std::to_string(p.refusal.viewers) + " viewers watch it already, as many as it serves";
    return text;
}

// Why a probe gave no screen to show, or "" when there is nothing to say
// (no node there, for --list).
std::string why_not(const probe& p, bool attaching) {
    switch (p.now) {
    case probe::state::impostor:
        return attaching ? line_about(p, impostor_text(p)) : line_about(p, "refused: " + impostor_text(p));
    case probe::state::other_version: return other_version_line(p);
    case probe::state::silent: return line_about(p, p.numbered ? "does not answer" : "the node there does not answer");
    case probe::state::not_allowed: return attaching ? line_about(p, "not allowed to attach") : "";
    case probe::state::refused: return attaching ? line_about(p, "the node did not let this viewer attach") : "";
    case probe::state::answered: return attaching && !p.served ? line_about(p, not_served_text(p)) : "";
    default: return attaching ? line_about(p.dir, "no node is running there") : "";
    }
}

// The line for a directory that cannot be read, with the system's reason.
std::string unreadable_line(const std::string& dir, const std::error_code& error) {
    return line_about(dir, "cannot read the directory: " + error.message());
}

// The node sockets in `dir`, in the order of their numbers; `error` says
// why the directory could not be read.
std::vector<probe> node_sockets(const std::string& dir, std::error_code& error) {
    std::vector<probe> found;
    error.clear();
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        probe p;
        p.dir = dir;
        p.name = entry.path().filename().string();
        if (console_socket_node(p.name, p.node, p.numbered)) found.push_back(std::move(p));
    }
    std::sort(found.begin(), found.end(), [](const probe& a, const probe& b) { return a.node < b.node; });
    return found;
}

// Each DIR, and the directories directly under it, sorted; `error` says
// why DIR could not be read.
std::vector<std::string> list_candidates(const std::string& dir, std::error_code& error) {
    std::vector<std::string> found{dir};
    error.clear();
    std::vector<std::string> below;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        std::error_code type_error;
        if (entry.is_directory(type_error)) below.push_back(entry.path().string());
    }
    std::sort(below.begin(), below.end());
    found.insert(found.end(), below.begin(), below.end());
    return found;
}

int list_nodes(const std::vector<std::string>& dirs) {
    int status = 0;
    std::set<std::string> listed;   // a node named twice (a DIR and its parent) shows once
    std::vector<probe> probes;
    for (const std::string& dir : dirs) {
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0 && errno != ENOENT && errno != ENOTDIR) {
            say(stderr, unreadable_line(dir, std::error_code(errno, std::generic_category())));
            status = 1;
            continue;
        }
        std::error_code error;
        if (!std::filesystem::is_directory(dir, error)) {
            say(stderr, line_about(dir, "no such directory"));
            status = 1;
            continue;
        }
        std::vector<std::string> candidates = list_candidates(dir, error);
        if (error) {
            say(stderr, unreadable_line(dir, error));
            status = 1;
            continue;
        }
        for (const std::string& candidate : candidates) {
            std::error_code canonical_error;
            std::string canonical = std::filesystem::weakly_canonical(candidate, canonical_error).string();
            if (!listed.insert(canonical_error ? candidate : canonical).second) continue;
            std::vector<probe> found = node_sockets(candidate, error);
            if (error) {
                say(stderr, unreadable_line(candidate, error));
                status = 1;
            }
            for (probe& p : found) probes.push_back(std::move(p));
        }
    }
    ask_all(probes);
    for (probe& p : probes) {
        if (p.now == probe::state::answered) {
            say(stdout, list_line(p.dir, p.snapshot.summary));
        } else if (std::string why = why_not(p, false); !why.empty()) {
            say(stderr, why);
        }
        if (p.fd >= 0) close(p.fd);
        p.fd = -1;
    }
    return status;
}

// The sysop's terminal, driven by ncurses directly: the viewer has nothing
// else to do, so it may wait for its own terminal.
struct viewer_terminal {
    FILE* in = nullptr;
    FILE* out = nullptr;
    SCREEN* term = nullptr;
    int input_fd = -1;
    curses_display display;
};

// The terminal type the viewer draws for.
const char* terminal_type() {
    const char* type = std::getenv("TERM");
    return type && *type ? type : "ansi";
}

// Why the sysop's terminal cannot show a node: standard input and output
// not a terminal, or a terminal type that cannot move the cursor. "" when
// it can (an unknown type is left to newterm, which refuses it).
std::string unusable_terminal() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return "attaching needs a terminal, and standard input and output are not one";
    if (display_type_moves_cursor(terminal_type(), STDOUT_FILENO) != 0) return "";
    return "attaching needs a terminal that can move the cursor, and TERM " + printable_path(terminal_type()) +
           " cannot";
}

bool open_terminal(viewer_terminal& t) {
    display_choose_locale();
    int in_copy = dup(STDIN_FILENO);
    int out_copy = dup(STDOUT_FILENO);
    if (in_copy >= 0) t.in = fdopen(in_copy, "r");
    if (out_copy >= 0) t.out = fdopen(out_copy, "w");
    if (t.in && t.out) t.term = newterm(terminal_type(), t.out, t.in);
    if (!t.term) {
        if (t.in) std::fclose(t.in); else if (in_copy >= 0) close(in_copy);
        if (t.out) std::fclose(t.out); else if (out_copy >= 0) close(out_copy);
        t.in = t.out = nullptr;
        return false;
    }
    set_term(t.term);
    // The sysop's keypad stays numeric: in its application mode the keypad's
    // Enter and digits arrive as sequences the node would take for letters.
    t.display.numeric_keypad = true;
    t.display.keep_status_row = true;
    display_set_up(t.display);
    t.input_fd = in_copy;
    return true;
}

void close_terminal(viewer_terminal& t) {
    if (!t.term) return;
    curs_set(1);
    endwin();
    delscreen(t.term);
    t.term = nullptr;
    std::fclose(t.in);
    std::fclose(t.out);
    t.in = t.out = nullptr;
}

volatile std::sig_atomic_t stop_signal = 0;
void on_stop(int signal_number) { stop_signal = signal_number; }

enum class attach_end { detached, node_ended, stopped, failed };

attach_end watch(viewer_terminal& t, int fd, const std::string& dir, link_reader& reader,
                 screen_snapshot& shown) {
    std::string unsent;
    // The signals that end the viewer only arrive inside ppoll(), so the
    // terminal is always given back.
    sigset_t blocked, during_wait;
    sigemptyset(&blocked);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, &during_wait);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = on_stop;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
    sigdelset(&during_wait, SIGINT);
    sigdelset(&during_wait, SIGTERM);
    sigdelset(&during_wait, SIGHUP);
    for (;;) {
        display_draw(t.display, shown.cells, shown.row, shown.column, viewer_footer(dir, shown.summary),
                     display_small_notice(LINES, COLS, "Ctrl-] detaches"));
        doupdate();
        pollfd p[2] = {{t.input_fd, POLLIN, 0}, {fd, POLLIN, 0}};
        if (!unsent.empty()) p[1].events |= POLLOUT;
        int ready = ppoll(p, 2, nullptr, &during_wait);
        if (stop_signal) return attach_end::stopped;
        std::vector<std::string> keys;
        // After EINTR too: a resize arrives as a signal and then a key.
        display_read_keys(t.display, keys);
        for (const std::string& key : keys) {
            if (key.size() == 1 && (key[0] == detach_key || key[0] == interrupt_key)) return attach_end::detached;
            if (unsent.size() < max_unsent_keys) unsent += link_encode_key(key);
        }
        if (ready < 0) continue;
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return attach_end::stopped;
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[16384];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return attach_end::node_ended;
            if (n > 0) link_feed(reader, buffer, static_cast<std::size_t>(n));
            link_message m;
            while (link_next(reader, m)) {
                screen_snapshot next;
                if (m.kind == link_kind::whole_screen && link_decode_screen(m.payload, next)) shown = next;
            }
            if (reader.broken) return attach_end::failed;
        }
        while (!unsent.empty()) {
            ssize_t n = send(fd, unsent.data(), unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                unsent.erase(0, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                return attach_end::node_ended;
            }
        }
    }
}

// Attaches to node `node` in `dir`, or with none given to the one node
// running there.
int attach(const std::string& dir, int node, bool node_given) {
    std::vector<probe> probes;
    if (node_given) {
        probe p;
        p.dir = dir;
        p.name = console_socket_name(node);
        p.node = node;
        p.numbered = true;
        probes.push_back(std::move(p));
    } else {
        std::error_code error;
        probes = node_sockets(dir, error);
        if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
            say(stderr, unreadable_line(dir, error));
            return 1;
        }
    }
    if (probes.empty()) {
        say(stderr, line_about(dir, "no node is running there"));
        return 1;
    }
    ask_all(probes);
    std::vector<probe*> answered;
    for (probe& p : probes)
        if (p.now == probe::state::answered) answered.push_back(&p);
    if (answered.size() > 1) {
        // Nodes that share a directory: the sysop picks one.
        for (probe* p : answered) say(stdout, list_line(p->dir, p->snapshot.summary));
        say(stderr, line_about(dir, "several nodes run there; choose one with --node N"));
        for (probe& p : probes)
            if (p.fd >= 0) close(p.fd);
        return 1;
    }
    if (answered.empty() || !answered[0]->served) {
        std::vector<std::string> lines;
        for (const probe& p : probes)
            if (p.now != probe::state::no_node || probes.size() == 1) lines.push_back(why_not(p, true));
        if (lines.empty()) lines.push_back(line_about(dir, "no node is running there"));
        for (const std::string& line : lines) say(stderr, line);
        for (probe& p : probes)
            if (p.fd >= 0) close(p.fd);
        return 1;
    }
    for (probe& other : probes)
        if (&other != answered[0] && other.fd >= 0) close(other.fd);
    probe& p = *answered[0];
    int fd = p.fd;
    link_reader& reader = p.reader;
    screen_snapshot& shown = p.snapshot;
    if (std::string why = unusable_terminal(); !why.empty()) {
        close(fd);
        say(stderr, std::string(program) + ": " + why + "; --list DIR shows the nodes without one");
        return 2;
    }
    viewer_terminal t;
    if (!open_terminal(t)) {
        close(fd);
        say(stderr, std::string(program) + ": this terminal cannot be used");
        return 1;
    }
    attach_end end = watch(t, fd, dir, reader, shown);
    close_terminal(t);
    close(fd);
    std::string which = "node " + std::to_string(shown.summary.node) + " in " + printable_path(dir);
    switch (end) {
    case attach_end::detached: say(stdout, std::string(program) + ": detached from " + which); return 0;
    case attach_end::node_ended: say(stdout, std::string(program) + ": " + which + " has ended"); return 0;
    case attach_end::stopped: return 0;
    case attach_end::failed:
        say(stderr, std::string(program) + ": " + which + ": the node sent something unreadable");
        return 1;
    }
    return 0;
}

std::string usage_text() {
    return std::string("usage: ") + program + " [--trust USER] NODEDIR\n       " + program +
           " [--trust USER] --node N NODEDIR\n       " + program + " [--trust USER] --list DIR...\n       " +
           program + " --help | --version";
}

void usage() { say(stderr, usage_text()); }

// --help: the usage and the keys, on standard output.
void help() {
    say(stdout, usage_text() + "\n\n"
                "Attached, every key goes to the node as a key of its local keyboard (Ctrl-T\n"
                "breaks in for a chat at the command prompt), except Ctrl-] and Ctrl-C, which\n"
                "detach. --list needs no terminal. See quillane-console(8).");
}

// A node number as --node takes it: decimal, maybe negative, short.
bool node_number(const std::string& text, int& node) {
    std::size_t digits_at = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == digits_at || text.size() - digits_at > 4) return false;
    for (std::size_t i = digits_at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    node = std::stoi(text);
    return true;
}

}  // namespace

// A user as --trust names it: a login name, or a number.
bool user_id(const std::string& text, uid_t& uid) {
    if (passwd* entry = getpwnam(text.c_str())) {
        uid = entry->pw_uid;
        return true;
    }
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    uid = static_cast<uid_t>(std::stoul(text));
    return true;
}

int console_viewer_program(const std::vector<std::string>& given) {
    std::signal(SIGPIPE, SIG_IGN);
    for (const std::string& arg : given) {
        if (arg == "--help") {
            help();
            return 0;
        }
        if (arg == "--version") {
            say(stdout, std::string(program) + " " + QUILLANE_VERSION);
            return 0;
        }
    }
    // --trust USER anywhere, as often as needed.
    std::vector<std::string> args;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i] != "--trust") {
            args.push_back(given[i]);
            continue;
        }
        uid_t uid = 0;
        if (i + 1 >= given.size()) {
            usage();
            return 2;
        }
        if (!user_id(given[i + 1], uid)) {
            say(stderr, std::string(program) + ": --trust " + printable_path(given[i + 1]) + ": no such user");
            return 2;
        }
        trusted_users.push_back(uid);
        ++i;
    }
    if (!args.empty() && args[0] == "--list") {
        if (args.size() < 2) {
            usage();
            return 2;
        }
        return list_nodes(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    // NODEDIR, with --node N before or after it.
    std::string dir;
    int node = 0;
    bool node_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--node" && i + 1 < args.size() && !node_given && node_number(args[i + 1], node)) {
            node_given = true;
            ++i;
        } else if (dir.empty() && !args[i].empty() && args[i][0] != '-') {
            dir = args[i];
        } else {
            usage();
            return 2;
        }
    }
    if (dir.empty()) {
        usage();
        return 2;
    }
    return attach(dir, node, node_given);
}
