// The node's console socket: every running node serves its local screen to
// the sysop's viewers (quillane-console) and takes their keys as keys of the
// local keyboard.
//
// The socket is ".quillane-console.N" (N the node number) in the current
// directory (the node's), bound by that relative name so that a node
// directory of any length works. It is made with mode 0600 (umask around
// bind) so nobody else can connect at all, and each peer is still checked:
// only our own user id or root is served, anyone else is closed at once.
// It is bound and set listening under a name of its own first and then
// renamed to the final name, so that name never refuses a connection while
// a node starts: a socket there that refuses is one whose node is gone (a
// killed node's), and it is replaced. A node that ends removes the socket if
// it is still the one it made.
//
// The node never waits for a viewer: every socket is non-blocking, each
// viewer holds at most the one screen being written to it, and a viewer that
// cannot take more misses screens and gets the newest once it reads again.
// With no viewer only the listening socket sits in the poll set.
//
// A viewer's hello comes first: the node answers in the viewer's link
// version and sends it that version's screens, so viewers of the previous
// version go on watching nodes of this one.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/console_link.h"
#include "platform/platform.h"
#include "platform/posix_state.h"
#include "platform/screen.h"

namespace {

constexpr std::size_t max_viewers = console_server_max_fds - 1;
constexpr std::size_t max_keys = 64;            // keys waiting to be read; more wait in the viewers' sockets
constexpr int send_buffer = 32 * 1024;          // a stopped viewer holds a few screens, not hundreds

struct viewer_peer {
    int fd = -1;
    std::string out;            // the message being written, whole
    std::size_t out_done = 0;
    bool wants_latest = false;  // a newer screen waits behind `out`
    bool greeted = false;       // its hello, of a version spoken here, has come
    std::uint32_t version = 0;  // that hello's version
    link_reader in;
    unsigned long id = 0;       // for the keys it sent, once its descriptor is closed
    bool typist = false;        // counted in the chat's count of who takes part
    double connected = 0;       // clock_monotonic at accept
};

// A viewer of the first link sends no hello: once this long has passed
// without one, it is told our version (so its sysop reads why) and let go.
constexpr double hello_wait = 3.0;

// A key and the viewer that sent it.
struct queued_key {
    std::string key;
    unsigned long from;
};

struct console_server {
    int listen_fd = -1;
    std::string name;           // the socket's final name
    bool own_socket = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<viewer_peer> peers;
    std::deque<queued_key> keys;
    unsigned long next_id = 1;
    unsigned long last_key_from = 0;   // the viewer whose key was taken last
    bool counting_typists = false;     // a count of who takes part has begun
    node_summary summary;
    std::string latest;         // the newest screen as sent, in this version's form
    std::string latest_oldest;  // the same in the oldest form, while a viewer of that version watches
    // accept() failed for want of descriptors or memory: the listening
    // socket stays readable, so it is left out of the waits until then
    // (clock_monotonic; 0 when not paused) instead of waking every one of them.
    double listen_paused_until = 0;
};
console_server server;

// Whether `name` is to be left alone: anything but a socket, or a socket a
// node serves (it takes connections, or its backlog is full). Missing, or a
// socket nobody listens on (it refuses them), it may be replaced.
bool keep_what_is_there(const char* name) {
    struct stat st {};
    if (lstat(name, &st) != 0) return false;
    if (!S_ISSOCK(st.st_mode)) return true;
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) return true;   // cannot tell: leave it alone
    sockaddr_un at{};
    socklen_t length = console_socket_address(at, name);
    bool live = connect(probe, reinterpret_cast<sockaddr*>(&at), length) == 0 || errno == EAGAIN;
    close(probe);
    return live;
}

bool bind_private(int fd, const char* name) {
    sockaddr_un at{};
    socklen_t length = console_socket_address(at, name);
    mode_t old = umask(0177);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&at), length);
    int saved = errno;
    umask(old);
    errno = saved;
    return rc == 0;
}

void drop(viewer_peer& p) {
    if (p.fd >= 0) close(p.fd);
    p.fd = -1;
    p.typist = false;
}

void remove_dropped() {
    std::erase_if(server.peers, [](const viewer_peer& p) { return p.fd < 0; });
}

// Writes what the viewer can take now; drops a viewer whose socket failed.
void flush(viewer_peer& p) {
    while (p.fd >= 0) {
        if (p.out_done == p.out.size()) {
            if (!p.wants_latest) {
                p.out.clear();
                p.out_done = 0;
                return;
            }
            p.out = p.version == link_version ? server.latest : server.latest_oldest;
            p.out_done = 0;
            p.wants_latest = false;
        }
        ssize_t n = send(p.fd, p.out.data() + p.out_done, p.out.size() - p.out_done,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p.out_done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            drop(p);
        }
    }
}

// Hands the newest screen to one viewer: at once when nothing is under way,
// else after the message being written.
void offer_latest(viewer_peer& p) {
    p.wants_latest = true;
    flush(p);
}

// Encodes the screen; when it differs from the one last sent, it is offered
// to every viewer. False when it was the same.
bool publish_screen() {
    std::string now = link_encode_screen(screen, server.summary);
    bool oldest_watches = std::any_of(server.peers.begin(), server.peers.end(),
                                      [](const viewer_peer& p) { return p.greeted && p.version != link_version; });
    bool oldest_missing = oldest_watches && server.latest_oldest.empty();
    if (!oldest_watches) server.latest_oldest.clear();
    if (now == server.latest && !oldest_missing) return false;
    if (oldest_watches) server.latest_oldest = link_encode_screen(screen, server.summary, link_version_oldest);
    if (now == server.latest) return false;
    server.latest = std::move(now);
    for (viewer_peer& p : server.peers)
        if (p.greeted) offer_latest(p);
    return true;
}

// The version a viewer's hello gives, when the whole hello has come already
// and is of a version spoken here; the oldest otherwise, whose form every
// viewer of a spoken version reads.
std::uint32_t version_said_already(int fd) {
    char bytes[link_header_size + 8];
    ssize_t n = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
    link_reader r;
    if (n > 0) link_feed(r, bytes, static_cast<std::size_t>(n));
    link_message m;
    link_hello hello;
    if (link_next(r, m) && m.kind == link_kind::hello && link_decode_hello(m.payload, false, hello) &&
        link_version_spoken(hello.version))
        return hello.version;
    return link_version_oldest;
}

bool peer_allowed(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
    return peer.uid == geteuid() || peer.uid == 0;
}

void take_keys(viewer_peer& p);

void accept_viewers() {
    for (;;) {
        int fd = accept4(server.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) server.listen_paused_until = clock_monotonic() + 1.0;
            break;
        }
        if (!peer_allowed(fd)) {
            close(fd);
            continue;
        }
        if (server.peers.size() >= max_viewers) {
            // No room to serve another, but what --list shows is still
            // told: one screen on a fresh socket, whose buffer holds it.
            std::uint32_t version = version_said_already(fd);
            std::string told = link_encode_hello(link_hello{version, false}, true) +
                               link_encode_screen(screen, server.summary, version) +
                               link_encode_refusal(link_refusal{refusal_reason::all_viewers_watch,
                                                                static_cast<std::uint32_t>(server.peers.size())});
            (void)!send(fd, told.data(), told.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            close(fd);
            continue;
        }
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
        viewer_peer p;
        p.fd = fd;
        p.id = server.next_id++;
        p.connected = clock_monotonic();
        server.peers.push_back(std::move(p));
        // Its hello may be there already.
        take_keys(server.peers.back());
    }
    remove_dropped();
}

// Moves the viewer's messages already read into the key queue while it has
// room; the rest stay where they are, in order.
void queue_keys(viewer_peer& p) {
    link_message m;
    while (p.fd >= 0 && server.keys.size() < max_keys && link_next(p.in, m)) {
        if (!p.greeted) {
            // A viewer of a version not spoken here would read our screens
            // wrong and send keys we would read wrong: it is let go, and it
            // tells its sysop why from our hello.
            link_hello hello;
            if (m.kind != link_kind::hello || !link_decode_hello(m.payload, false, hello)) return drop(p);
            if (!link_version_spoken(hello.version)) {
                std::string ours = link_encode_hello(link_hello{}, true);
                (void)!send(p.fd, ours.data(), ours.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                return drop(p);
            }
            p.greeted = true;
            p.version = hello.version;
            p.out = link_encode_hello(link_hello{hello.version, true}, true);
            p.out_done = 0;
            // A viewer that attaches sees the whole screen at once.
            if (!publish_screen()) offer_latest(p);
            continue;
        }
        std::string key;
        if (m.kind != link_kind::key || !link_decode_key(m.payload, key)) return drop(p);
        server.keys.push_back(queued_key{key, p.id});
        events.progress = true;
    }
    if (p.in.broken) drop(p);
}

// Reads a viewer's keys only while the queue has room: a paste longer than
// the queue waits in the socket (and then in the viewer) and arrives whole.
void take_keys(viewer_peer& p) {
    if (server.keys.size() >= max_keys) return;
    char buffer[1024];
    ssize_t n = read(p.fd, buffer, sizeof buffer);
    if (n == 0) return drop(p);
    if (n < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) drop(p);
        return;
    }
    link_feed(p.in, buffer, static_cast<std::size_t>(n));
    queue_keys(p);
}

}  // namespace

socklen_t console_socket_address(sockaddr_un& at, const char* name) {
    at = sockaddr_un{};
    at.sun_family = AF_UNIX;
    std::strncpy(at.sun_path, name, sizeof at.sun_path - 1);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(at.sun_path) + 1);
}

void console_serve(int node) {
    if (server.listen_fd >= 0) return;
    const std::string name = console_socket_name(node);
    // Ours alone: no other process has our pid while we run.
    const std::string starting = name + ".new-" + std::to_string(getpid());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    struct stat st {};
    if (lstat(starting.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(starting.c_str());
    bool bound = bind_private(fd, starting.c_str());
    bool ready = bound && listen(fd, 8) == 0 && lstat(starting.c_str(), &st) == 0;
    // A node of the same number already served here keeps its socket.
    // Without a socket the visit runs exactly the same, only unwatched.
    if (!ready || keep_what_is_there(name.c_str()) || rename(starting.c_str(), name.c_str()) != 0) {
        if (bound) unlink(starting.c_str());
        close(fd);
        return;
    }
    server.listen_fd = fd;
    server.name = name;
    server.own_socket = true;
    server.dev = st.st_dev;
    server.ino = st.st_ino;
}

void console_describe(const node_summary& summary) { server.summary = summary; }

int console_server_poll_fds(pollfd* fds, int room) {
    int count = 0;
    // The clock is read only while accepting is paused.
    if (server.listen_paused_until > 0 && clock_monotonic() >= server.listen_paused_until)
        server.listen_paused_until = 0;
    bool listening = server.listen_fd >= 0 && server.listen_paused_until == 0;
    if (listening && count < room) fds[count++] = pollfd{server.listen_fd, POLLIN, 0};
    for (const viewer_peer& p : server.peers) {
        if (count >= room) break;
        short wanted = 0;
        if (server.keys.size() < max_keys) wanted |= POLLIN;
        if (p.out_done < p.out.size()) wanted |= POLLOUT;
        // With the queue full, a viewer with nothing to be sent is left out
        // of the wait: its hang-up would wake every one of them.
        if (wanted) fds[count++] = pollfd{p.fd, wanted, 0};
    }
    return count;
}

void console_server_serve(const pollfd* fds, int count) {
    bool accept_now = false;
    for (int i = 0; i < count; ++i) {
        if (!fds[i].revents) continue;
        if (fds[i].fd == server.listen_fd) {
            accept_now = true;
            continue;
        }
        for (viewer_peer& p : server.peers) {
            if (p.fd != fds[i].fd) continue;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) take_keys(p);
            if (p.fd >= 0 && (fds[i].revents & POLLNVAL)) drop(p);
            if (p.fd >= 0 && (fds[i].revents & POLLOUT)) flush(p);
            break;
        }
    }
    remove_dropped();
    if (accept_now) accept_viewers();
}

void console_server_refresh() {
    if (server.peers.empty()) return;
    bool silent = false;
    const double now = clock_monotonic();
    for (viewer_peer& p : server.peers) {
        if (p.greeted || p.fd < 0 || now - p.connected < hello_wait) continue;
        const std::string ours = link_encode_hello(link_hello{}, true);
        (void)!send(p.fd, ours.data(), ours.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        drop(p);
        silent = true;
    }
    if (publish_screen() || silent) remove_dropped();
}

bool console_server_has_keys() { return !server.keys.empty(); }

std::string console_server_take_key() {
    if (server.keys.empty()) return std::string();
    queued_key taken = server.keys.front();
    server.keys.pop_front();
    server.last_key_from = taken.from;
    if (server.counting_typists)
        for (viewer_peer& p : server.peers)
            if (p.id == taken.from) p.typist = true;
    std::string key = taken.key;
    // Keys a viewer sent while the queue was full come next.
    for (viewer_peer& p : server.peers) queue_keys(p);
    remove_dropped();
    return key;
}

void console_server_note_typists(bool last_key_was_a_viewers) {
    server.counting_typists = true;
    for (viewer_peer& p : server.peers) p.typist = last_key_was_a_viewers && p.id == server.last_key_from;
}

bool console_server_typists_gone() {
    if (!server.counting_typists) return false;
    for (const viewer_peer& p : server.peers)
        if (p.fd >= 0 && p.typist) return false;
    return true;
}

void console_server_close() {
    console_server_refresh();
    for (viewer_peer& p : server.peers) drop(p);
    server.peers.clear();
    server.keys.clear();
    if (server.listen_fd >= 0) close(server.listen_fd);
    server.listen_fd = -1;
    if (server.own_socket) {
        struct stat st {};
        if (lstat(server.name.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == server.dev &&
            st.st_ino == server.ino)
            unlink(server.name.c_str());
    }
    server.own_socket = false;
}
