// The node's visit history as the viewer reads it, for --list --json and
// --board: the one way this program opens a file a node wrote.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/viewer.h"
#include "platform/visit_history.h"

namespace {

// A history file holds a hundred lines; far more than that is not one.
constexpr std::size_t history_most_bytes = 1 << 20;

int open_no_links(int dir_fd, const char* name) {
    open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(syscall(SYS_openat2, dir_fd, name, &how, sizeof how));
}

// The node's history file: a regular file, opened without waiting on it.
// In a directory others may write to, its name may be a link anybody
// planted: a link is followed only when it is root's, ours or the
// directory owner's, and only to a name with no further link in it; the
// owner is that of the link read by its own descriptor, so a swap between
// the looks gains nothing. -1 when there is none to read.
int open_history(const std::string& dir, int node) {
    int dir_fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return -1;
    const std::string name = history_file_name(node);
    int fd = open_no_links(dir_fd, name.c_str());
    if (fd < 0 && errno == ELOOP) {
        struct stat dir_st {}, link_st {};
        int link_fd = openat(dir_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        char target[4096];
        ssize_t length = -1;
        if (link_fd >= 0 && fstat(link_fd, &link_st) == 0 && S_ISLNK(link_st.st_mode) && fstat(dir_fd, &dir_st) == 0 &&
            (link_st.st_uid == 0 || link_st.st_uid == geteuid() || link_st.st_uid == dir_st.st_uid))
            length = readlinkat(link_fd, "", target, sizeof target - 1);
        if (link_fd >= 0) close(link_fd);
        if (length > 0) {
            target[length] = '\0';
            fd = open_no_links(dir_fd, target);
        }
    }
    close(dir_fd);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

}  // namespace

bool read_history_file(const std::string& dir, int node, std::string& text) {
    text.clear();
    int fd = open_history(dir, node);
    if (fd < 0) return false;
    char buffer[16384];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() + static_cast<std::size_t>(n) > history_most_bytes) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}
