// What quillane-console takes from the system: the node sockets of a
// directory, the connect with the listener's user checked, the node's
// first answer, and the sysop's terminal with the local console's display.
//
// The socket is reached from inside the node's directory by its short
// relative name (the process changes into the directory for the connect and
// back), so a node directory of any length works.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// A node answers at its next wait, at once unless it is stuck; one that has
// not answered by then is named as not answering.
constexpr double answer_seconds = 1.0;
constexpr double retry_seconds = 0.05;         // a full backlog may empty soon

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
bool trusted_listener(int fd, probe& p, const std::vector<uid_t>& trusted_users) {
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

// One connect without waiting. The socket is reached from inside the node's
// directory by its short name, so a directory of any length works; the
// process changes into it and straight back.
void try_connect(probe& p, const std::vector<uid_t>& trusted) {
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
    bool taken = ok && trusted_listener(s, p, trusted);
    bool back = fchdir(here) == 0;
    close(here);
    if (!ok || !back || !taken) {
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
    std::string hello = link_encode_hello(link_hello{p.asked, true}, false);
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
            if (!link_version_spoken(h.version)) return end_probe(p, probe::state::other_version);
            if (h.served && h.version != p.asked) {
                // A node of an older version lets go a viewer whose hello
                // is not of its version: ask again in its version.
                close(p.fd);
                p.fd = -1;
                p.reader = link_reader{};
                p.asked = h.version;
                p.retry_at = 0;
                p.now = probe::state::connecting;
                return;
            }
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

}  // namespace

void probe_begin(probe& p, const std::vector<uid_t>& trusted) {
    p.deadline = clock_monotonic() + answer_seconds;
    try_connect(p, trusted);
}

bool probe_pending(const probe& p) { return !finished(p); }

void probe_step(std::vector<probe*>& probes, const std::vector<uid_t>& trusted) {
    double now = clock_monotonic();
    std::vector<pollfd> fds;
    std::vector<probe*> of;
    for (probe* p : probes) {
        if (p->now == probe::state::connecting && p->retry_at <= now) try_connect(*p, trusted);
        if (p->now == probe::state::talking) {
            fds.push_back(pollfd{p->fd, POLLIN, 0});
            of.push_back(p);
        }
    }
    if (!fds.empty() && poll(fds.data(), fds.size(), 0) > 0)
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents) take_answer(*of[i]);
    now = clock_monotonic();
    for (probe* p : probes)
        if (!finished(*p) && now >= p->deadline)
            end_probe(*p, p->have_screen ? probe::state::answered : probe::state::silent);
}

void probe_wait(const std::vector<probe*>& probes, std::vector<int>& fds, double& wake) {
    for (const probe* p : probes) {
        if (finished(*p)) continue;
        wake = std::min(wake, p->deadline);
        if (p->now == probe::state::connecting) wake = std::min(wake, p->retry_at);
        if (p->now == probe::state::talking) fds.push_back(p->fd);
    }
}

// Asks every probe's node at once and waits until each has answered or
// answer_seconds have passed.
void ask_all(std::vector<probe>& probes, const std::vector<uid_t>& trusted) {
    std::vector<probe*> asked;
    for (probe& p : probes) {
        probe_begin(p, trusted);
        asked.push_back(&p);
    }
    for (;;) {
        probe_step(asked, trusted);
        double now = clock_monotonic();
        double wake = now + answer_seconds;
        std::vector<int> fds;
        probe_wait(asked, fds, wake);
        if (!std::any_of(probes.begin(), probes.end(), [](const probe& p) { return !finished(p); })) break;
        std::vector<pollfd> waits;
        for (int fd : fds) waits.push_back(pollfd{fd, POLLIN, 0});
        int ms = static_cast<int>(std::max(0.0, wake - now) * 1000) + 1;
        poll(waits.data(), waits.size(), ms);
    }
}

void close_probe(probe& p) {
    if (p.fd >= 0) close(p.fd);
    p.fd = -1;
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

// A user's name, or its number when it has none.
std::string user_name(uid_t uid) {
    passwd* entry = getpwuid(uid);
    return entry && entry->pw_name ? std::string(entry->pw_name) : std::to_string(uid);
}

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

// The sysop's terminal, driven by ncurses directly: the viewer has nothing
// else to do, so it may wait for its own terminal.
struct viewer_terminal {
    FILE* in = nullptr;
    FILE* out = nullptr;
    SCREEN* term = nullptr;
    int input_fd = -1;
    bool cursor_hidden = false;   // by the board
    curses_display display;
};

std::string unusable_terminal() {
    const std::string type = printable_path(display_terminal_type());
    switch (display_terminal_fault()) {
    case terminal_fault::none: return "";
    case terminal_fault::input_not_a_terminal:
    case terminal_fault::output_not_a_terminal:
        return "attaching needs a terminal, and standard input and output are not one";
    case terminal_fault::type_unknown: return "attaching needs a terminal type known here, and TERM " + type + " is not one";
    case terminal_fault::no_cursor_moves:
        return "attaching needs a terminal that can move the cursor, and TERM " + type + " cannot";
    }
    return "";
}

viewer_terminal* open_terminal() {
    auto* t = new viewer_terminal;
    display_choose_locale();
    int in_copy = dup(STDIN_FILENO);
    int out_copy = dup(STDOUT_FILENO);
    if (in_copy >= 0) t->in = fdopen(in_copy, "r");
    if (out_copy >= 0) t->out = fdopen(out_copy, "w");
    if (t->in && t->out) t->term = newterm(display_terminal_type(), t->out, t->in);
    if (!t->term) {
        if (t->in) std::fclose(t->in); else if (in_copy >= 0) close(in_copy);
        if (t->out) std::fclose(t->out); else if (out_copy >= 0) close(out_copy);
        delete t;
        return nullptr;
    }
    set_term(t->term);
    // The sysop's keypad stays numeric: in its application mode the keypad's
    // Enter and digits arrive as sequences the node would take for letters.
    t->display.numeric_keypad = true;
    t->display.keep_status_row = true;
    display_set_up(t->display);
    t->input_fd = in_copy;
    return t;
}

void close_terminal(viewer_terminal* t) {
    if (!t) return;
    curs_set(1);
    endwin();
    delscreen(t->term);
    std::fclose(t->in);
    std::fclose(t->out);
    delete t;
}

int terminal_input_fd(const viewer_terminal* t) { return t->input_fd; }

void draw_node_screen(viewer_terminal* t, const screen_snapshot& shown, const std::string& footer,
                      const std::string& small_keys) {
    if (t->cursor_hidden) {
        curs_set(1);
        t->cursor_hidden = false;
    }
    display_draw(t->display, shown.cells, shown.row, shown.column, footer,
                 display_small_notice(LINES, COLS, small_keys));
    doupdate();
}

void read_terminal_keys(viewer_terminal* t, std::vector<std::string>& keys) { display_read_keys(t->display, keys); }

void draw_board(viewer_terminal* t, const std::vector<board_line>& lines) {
    if (!t->cursor_hidden) {
        curs_set(0);
        t->cursor_hidden = true;
    }
    // The next node screen is drawn whole over the board.
    t->display.shown_valid = false;
    werase(stdscr);
    for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < LINES; ++i) {
        const board_line& line = lines[i];
        attr_t look = A_NORMAL;
        if (line.style == board_line::look::heading || line.style == board_line::look::chosen) look = A_REVERSE;
        if (line.style == board_line::look::quiet) look = A_DIM;
        wattrset(stdscr, look);
        int row = static_cast<int>(i);
        if (look == A_REVERSE) mvwhline(stdscr, row, 0, ' ' | A_REVERSE, COLS);
        // Cut to the width by characters, each taken as one column wide.
        std::string cut;
        int taken = 0;
        for (std::size_t at = 0; at < line.text.size() && taken < COLS; ++taken) {
            std::size_t length = 1;
            while (at + length < line.text.size() &&
                   (static_cast<unsigned char>(line.text[at + length]) & 0xC0) == 0x80)
                ++length;
            cut.append(line.text, at, length);
            at += length;
        }
        // The last cell of the last line is left alone: writing it would
        // scroll some terminals.
        if (row == LINES - 1 && taken == COLS && !cut.empty()) {
            std::size_t last = cut.size() - 1;
            while (last > 0 && (static_cast<unsigned char>(cut[last]) & 0xC0) == 0x80) --last;
            cut.erase(last);
        }
        mvwaddstr(stdscr, row, 0, cut.c_str());
    }
    wattrset(stdscr, A_NORMAL);
    wnoutrefresh(stdscr);
    doupdate();
}

int terminal_rows(const viewer_terminal*) { return LINES; }
int terminal_columns(const viewer_terminal*) { return COLS; }
