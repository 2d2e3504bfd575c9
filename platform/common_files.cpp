// Files shared by both programs and every node.
//
// Several nodes use the same data files at once and no lock is ever taken, so
// every write is shaped so that a reader on another node never sees a torn
// result: a record is one pwrite of the whole record, an appended line is one
// write in O_APPEND mode, and a file rewritten whole is written beside the old
// one and renamed over it.
//
// Names come from DOS-era configuration, where letter case does not matter:
// when the exact spelling does not exist, the last path component is matched
// against the directory's entries without regard to ASCII case.
#include "platform/platform.h"
#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>

namespace {

[[noreturn]] void fail(const std::string& doing, const std::string& name, int error) {
    throw run_time_error{"cannot " + doing + " " + name + ": " + std::strerror(error)};
}

bool path_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Directory part with its final "/" ("" for the current directory) and the
// last component.
void split_name(const std::string& name, std::string& dir, std::string& base) {
    std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        dir.clear();
        base = name;
    } else {
        dir = name.substr(0, slash + 1);
        base = name.substr(slash + 1);
    }
}

// Closes the descriptor on every way out of a scope.
struct fd_guard {
    int fd;
    ~fd_guard() {
        if (fd >= 0) ::close(fd);
    }
};

int open_or_fail(const std::string& path, int flags, const std::string& shown) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) fail("open", shown, errno);
    return fd;
}

std::string read_descriptor(int fd, const std::string& shown) {
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("read", shown, errno);
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

// Follows symbolic links to the file a write would end in; a relative
// link is read from its own directory. Too many links fail as open would.
// A link is followed only when whoever made it could write its target
// anyway: it belongs to root, to the user running this program, or to the
// owner of the file it ends in. So a program run by root never rewrites,
// through another user's link, a file that user may not write.
std::string follow_links(std::string path, const std::string& shown) {
    std::vector<uid_t> link_owners;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (hops == 40) fail("follow", shown, ELOOP);
        link_owners.push_back(st.st_uid);
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t got = ::readlink(path.c_str(), target.data(), target.size());
        if (got < 0) fail("follow", shown, errno);
        if (static_cast<std::size_t>(got) >= target.size()) fail("follow", shown, ENAMETOOLONG);
        std::string to(target.data(), static_cast<std::size_t>(got));
        if (to.empty() || to[0] != '/') {
            std::string dir, base;
            split_name(path, dir, base);
            to = dir + to;
        }
        path = to;
    }
    // No link was followed: nothing to check, and no second look at the file.
    if (link_owners.empty()) return path;
    struct stat end;
    const bool ends_in_a_file = ::stat(path.c_str(), &end) == 0;
    for (uid_t owner : link_owners) {
        if (owner == 0 || owner == ::geteuid() || (ends_in_a_file && owner == end.st_uid)) continue;
        throw run_time_error{"cannot follow " + shown + ": a link of another user to a file not its own"};
    }
    return path;
}

// Owner and group first: a chown by a user other than root clears the
// set-id bits, which the mode then puts back.
void give_attributes(int fd, const struct stat& model, const std::string& shown) {
    struct stat now;
    if (::fstat(fd, &now) != 0) fail("give its owner to", shown, errno);
    uid_t uid = model.st_uid == now.st_uid ? static_cast<uid_t>(-1) : model.st_uid;
    gid_t gid = model.st_gid == now.st_gid ? static_cast<gid_t>(-1) : model.st_gid;
    if ((uid != static_cast<uid_t>(-1) || gid != static_cast<gid_t>(-1)) && ::fchown(fd, uid, gid) != 0)
        fail("give its owner and group to", shown, errno);
    if (::fchmod(fd, model.st_mode & 07777) != 0) fail("give its mode to", shown, errno);
}

void write_descriptor(int fd, const std::string& bytes, const std::string& shown) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            fail("write", shown, errno);
        }
        if (put == 0) fail("write", shown, ENOSPC);
        done += static_cast<std::size_t>(put);
    }
}

mode_t creation_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

std::string file_resolve(const std::string& name) {
    if (name.empty() || path_exists(name)) return name;
    std::string dir, base;
    split_name(name, dir, base);
    if (base.empty()) return name;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return name;
    // Of several case variants the smallest name wins, so every node picks
    // the same one.
    std::string best;
    while (dirent* e = ::readdir(d)) {
        if (same_ignoring_case(base, e->d_name) && (best.empty() || best > e->d_name)) best = e->d_name;
    }
    ::closedir(d);
    return best.empty() ? name : dir + best;
}

bool file_exists(const std::string& name) {
    struct stat st;
    return ::stat(file_resolve(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string file_read_all(const std::string& name) {
    fd_guard f{open_or_fail(file_resolve(name), O_RDONLY, name)};
    return read_descriptor(f.fd, name);
}

std::string file_read_text(const std::string& name) {
    std::string bytes = file_read_all(name);
    std::size_t end = bytes.find('\x1a');
    if (end != std::string::npos) bytes.resize(end);
    return bytes;
}

void file_create_if_missing(const std::string& name) {
    std::string path = file_resolve(name);
    if (path_exists(path)) return;
    // No O_EXCL and no O_TRUNC: two nodes creating it at once both succeed.
    fd_guard f{open_or_fail(path, O_WRONLY | O_CREAT, name)};
}

void file_write_at(const std::string& name, long long offset, const std::string& bytes) {
    if (offset < 0) throw run_time_error{"cannot write " + name + ": bad record position"};
    fd_guard f{open_or_fail(file_resolve(name), O_WRONLY, name)};
    ssize_t put;
    do {
        put = ::pwrite(f.fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    } while (put < 0 && errno == EINTR);
    if (put < 0) fail("write", name, errno);
    if (static_cast<std::size_t>(put) != bytes.size()) fail("write", name, ENOSPC);
}

void file_append(const std::string& name, const std::string& bytes) {
    fd_guard f{open_or_fail(file_resolve(name), O_WRONLY | O_APPEND | O_CREAT, name)};
    if (bytes.empty()) return;
    ssize_t put;
    do {
        put = ::write(f.fd, bytes.data(), bytes.size());
    } while (put < 0 && errno == EINTR);
    if (put < 0) fail("write", name, errno);
    if (static_cast<std::size_t>(put) != bytes.size()) fail("write", name, ENOSPC);
}

void file_replace(const std::string& name, const std::string& bytes) {
    std::string path = file_link_target(name);
    std::string dir, base;
    split_name(path, dir, base);
    std::string temp = dir + "." + base + ".XXXXXX";
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back('\0');
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) fail("write", name, errno);
    temp = pattern.data();
    try {
        // The file being replaced keeps its owner, group and mode; a new one
        // gets the usual 0666 less the umask (mkstemp alone would leave 0600).
        struct stat old;
        if (::stat(path.c_str(), &old) == 0) give_attributes(fd, old, name);
        else if (::fchmod(fd, creation_mode()) != 0) fail("write", name, errno);
        write_descriptor(fd, bytes, name);
        if (::fsync(fd) != 0) fail("write", name, errno);
    } catch (const run_time_error&) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        fail("write", name, error);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        fail("write", name, error);
    }
}

std::string file_link_target(const std::string& name) { return follow_links(file_resolve(name), name); }

void file_write_new(const std::string& name, const std::string& bytes) {
    std::string path = file_resolve(name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("remove", name, errno);
    fd_guard f{open_or_fail(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, name)};
    write_descriptor(f.fd, bytes, name);
    if (::fsync(f.fd) != 0) fail("write", name, errno);
}

void file_give_attributes(const std::string& name, const std::string& model) {
    struct stat st;
    if (::stat(file_resolve(model).c_str(), &st) != 0) fail("read the owner of", model, errno);
    fd_guard f{open_or_fail(file_resolve(name), O_RDONLY | O_NOFOLLOW, name)};
    give_attributes(f.fd, st, name);
}

bool file_is_directory(const std::string& name) {
    struct stat st;
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::size_t file_path_limit() { return PATH_MAX - 1; }

void file_remove(const std::string& name) {
    if (::unlink(file_resolve(name).c_str()) != 0) fail("remove", name, errno);
}

void file_rename(const std::string& from, const std::string& to) {
    if (::rename(file_resolve(from).c_str(), file_resolve(to).c_str()) != 0) fail("rename", from, errno);
}

int file_open_shared(const std::string& name) {
    return open_or_fail(file_resolve(name), O_RDONLY, name);
}

std::string file_read_at(int handle, long long offset, std::size_t length) {
    if (offset < 0) throw run_time_error{"cannot read: bad record position"};
    std::string out(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        ssize_t got = ::pread(handle, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("read", "file #" + std::to_string(handle), errno);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    out.resize(done);
    return out;
}

void file_close(int handle) {
    if (handle >= 0) ::close(handle);
}
