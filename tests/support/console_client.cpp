/*
 * Joins a node's console socket and takes its messages without drawing them. connect_to opens the
 * descriptor and may send a hello; each take then makes at most one read, feeds the bytes to the
 * reader and drains the complete messages, so one split across reads is finished by a later call.
 */
#include "tests/support/console_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/console_link.h"

bool console_client::connect_to(const std::string& node_dir, int node, std::uint32_t hello_version) {
    // Remembers the current directory, so that fchdir can return to it once the short relative
    // socket name has been used; sun_path has no room for a long temporary path.
    int here = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (here < 0) return false;
    bool ok = false;
    if (::chdir(node_dir.c_str()) == 0) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::strncpy(at.sun_path, console_socket_name(node).c_str(), sizeof at.sun_path - 1);
        ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    ok = ::fchdir(here) == 0 && ok;
    ::close(here);
    if (ok && hello_version != 0) {
        std::string hello = link_encode_hello(link_hello{hello_version, true}, false);
        ok = ::write(fd, hello.data(), hello.size()) == static_cast<ssize_t>(hello.size());
    }
    if (!ok && fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    return ok;
}

bool console_client::take(int ms) {
    pollfd p{fd, POLLIN, 0};
    // A timeout counts as a live link; end of file, a read error or a broken reader gives false.
    if (::poll(&p, 1, ms) <= 0) return true;
    char buffer[16384];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    link_feed(reader, buffer, static_cast<std::size_t>(n));
    link_message m;
    while (link_next(reader, m)) {
        if (m.kind == link_kind::hello) hellos.push_back(m);
        if (m.kind != link_kind::whole_screen) continue;
        ++screens;
        last_screen = m.payload;
    }
    return !reader.broken;
}

console_client::~console_client() {
    if (fd >= 0) ::close(fd);
}

