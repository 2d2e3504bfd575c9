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
//
// Other users of the machine may plant entries in a shared data directory, so
// a name is never handed to the kernel whole. It is walked one component at a
// time from a directory descriptor, every step opened with O_NOFOLLOW; a
// symbolic link met on the way is read from its own descriptor and followed
// only when its owner is root, the user running this program, or the owner of
// what it leads to (whoever made it could reach that anyway). The checks are
// made on the descriptors that are then used, so nothing can be swapped in
// between. A name that is not a regular file (a FIFO, a device, a socket, a
// directory) is refused without waiting on it.
#include "platform/platform.h"
#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The system's text for `error`, in English whatever the locale.
std::string plain_reason(int error) {
    const char* text = ::strerrordesc_np(error);
    return text ? text : "error " + std::to_string(error);
}

[[noreturn]] void fail(const std::string& doing, const std::string& name, int error) {
    throw run_time_error{"cannot " + doing + " " + name + ": " + std::strerror(error), plain_reason(error)};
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
    int release() {
        int kept = fd;
        fd = -1;
        return kept;
    }
};

// Why an open by the walk did not give a descriptor.
enum class refusal { none, system, foreign_link, not_regular };

struct open_error {
    refusal why = refusal::none;
    int error = 0;   // errno for refusal::system
};

constexpr int link_hop_limit = 40;

// The one open of the file layer: every host and node file is reached
// through here, one component at a time from a directory descriptor.
int retry_openat(int at, const char* name, int flags, mode_t mode = 0666) {
    int fd;
    do {
        fd = ::openat(at, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool link_may_lead_to(uid_t link_owner, uid_t end_owner) {
    return link_owner == 0 || link_owner == ::geteuid() || link_owner == end_owner;
}
bool link_may_create(uid_t link_owner) { return link_owner == 0 || link_owner == ::geteuid(); }

// The text of the link opened (O_PATH|O_NOFOLLOW) as `fd`: read from the
// link itself, not by its name again.
bool read_link(int fd, std::size_t size_hint, std::string& text) {
    std::vector<char> buffer(std::max<std::size_t>(size_hint, 1) + 1);
    for (;;) {
        ssize_t got = ::readlinkat(fd, "", buffer.data(), buffer.size());
        if (got < 0) return false;
        if (static_cast<std::size_t>(got) < buffer.size()) {
            text.assign(buffer.data(), static_cast<std::size_t>(got));
            return true;
        }
        if (buffer.size() > PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> components(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        std::size_t end = slash == std::string::npos ? text.size() : slash;
        std::string part = text.substr(start, end - start);
        if (!part.empty() && part != ".") out.push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

int open_start(const std::string& text) {
    return retry_openat(AT_FDCWD, !text.empty() && text[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY);
}

// openat2 resolves a whole directory text that holds no link in one call;
// a text with a link in it (ELOOP) or an older kernel goes the long way.
std::atomic<bool> openat2_missing{false};

int open_without_links(const std::string& text, open_error& err) {
    if (openat2_missing) return -2;
    open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const char* path = text.empty() ? "." : text.c_str();
    long fd;
    do {
        fd = ::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == ENOSYS) openat2_missing = true;
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ENAMETOOLONG) {
        err = {refusal::system, errno};
        return -1;
    }
    return -2;
}

int walk_directory(int at, const std::string& text, int& hops, open_error& err);

// One step of a walk: `name` in the directory `at`, opened O_PATH without
// following a link there; a link is followed by the rule and what it leads
// to is given instead. -1 with `err` set when it cannot be.
int step(int at, const std::string& name, int& hops, open_error& err) {
    int fd = retry_openat(at, name.c_str(), O_PATH | O_NOFOLLOW);
    if (fd < 0) {
        err = {refusal::system, errno};
        return -1;
    }
    fd_guard held{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        err = {refusal::system, errno};
        return -1;
    }
    if (!S_ISLNK(st.st_mode)) return held.release();
    if (++hops > link_hop_limit) {
        err = {refusal::system, ELOOP};
        return -1;
    }
    std::string text;
    if (!read_link(fd, static_cast<std::size_t>(st.st_size), text)) {
        err = {refusal::system, errno};
        return -1;
    }
    if (text.empty()) {
        err = {refusal::system, ENOENT};
        return -1;
    }
    int to = walk_directory(at, text, hops, err);
    if (to < 0) return -1;
    fd_guard end{to};
    struct stat end_st;
    if (::fstat(to, &end_st) != 0) {
        err = {refusal::system, errno};
        return -1;
    }
    if (!link_may_lead_to(st.st_uid, end_st.st_uid)) {
        err = {refusal::foreign_link, 0};
        return -1;
    }
    return end.release();
}

// What `text` names (a directory, unless it is the whole text of a link),
// walked from `at` (-1: from "/" or the current directory, as `text`
// begins). Each component is one `step`, so every link on the way is
// followed by the rule.
int walk_directory(int at, const std::string& text, int& hops, open_error& err) {
    const bool from_root = !text.empty() && text[0] == '/';
    int cur = at < 0 || from_root ? open_start(text) : ::fcntl(at, F_DUPFD_CLOEXEC, 0);
    if (cur < 0) {
        err = {refusal::system, errno};
        return -1;
    }
    for (const std::string& name : components(text)) {
        fd_guard from{cur};
        struct stat st;
        if (::fstat(cur, &st) != 0 || !S_ISDIR(st.st_mode)) {
            err = {refusal::system, ENOTDIR};
            return -1;
        }
        cur = step(from.fd, name, hops, err);
        if (cur < 0) return -1;
    }
    return cur;
}

// The directory of a name: openat2 when the text holds no link, else the walk.
int open_directory(const std::string& dir, open_error& err) {
    int fd = open_without_links(dir, err);
    if (fd != -2) return fd;
    int hops = 0;
    fd = walk_directory(-1, dir, hops, err);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        err = {refusal::system, ENOTDIR};
        return -1;
    }
    return fd;
}

// The entry of `dir` that `base` names: itself when it exists with that
// spelling, else a case variant (of several the smallest name, so every node
// picks the same one), else `base` itself.
std::string entry_in(int dir, const std::string& base) {
    if (base.empty()) return ".";
    struct stat st;
    if (::fstatat(dir, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return base;
    int fd = retry_openat(dir, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return base;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return base;
    }
    std::string best;
    while (dirent* e = ::readdir(d)) {
        if (same_ignoring_case(base, e->d_name) && (best.empty() || best > e->d_name)) best = e->d_name;
    }
    ::closedir(d);
    return best.empty() ? base : best;
}

// Where a name ends: the directory holding it and its entry there, after
// every link was followed; `fd` is the file opened with the flags asked for,
// or -1 when it is missing (and was not to be made).
struct place {
    int dir = -1;
    std::string entry;
    int fd = -1;
    bool created = false;   // the open made the file
    void close_all() {
        if (fd >= 0) ::close(fd);
        if (dir >= 0) ::close(dir);
        fd = dir = -1;
    }
};

// Closes a place on every way out of a scope.
struct place_guard {
    place p;
    ~place_guard() { p.close_all(); }
};

bool all_may_create(const std::vector<uid_t>& owners) {
    return std::all_of(owners.begin(), owners.end(), link_may_create);
}

// The last step: the entry of the place opened with `flags` (O_CREAT makes
// a missing file, O_PATH only looks), links followed by the rule. `owners`
// gathers the owners of the links that lead on from it; a missing file is
// made, or reported as missing with `missing_ok`, only when each of them
// may make it. The place ends in the directory the file was found in.
bool open_last(place& p, int flags, bool missing_ok, open_error& err) {
    const bool creating = (flags & O_CREAT) != 0;
    const bool looking = (flags & O_PATH) != 0;
    const int how = (flags & ~O_CREAT) | O_NOFOLLOW | (looking ? 0 : O_NONBLOCK);
    std::vector<uid_t> owners;
    int hops = 0, swaps = 0;
    for (;;) {
        int fd = retry_openat(p.dir, p.entry.c_str(), how);
        if (fd < 0 && errno == ENOENT && (creating || missing_ok)) {
            if (!all_may_create(owners)) {
                err = {refusal::foreign_link, 0};
                return false;
            }
            if (!creating) return true;
            // O_EXCL: the file made here is known to be this open's own.
            fd = retry_openat(p.dir, p.entry.c_str(), how | O_CREAT | O_EXCL);
            if (fd < 0 && errno == EEXIST) continue;
            p.created = fd >= 0;
        }
        bool through_link_fd = false;
        if (fd < 0 && errno == ELOOP) {
            fd = retry_openat(p.dir, p.entry.c_str(), O_PATH | O_NOFOLLOW);
            through_link_fd = true;
        }
        if (fd < 0) {
            // A FIFO without a reader or a socket, opened for writing.
            err = errno == ENXIO ? open_error{refusal::not_regular, 0} : open_error{refusal::system, errno};
            if (errno == ENOENT && swaps < 3 && through_link_fd) {
                ++swaps;
                continue;
            }
            return false;
        }
        fd_guard opened{fd};
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            err = {refusal::system, errno};
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++hops > link_hop_limit) {
                err = {refusal::system, ELOOP};
                return false;
            }
            std::string text;
            if (!read_link(fd, static_cast<std::size_t>(st.st_size), text)) {
                err = {refusal::system, errno};
                return false;
            }
            owners.push_back(st.st_uid);
            std::string dir, base;
            split_name(text, dir, base);
            int next = dir.empty() ? ::fcntl(p.dir, F_DUPFD_CLOEXEC, 0) : walk_directory(p.dir, dir, hops, err);
            if (next < 0) {
                if (err.why == refusal::none) err = {refusal::system, errno};
                return false;
            }
            ::close(p.dir);
            p.dir = next;
            p.entry = base.empty() ? "." : base;   // a link's target keeps its spelling
            continue;
        }
        if (through_link_fd) {
            // A link a moment ago, something else now: open that afresh.
            if (++swaps > 3) {
                err = {refusal::system, ELOOP};
                return false;
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            err = {refusal::system, EISDIR};
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            err = {refusal::not_regular, 0};
            return false;
        }
        for (uid_t owner : owners) {
            if (!link_may_lead_to(owner, st.st_uid)) {
                err = {refusal::foreign_link, 0};
                return false;
            }
        }
        if (!looking) {
            // The descriptor was opened here, O_NONBLOCK only so that a FIFO
            // could not hold the open: it is ours alone, shared with nobody.
            int now = ::fcntl(fd, F_GETFL);
            if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
                err = {refusal::system, errno};
                return false;
            }
        }
        p.fd = opened.release();
        return true;
    }
}

// `name` opened with `flags` by the rule of links. On failure the place is
// closed and `err` says why; with `missing_ok` a missing file leaves the
// place open on its directory, `fd` -1.
place open_by_rule(const std::string& name, int flags, open_error& err, bool missing_ok = false) {
    place p;
    if (name.empty()) {
        err = {refusal::system, ENOENT};
        return p;
    }
    std::string dir, base;
    split_name(name, dir, base);
    p.dir = open_directory(dir, err);
    if (p.dir < 0) return p;
    p.entry = entry_in(p.dir, base);
    if (!open_last(p, flags, missing_ok, err)) p.close_all();
    return p;
}

[[noreturn]] void refuse(const std::string& doing, const std::string& name, const open_error& err) {
    if (err.why == refusal::foreign_link)
        throw run_time_error{"cannot " + doing + " " + name + ": a link of another user to a file not its own"};
    if (err.why == refusal::not_regular) throw run_time_error{"cannot " + doing + " " + name + ": not a regular file"};
    fail(doing, name, err.error);
}

// The place of `name` opened with `flags`, or the run-time error.
place open_or_fail(const std::string& name, int flags, const std::string& doing = "open") {
    open_error err;
    place p = open_by_rule(name, flags, err);
    if (p.fd < 0) refuse(doing, name, err);
    return p;
}

// The directory of `name` (links in it followed by the rule) and the entry
// there; the last component itself is never followed.
place directory_place(const std::string& name, const std::string& doing) {
    if (name.empty()) fail(doing, name, ENOENT);
    place p;
    open_error err;
    std::string dir, base;
    split_name(name, dir, base);
    p.dir = open_directory(dir, err);
    if (p.dir < 0) refuse(doing, name, err);
    p.entry = entry_in(p.dir, base);
    return p;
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

std::string cut_at_ctrl_z(std::string bytes) {
    std::size_t end = bytes.find('\x1a');
    if (end != std::string::npos) bytes.resize(end);
    return bytes;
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

// One write of all the bytes (at `offset`, or appended when it is -1): a
// shorter one is a failure, not a loop, so the bytes never land in pieces.
void write_once(int fd, const std::string& bytes, long long offset, const std::string& shown) {
    ssize_t put;
    do {
        put = offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                         : ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    } while (put < 0 && errno == EINTR);
    if (put < 0) fail("write", shown, errno);
    if (static_cast<std::size_t>(put) != bytes.size()) fail("write", shown, ENOSPC);
}

mode_t creation_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// The random suffix of a new file's name.
constexpr char suffix_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t suffix_length = 6;

// A new file `name` in `dir`, 0600 until it is given its mode, made with
// O_EXCL|O_NOFOLLOW so that no entry already there (a link above all) is
// ever opened. With `random_suffix` the last six characters of `name` are
// drawn anew until the name is free.
int create_in(int dir, std::string& name, bool random_suffix) {
    for (int tries = 0; tries < 100; ++tries) {
        if (random_suffix) {
            unsigned char bytes[suffix_length];
            if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return -1;
            for (std::size_t i = 0; i < sizeof bytes; ++i)
                name[name.size() - suffix_length + i] = suffix_alphabet[bytes[i] % 62];
        }
        int fd = retry_openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd >= 0 || !random_suffix || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The temporary file a rewrite of `entry` writes before its rename:
// ".<entry>.<pid>.XXXXXX", the writer's process id and a random suffix, so
// that writers on several nodes never meet and one killed before its rename
// can be told from one still writing.
std::string temporary_for(const std::string& entry) {
    return "." + entry + "." + std::to_string(::getpid()) + "." + std::string(suffix_length, 'X');
}

// The process id in `name` when it is a temporary of `entry` in exactly
// that form (the id in decimal as written, no sign, no leading zero), else 0.
pid_t temporary_writer(const std::string& name, const std::string& entry) {
    const std::string stem = "." + entry + ".";
    if (name.size() < stem.size() + 2 + suffix_length || name.compare(0, stem.size(), stem) != 0) return 0;
    const std::size_t dot = name.size() - suffix_length - 1;
    if (name[dot] != '.') return 0;
    if (name.find_first_not_of(suffix_alphabet, dot + 1) != std::string::npos) return 0;
    const std::string digits = name.substr(stem.size(), dot - stem.size());
    if (digits.empty() || digits.size() > 10 || digits[0] == '0') return 0;
    if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    const long long pid = std::stoll(digits);
    return pid > INT_MAX ? 0 : static_cast<pid_t>(pid);
}

// Removes from `dir` the temporaries of `entry` that writers killed before
// their rename left: regular files of this user's whose writer is no
// longer a process. A writer that may be alive (kill answers anything but
// ESRCH, as it does for another user's process) keeps its file, and so
// does every entry that is not in the exact form. What cannot be listed or
// removed stays; the rewrite goes on.
void remove_leftovers(int dir, const std::string& entry) {
    int fd = retry_openat(dir, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    const uid_t me = ::geteuid();
    while (dirent* e = ::readdir(d)) {
        const pid_t writer = temporary_writer(e->d_name, entry);
        if (writer <= 0) continue;
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me)
            continue;
        if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(fd, e->d_name, 0);
    }
    ::closedir(d);
}

// How a new file made by create_in gets its mode before it is written.
enum class new_mode { of_model, usual, private_until_given };

// Gives the new file `fd` its mode, writes `bytes` and syncs it; on a
// failure the file (entry `entry` of `dir`) goes again and the error is
// thrown.
void fill_new_file(int fd, int dir, const std::string& entry, const std::string& bytes, new_mode mode,
                   const struct stat* model, const std::string& shown) {
    try {
        if (mode == new_mode::of_model) give_attributes(fd, *model, shown);
        else if (mode == new_mode::usual && ::fchmod(fd, creation_mode()) != 0) fail("write", shown, errno);
        write_descriptor(fd, bytes, shown);
        if (::fsync(fd) != 0) fail("write", shown, errno);
    } catch (const run_time_error&) {
        ::close(fd);
        ::unlinkat(dir, entry.c_str(), 0);
        throw;
    }
}

}  // namespace

std::string file_resolve(const std::string& name) {
    if (name.empty()) return name;
    std::string dir, base;
    split_name(name, dir, base);
    if (base.empty()) return name;
    int fd = retry_openat(AT_FDCWD, dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY);
    if (fd < 0) return name;
    std::string entry = entry_in(fd, base);
    ::close(fd);
    return dir + entry;
}

bool file_exists(const std::string& name) {
    open_error err;
    place_guard f{open_by_rule(name, O_PATH, err)};
    return f.p.fd >= 0;
}

std::string file_read_all(const std::string& name) {
    place_guard f{open_or_fail(name, O_RDONLY)};
    return read_descriptor(f.p.fd, name);
}

std::string file_read_text(const std::string& name) { return cut_at_ctrl_z(file_read_all(name)); }

void file_create_if_missing(const std::string& name) {
    // No O_EXCL and no O_TRUNC: two nodes creating it at once both succeed.
    // Opened for reading, so that a file that may only be read is found as
    // it is.
    place_guard f{open_or_fail(name, O_RDONLY | O_CREAT)};
}

void file_write_at(const std::string& name, long long offset, const std::string& bytes) {
    if (offset < 0) throw run_time_error{"cannot write " + name + ": bad record position"};
    place_guard f{open_or_fail(name, O_WRONLY)};
    write_once(f.p.fd, bytes, offset, name);
}

void file_append(const std::string& name, const std::string& bytes) {
    place_guard f{open_or_fail(name, O_WRONLY | O_APPEND | O_CREAT)};
    if (!bytes.empty()) write_once(f.p.fd, bytes, -1, name);
}

void file_replace(const std::string& name, const std::string& bytes) {
    // The old file is looked at through an O_PATH descriptor, so its owner
    // and mode are taken even where this user may not read it. The new one
    // goes beside it, in the directory it was found in, and is renamed there;
    // what earlier writers killed before their rename left there goes first.
    open_error err;
    place_guard old{open_by_rule(name, O_PATH, err, true)};
    if (old.p.dir < 0) refuse("write", name, err);
    struct stat model = {};
    const bool had_one = old.p.fd >= 0 && ::fstat(old.p.fd, &model) == 0;
    remove_leftovers(old.p.dir, old.p.entry);
    std::string temp = temporary_for(old.p.entry);
    int fd = create_in(old.p.dir, temp, true);
    if (fd < 0) fail("write", name, errno);
    fill_new_file(fd, old.p.dir, temp, bytes, had_one ? new_mode::of_model : new_mode::usual, &model, name);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlinkat(old.p.dir, temp.c_str(), 0);
        fail("write", name, error);
    }
    if (::renameat(old.p.dir, temp.c_str(), old.p.dir, old.p.entry.c_str()) != 0) {
        int error = errno;
        ::unlinkat(old.p.dir, temp.c_str(), 0);
        fail("write", name, error);
    }
}

void file_write_new(const std::string& name, const std::string& bytes) {
    place_guard at{directory_place(name, "write")};
    if (::unlinkat(at.p.dir, at.p.entry.c_str(), 0) != 0 && errno != ENOENT) fail("remove", name, errno);
    int fd = create_in(at.p.dir, at.p.entry, false);
    if (fd < 0) fail("open", name, errno);
    fill_new_file(fd, at.p.dir, at.p.entry, bytes, new_mode::usual, nullptr, name);
    ::close(fd);
}

bool file_is_directory(const std::string& name) {
    std::string reason;
    return file_is_directory(name, reason);
}

bool file_is_directory(const std::string& name, std::string& reason) {
    reason.clear();
    struct stat st;
    if (name.empty()) return false;
    if (::stat(name.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) reason = plain_reason(errno);
        return false;
    }
    return S_ISDIR(st.st_mode);
}

void file_make_directory(const std::string& name) {
    if (::mkdir(name.c_str(), 0777) != 0 && errno != EEXIST) fail("make the directory", name, errno);
}

bool file_is_executable(const std::string& name) {
    struct stat st;
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::size_t file_path_limit() { return PATH_MAX - 1; }

void file_remove(const std::string& name) {
    place_guard at{directory_place(name, "remove")};
    if (::unlinkat(at.p.dir, at.p.entry.c_str(), 0) != 0) fail("remove", name, errno);
}

void file_rename(const std::string& from, const std::string& to) {
    place_guard a{directory_place(from, "rename")};
    place_guard b{directory_place(to, "rename")};
    if (::renameat(a.p.dir, a.p.entry.c_str(), b.p.dir, b.p.entry.c_str()) != 0) fail("rename", from, errno);
}

int file_open_shared(const std::string& name) {
    place p = open_or_fail(name, O_RDONLY);
    ::close(p.dir);
    return p.fd;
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

// ---------------------------------------------------------------------------
// Files held open for a rewrite beside them (the install tool's list).

namespace {

// A file just made in `dir` is for whoever owns the directory (root making
// the host's list under sudo makes it for the host's user): the directory's
// owner and group, 0666 less the umask, yet always read-write for its owner
// and readable by the group when the directory is. What the system refuses
// (another user's directory, as a user) leaves the file this user's.
void give_directory_owner(int fd, int dir) {
    struct stat st;
    if (::fstat(dir, &st) != 0) return;
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)!::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    mode_t mode = creation_mode() | S_IRUSR | S_IWUSR;
    if (st.st_mode & S_IRGRP) mode |= S_IRGRP;
    (void)!::fchmod(fd, mode);
}

}  // namespace

hold_outcome file_hold(const std::string& name, file_held& held) {
    open_error err;
    place p = open_by_rule(name, O_RDONLY | O_CREAT, err);
    if (p.fd < 0) {
        held.why = err.why == refusal::system && err.error != ENOENT && err.error != ENOTDIR ? plain_reason(err.error) : "";
        if (err.why == refusal::foreign_link || (err.why == refusal::system && err.error == ELOOP))
            return hold_outcome::link_refused;
        return err.why == refusal::not_regular ? hold_outcome::not_regular : hold_outcome::failed;
    }
    held = {p.fd, p.dir, p.entry, name, ""};
    if (p.created) give_directory_owner(p.fd, p.dir);
    return hold_outcome::held;
}

std::string file_held_text(const file_held& held) {
    std::string out;
    char buffer[65536];
    for (off_t at = 0;;) {
        ssize_t got = ::pread(held.fd, buffer, sizeof buffer, at);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("read", held.shown, errno);
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return cut_at_ctrl_z(out);
}

file_held file_write_beside(const file_held& beside, const std::string& name, const std::string& bytes) {
    file_held made;
    made.shown = name;
    made.dir = ::fcntl(beside.dir, F_DUPFD_CLOEXEC, 0);
    if (made.dir < 0) fail("write", name, errno);
    fd_guard dir{made.dir};
    made.entry = entry_in(made.dir, name);
    if (::unlinkat(made.dir, made.entry.c_str(), 0) != 0 && errno != ENOENT) fail("remove", name, errno);
    made.fd = create_in(made.dir, made.entry, false);
    if (made.fd < 0) fail("write", name, errno);
    // Readable by nobody else until it is given the old file's owner and mode.
    fill_new_file(made.fd, made.dir, made.entry, bytes, new_mode::private_until_given, nullptr, name);
    dir.release();
    return made;
}

void file_held_give_attributes(const file_held& file, const file_held& model) {
    struct stat st;
    if (::fstat(model.fd, &st) != 0) fail("read the owner of", model.shown, errno);
    give_attributes(file.fd, st, file.shown);
}

void file_held_rename_over(const file_held& from, const file_held& to) {
    if (::renameat(from.dir, from.entry.c_str(), to.dir, to.entry.c_str()) != 0) fail("rename", from.shown, errno);
}

void file_held_remove(const file_held& held) {
    if (::unlinkat(held.dir, held.entry.c_str(), 0) != 0) fail("remove", held.shown, errno);
}

void file_held_release(file_held& held) {
    if (held.fd >= 0) ::close(held.fd);
    if (held.dir >= 0) ::close(held.dir);
    held.fd = held.dir = -1;
}

// ---------------------------------------------------------------------------
// Where a file really is, for the confinement of the real platform.

bool file_locate(const std::string& name, int& dir, int& fd) {
    open_error err;
    place p = open_by_rule(name, O_PATH, err);
    if (p.fd < 0) return false;
    dir = p.dir;
    fd = p.fd;
    return true;
}
