// quillane-console: attaches to a node's console socket, shows its screen
// with the same display as the local console and sends the sysop's keys;
// or lists the nodes running in some directories. Its arguments, the
// attach and the watch loop are here; the connection and the display are
// the platform's (platform/console_viewer.h).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "console/viewer.h"
#include "platform/console_link.h"
#include "platform/console_viewer.h"

namespace {

// Reads the command line and runs the listing, the board or an attach to one node. An attach
// gathers probes, asks them, goes on only with a single node that answered and serves us, then
// opens the terminal and hands the connection to watch. That loop draws the latest screen, waits
// in ppoll, queues typed keys, takes in new screens and sends what is queued. The stop signals
// stay blocked outside that wait and only set a flag, so each way out of the loop leads back to
// attach, which restores the terminal before it prints.
constexpr char detach_key = 0x1D;              // Ctrl-]
// Ctrl keeps the low five bits of a character: ']' is 0x5D and becomes 0x1D, 'C' is 0x43 and
// becomes 0x03.
constexpr char interrupt_key = 0x03;           // Ctrl-C detaches too: it never reaches the node
// In bytes of encoded keys. It is tested before a key is added, so the queue may pass it by one
// key, but a key is queued whole or dropped whole.
constexpr std::size_t max_unsent_keys = 4096;

// A type a signal handler may safely write. It is not set back to zero, so once a signal has come,
// later calls of watch and stop_requested see it too.
volatile std::sig_atomic_t stop_signal = 0;
void on_stop(int signal_number) { stop_signal = signal_number; }

}  // namespace

sigset_t catch_stop_signals() {
    // The signals that end the viewer only arrive inside ppoll(), so the
    // terminal is always given back.
    sigset_t blocked, during_wait;
    sigemptyset(&blocked);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, s);
    // Blocked before the handlers go in, so a signal that comes in between stays pending until the
    // wait.
    sigprocmask(SIG_BLOCK, &blocked, &during_wait);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = on_stop;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
    // The saved mask may already hold these three, as it does when this is called a second time;
    // left in, they would stay blocked during ppoll and could not end the wait.
    sigdelset(&during_wait, SIGINT);
    sigdelset(&during_wait, SIGTERM);
    sigdelset(&during_wait, SIGHUP);
    return during_wait;
}

bool stop_requested() { return stop_signal != 0; }

// The terminal and `fd` stay the caller's to close. `shown` is updated in place, and attach reads
// the node's number from it afterwards.
attach_end watch(viewer_terminal* t, int fd, const std::string& dir, link_reader& reader, screen_snapshot& shown,
                 const std::string& first_keys) {
    std::string unsent = first_keys.empty() ? std::string() : link_encode_key(first_keys);
    sigset_t during_wait = catch_stop_signals();
    for (;;) {
        draw_node_screen(t, shown, viewer_footer(dir, shown.summary), "Ctrl-] detaches");
        pollfd p[2] = {{terminal_input_fd(t), POLLIN, 0}, {fd, POLLIN, 0}};
        // Asked for only while keys wait: a socket with room is ready at once, and the loop would
        // spin without ever sleeping.
        if (!unsent.empty()) p[1].events |= POLLOUT;
        // ppoll changes the mask and starts waiting in one step, so a signal that came just before
        // still interrupts it; with poll it could be missed and the wait, which has no timeout,
        // would go on.
        int ready = ppoll(p, 2, nullptr, &during_wait);
        if (stop_signal) return attach_end::stopped;
        std::vector<std::string> keys;
        // After EINTR too: a resize arrives as a signal and then a key.
        read_terminal_keys(t, keys);
        for (const std::string& key : keys) {
            // The size test keeps a longer key sequence that merely begins with one of these bytes
            // from detaching. Keys still queued are dropped.
            if (key.size() == 1 && (key[0] == detach_key || key[0] == interrupt_key)) return attach_end::detached;
            if (unsent.size() < max_unsent_keys) unsent += link_encode_key(key);
        }
        // After a failed wait the events tell nothing. Keys queued above stay in `unsent`, and the
        // next turn asks for room to send them.
        if (ready < 0) continue;
        // The terminal itself has gone, which ends the viewer quietly like a signal.
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return attach_end::stopped;
        // A hangup leads to a read as well, so screens the node sent before it went are still
        // taken in; the end is known when read returns 0.
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[16384];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return attach_end::node_ended;
            if (n > 0) link_feed(reader, buffer, static_cast<std::size_t>(n));
            link_message m;
            while (link_next(reader, m)) {
                screen_snapshot next;
                // Decoded into a separate snapshot so that a payload that does not decode leaves
                // the shown screen whole. When several screens arrive together only the last is
                // drawn.
                if (m.kind == link_kind::whole_screen && link_decode_screen(m.payload, next)) shown = next;
            }
            // Tested after the loop, so the good messages ahead of the broken one still count.
            if (reader.broken) return attach_end::failed;
        }
        // Tried without looking for POLLOUT, so a key typed in this turn leaves in this turn. If
        // the socket takes 6 of 10 bytes, the other 4 go round again; when it is full,
        // MSG_DONTWAIT gives EAGAIN and the next ppoll waits for room.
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

namespace {

// Attaches to node `node` in `dir`, or with none given to the one node
// running there.
int attach(const std::string& dir, int node, bool node_given, const std::vector<uid_t>& trusted) {
    std::vector<probe> probes;
    // A given number makes the one probe by hand without reading the directory, so whether such a
    // node exists shows only when it is asked.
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
        // A directory that is not there is no error of its own; it ends in "no node is running
        // there" below.
        if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
            say(stderr, unreadable_line(dir, error));
            return 1;
        }
    }
    if (probes.empty()) {
        say(stderr, line_about(dir, "no node is running there"));
        return 1;
    }
    ask_all(probes, trusted);
    // These point into `probes`, which must not grow or be reordered from here on.
    std::vector<probe*> answered;
    for (probe& p : probes)
        if (p.now == probe::state::answered) answered.push_back(&p);
    // Only nodes that answered count: one live node beside two silent ones is attached to without
    // --node.
    if (answered.size() > 1) {
        // Nodes that share a directory: the sysop picks one.
        for (probe* p : answered) say(stdout, list_line(p->dir, p->snapshot.summary));
        say(stderr, line_about(dir, "several nodes run there; choose one with --node N"));
        for (probe& p : probes) close_probe(p);
        return 1;
    }
    if (answered.empty() || !answered[0]->served) {
        std::vector<std::string> lines;
        // A probe that found no node is worth a line only when it is the only one. When several
        // all found none, nothing is gathered and the single line below speaks for them.
        for (const probe& p : probes)
            if (p.now != probe::state::no_node || probes.size() == 1) lines.push_back(why_not(p, true));
        if (lines.empty()) lines.push_back(line_about(dir, "no node is running there"));
        for (const std::string& line : lines) say(stderr, line);
        for (probe& p : probes) close_probe(p);
        return 1;
    }
    // Closed now rather than held open for as long as the watch lasts.
    for (probe& other : probes)
        if (&other != answered[0]) close_probe(other);
    probe& p = *answered[0];
    int fd = p.fd;
    link_reader& reader = p.reader;
    screen_snapshot& shown = p.snapshot;
    if (std::string why = unusable_terminal(); !why.empty()) {
        close(fd);
        say(stderr, std::string(viewer_program_name) + ": " + why + "; --list DIR shows the nodes without one");
        return 2;
    }
    viewer_terminal* t = open_terminal();
    if (!t) {
        close(fd);
        say(stderr, std::string(viewer_program_name) + ": this terminal cannot be used");
        return 1;
    }
    attach_end end = watch(t, fd, dir, reader, shown);
    // Before the messages below, which belong on the sysop's ordinary screen.
    close_terminal(t);
    close(fd);
    // The number comes from the node's own summary, since a probe may have none.
    std::string which = "node " + std::to_string(shown.summary.node) + " in " + printable_path(dir);
    switch (end) {
    case attach_end::detached: say(stdout, std::string(viewer_program_name) + ": detached from " + which); return 0;
    case attach_end::node_ended: say(stdout, std::string(viewer_program_name) + ": " + which + " has ended"); return 0;
    case attach_end::stopped: return 0;
    case attach_end::failed:
        say(stderr, std::string(viewer_program_name) + ": " + which + ": the node sent something unreadable");
        return 1;
    }
    return 0;
}

std::string usage_text() {
    return std::string("usage: ") + viewer_program_name + " [--trust USER] NODEDIR\n       " + viewer_program_name +
           " [--trust USER] --node N NODEDIR\n       " + viewer_program_name +
           " [--trust USER] --list [--json] DIR...\n       " + viewer_program_name +
           " [--trust USER] --board DIR...\n       " +
           viewer_program_name + " --help | --version";
}

void usage() { say(stderr, usage_text()); }

// --help: the usage and the keys, on standard output.
void help() {
    say(stdout, usage_text() + "\n\n"
                "Attached, every key goes to the node as a key of its local keyboard (Ctrl-T\n"
                "breaks in for a chat at the command prompt), except Ctrl-] and Ctrl-C, which\n"
                "detach. --list needs no terminal. On the board, Up/Down or j/k choose a node,\n"
                "Enter attaches (Ctrl-] comes back to the board), c attaches and breaks in for\n"
                "a chat, q quits. See quillane-console(8).");
}

// A node number as --node takes it: decimal, maybe negative, short.
bool node_number(const std::string& text, int& node) {
    // At most four digits after an optional minus, so -9999 to 9999, which std::stoi cannot
    // overflow on. "", "-" and "+5" are turned down, and `node` is then left as it was.
    std::size_t digits_at = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == digits_at || text.size() - digits_at > 4) return false;
    for (std::size_t i = digits_at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    node = std::stoi(text);
    return true;
}

}  // namespace

int console_viewer_program(const std::vector<std::string>& given) {
    // Writing to a closed pipe then fails as an ordinary error instead of killing the viewer.
    std::signal(SIGPIPE, SIG_IGN);
    // Looked for first, so these two work beside arguments that would otherwise be wrong.
    for (const std::string& arg : given) {
        if (arg == "--help") {
            help();
            return 0;
        }
        if (arg == "--version") {
            say(stdout, std::string(viewer_program_name) + " " + QUILLANE_VERSION);
            return 0;
        }
    }
    // --trust USER anywhere, as often as needed.
    std::vector<uid_t> trusted_users;
    // What remains once --trust and its user are taken out, in the order given; --list or --board
    // must come first in it.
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
            say(stderr,
                std::string(viewer_program_name) + ": --trust " + printable_path(given[i + 1]) + ": no such user");
            return 2;
        }
        trusted_users.push_back(uid);
        ++i;
    }
    if (!args.empty() && args[0] == "--list") {
        bool json = args.size() > 1 && args[1] == "--json";
        // The counts include the options: "--list --json" alone is two where three are needed.
        // --json is known only right after --list.
        if (args.size() < (json ? 3u : 2u)) {
            usage();
            return 2;
        }
        return list_nodes(std::vector<std::string>(args.begin() + (json ? 2 : 1), args.end()), trusted_users, json);
    }
    if (!args.empty() && args[0] == "--board") {
        if (args.size() < 2) {
            usage();
            return 2;
        }
        return board(std::vector<std::string>(args.begin() + 1, args.end()), trusted_users);
    }
    // NODEDIR, with --node N before or after it.
    std::string dir;
    int node = 0;
    bool node_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A second --node, a missing N or a bad one fails this test and, as it starts with '-',
        // the next one too, and so ends in the usage.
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
    return attach(dir, node, node_given, trusted_users);
}
