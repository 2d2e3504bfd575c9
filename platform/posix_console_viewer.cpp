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
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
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
constexpr double first_screen_seconds = 5.0;   // a node answers at its next wait
constexpr char detach_key = 0x1D;              // Ctrl-]
constexpr std::size_t max_unsent_keys = 4096;

enum class connect_result { connected, no_node, not_a_node, error };
constexpr const char* impostor_text = "the socket there belongs to another user, not to a node";

void say(FILE* to, const std::string& line) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

connect_result connect_node(const std::string& dir, int& fd) {
    fd = -1;
    int here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (here < 0) return connect_result::error;
    if (chdir(dir.c_str()) != 0) {
        close(here);
        return connect_result::no_node;
    }
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    socklen_t length = console_socket_address(at);
    bool ok = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&at), length) == 0;
    int connect_errno = errno;
    // The sysop's keys (a chat among them) go to whoever listens there. In a
    // node directory others may write to, that could be anybody: only a
    // listener running as root, as us, or as the directory's owner is a node.
    bool trusted = false;
    if (ok) {
        ucred peer{};
        socklen_t peer_length = sizeof peer;
        struct stat here_st {};
        trusted = getsockopt(s, SOL_SOCKET, SO_PEERCRED, &peer, &peer_length) == 0 &&
                  peer_length == sizeof peer &&
                  (peer.uid == 0 || peer.uid == geteuid() ||
                   (stat(".", &here_st) == 0 && peer.uid == here_st.st_uid));
    }
    bool back = fchdir(here) == 0;
    close(here);
    if (!ok) {
        if (s >= 0) close(s);
        errno = connect_errno;
        return back ? connect_result::no_node : connect_result::error;
    }
    if (!back) {
        close(s);
        return connect_result::error;
    }
    if (!trusted) {
        close(s);
        return connect_result::not_a_node;
    }
    fd = s;
    return connect_result::connected;
}

enum class answer { screen, silent, other_version, full };

// Says who we are, then reads the node's hello and its first screen.
// silent: the node closed the connection without them (it refused us, or it
// ended), or it kept silent; other_version: its hello (or, from a node of
// the first link, no hello at all) names another link version, in `version`.
answer first_screen(int fd, link_reader& reader, screen_snapshot& snapshot, std::uint32_t& version) {
    std::string hello = link_encode_hello(link_hello{}, false);
    if (send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) return answer::silent;
    double deadline = clock_monotonic() + first_screen_seconds;
    bool greeted = false, served = true;
    for (;;) {
        link_message m;
        while (link_next(reader, m)) {
            if (!greeted) {
                link_hello h;
                version = link_version_unversioned;
                if (m.kind != link_kind::hello) return answer::other_version;
                if (!link_decode_hello(m.payload, true, h)) return answer::silent;
                version = h.version;
                if (h.version != link_version) return answer::other_version;
                greeted = true;
                served = h.served;
                continue;
            }
            if (m.kind == link_kind::whole_screen && link_decode_screen(m.payload, snapshot))
                return served ? answer::screen : answer::full;
        }
        if (reader.broken) return answer::silent;
        double left = deadline - clock_monotonic();
        if (left <= 0) return answer::silent;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return answer::silent;
        char buffer[8192];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return answer::silent;
        link_feed(reader, buffer, static_cast<std::size_t>(n));
    }
}

// The line for a node whose link is of another version.
std::string other_version_line(const std::string& dir, std::uint32_t version) {
    std::string which = version == link_version_unversioned
                            ? "an older one, whose console link has no version"
                            : "console link version " + std::to_string(version) + "; this viewer speaks version " +
                                  std::to_string(link_version);
    return std::string(program) + ": " + printable_path(dir) + ": the node runs another version of the add-on (" +
           which + ")";
}

// Each DIR, and the directories directly under it, sorted.
std::vector<std::string> list_candidates(const std::string& dir) {
    std::vector<std::string> found{dir};
    std::error_code error;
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
    for (const std::string& dir : dirs) {
        std::error_code error;
        if (!std::filesystem::is_directory(dir, error)) {
            say(stderr, std::string(program) + ": " + printable_path(dir) + ": no such directory");
            status = 1;
            continue;
        }
        for (const std::string& candidate : list_candidates(dir)) {
            std::error_code canonical_error;
            std::string canonical = std::filesystem::weakly_canonical(candidate, canonical_error).string();
            if (!listed.insert(canonical_error ? candidate : canonical).second) continue;
            int fd = -1;
            // A stale socket refuses the connection: no node, no line.
            connect_result how = connect_node(candidate, fd);
            // Another user's listener where a node's socket should be: the
            // sysop learns the directory holds an impostor.
            if (how == connect_result::not_a_node)
                say(stderr, std::string(program) + ": " + printable_path(candidate) + ": refused: " + impostor_text);
            if (how != connect_result::connected) continue;
            link_reader reader;
            screen_snapshot snapshot;
            std::uint32_t version = link_version;
            answer got = first_screen(fd, reader, snapshot, version);
            close(fd);
            if (got == answer::screen || got == answer::full) say(stdout, list_line(candidate, snapshot.summary));
            if (got == answer::other_version) say(stderr, other_version_line(candidate, version));
        }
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

bool open_terminal(viewer_terminal& t) {
    display_choose_locale();
    int in_copy = dup(STDIN_FILENO);
    int out_copy = dup(STDOUT_FILENO);
    if (in_copy >= 0) t.in = fdopen(in_copy, "r");
    if (out_copy >= 0) t.out = fdopen(out_copy, "w");
    const char* type = std::getenv("TERM");
    if (!type || !*type) type = "ansi";
    if (t.in && t.out) t.term = newterm(type, t.out, t.in);
    if (!t.term) {
        if (t.in) std::fclose(t.in); else if (in_copy >= 0) close(in_copy);
        if (t.out) std::fclose(t.out); else if (out_copy >= 0) close(out_copy);
        t.in = t.out = nullptr;
        return false;
    }
    set_term(t.term);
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
        display_draw(t.display, shown.cells, shown.row, shown.column, viewer_footer(dir, shown.summary));
        doupdate();
        pollfd p[2] = {{t.input_fd, POLLIN, 0}, {fd, POLLIN, 0}};
        if (!unsent.empty()) p[1].events |= POLLOUT;
        int ready = ppoll(p, 2, nullptr, &during_wait);
        if (stop_signal) return attach_end::stopped;
        std::vector<std::string> keys;
        // After EINTR too: a resize arrives as a signal and then a key.
        display_read_keys(t.display, keys);
        for (const std::string& key : keys) {
            if (key.size() == 1 && key[0] == detach_key) return attach_end::detached;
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

int attach(const std::string& dir) {
    int fd = -1;
    connect_result how = connect_node(dir, fd);
    if (how != connect_result::connected) {
        std::string why = how == connect_result::not_a_node
                              ? impostor_text
                              : errno == EACCES ? "not allowed to attach" : "no node is running there";
        say(stderr, std::string(program) + ": " + printable_path(dir) + ": " + why);
        return 1;
    }
    link_reader reader;
    screen_snapshot shown;
    std::uint32_t version = link_version;
    answer got = first_screen(fd, reader, shown, version);
    if (got != answer::screen) {
        close(fd);
        say(stderr, got == answer::other_version ? other_version_line(dir, version)
                                                 : std::string(program) + ": " + printable_path(dir) +
                                                       ": the node did not let this viewer attach");
        return 1;
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        close(fd);
        say(stderr, std::string(program) + ": standard input and output must be a terminal");
        return 1;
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
    std::string node = "node " + std::to_string(shown.summary.node) + " in " + printable_path(dir);
    switch (end) {
    case attach_end::detached: say(stdout, std::string(program) + ": detached from " + node); return 0;
    case attach_end::node_ended: say(stdout, std::string(program) + ": " + node + " has ended"); return 0;
    case attach_end::stopped: return 0;
    case attach_end::failed:
        say(stderr, std::string(program) + ": " + node + ": the node sent something unreadable");
        return 1;
    }
    return 0;
}

void usage() {
    say(stderr, std::string("usage: ") + program + " NODEDIR\n       " + program + " --list DIR...");
}

}  // namespace

int console_viewer_program(const std::vector<std::string>& args) {
    std::signal(SIGPIPE, SIG_IGN);
    if (!args.empty() && args[0] == "--list") {
        if (args.size() < 2) {
            usage();
            return 2;
        }
        return list_nodes(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        usage();
        return 2;
    }
    return attach(args[0]);
}
