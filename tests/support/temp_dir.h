// The one temporary directory of the tests: made fresh under the system's
// temporary folder, and removed with everything in it when the object goes,
// whether the test passed or failed. Every host a test lays out lives in one.
//
// Also what a test needs to run a program as another user: that user, and a
// copy of the program the user can reach (the build tree may sit where only
// its owner can enter, as root's home or a 0700 directory do).
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

// The longest system temporary folder the tests' directories go in. A
// host's configuration holds the full paths of its data directory and news
// file in records of 80 bytes, and a unix socket's path (a tmux server's)
// has room for 107: a host laid out a few levels below a longer folder
// would not fit.
constexpr std::size_t longest_temp_base = 32;

// Whether every user may pass through each directory of `path` (root's
// 0700 TMPDIR, as pam_tmpdir makes it, is one nobody else may enter).
inline bool every_user_may_enter(const std::string& path) {
    namespace fs = std::filesystem;
    for (fs::path at = fs::path(path); ; at = at.parent_path()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH)) return false;
        if (at == at.root_path() || at.parent_path() == at) return true;
    }
}

// Where the tests' directories go: the system's temporary folder (TMPDIR)
// when it is short enough and every user may enter it, for tests give
// their directories to other users and lay out hosts in them; /tmp when
// it is not.
inline std::string temp_base() {
    std::error_code failed;
    std::string base = std::filesystem::temp_directory_path(failed).string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (failed || base.empty() || base.size() > longest_temp_base || !every_user_may_enter(base)) return "/tmp";
    return base;
}

struct temp_dir {
    std::string path;    // with its final "/"; empty when it could not be made
    bool keep = false;   // left in place at the end (reported on standard error)

    explicit temp_dir(const std::string& stem = "quillane-test") {
        std::string pattern = temp_base() + "/" + stem + "-XXXXXX";
        if (::mkdtemp(pattern.data())) path = pattern + "/";
    }
    ~temp_dir() { remove(); }
    temp_dir(temp_dir&& other) noexcept : path(std::exchange(other.path, {})), keep(other.keep) {}
    temp_dir& operator=(temp_dir&& other) noexcept {
        if (this != &other) {
            remove();
            path = std::exchange(other.path, {});
            keep = other.keep;
        }
        return *this;
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    std::string file(const std::string& name) const { return path + name; }
    bool has(const std::string& name) const { return std::filesystem::exists(path + name); }
    // The path without its final "/".
    std::string root() const { return path.empty() ? path : path.substr(0, path.size() - 1); }

    // Tests take rights away from directories (a read-only host directory);
    // they are given back first, so that their entries can go.
    void remove() {
        if (path.empty()) return;
        if (keep) {
            std::fprintf(stderr, "kept %s\n", path.c_str());
            path.clear();
            return;
        }
        namespace fs = std::filesystem;
        std::error_code ignored;
        ::chmod(path.c_str(), 0700);
        for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
            if (ignored) break;
        }
        fs::remove_all(path, ignored);
        path.clear();
    }
};

// A user other than the one running the tests, to run a program as.
struct other_user {
    uid_t uid;
    gid_t gid;
};

// The machine's user `name`, or none when it has no such user.
inline std::optional<other_user> user_named(const char* name) {
    const passwd* p = ::getpwnam(name);
    if (!p) return std::nullopt;
    return other_user{p->pw_uid, p->pw_gid};
}

// In a child between fork and exec: becomes `user` entirely (supplementary
// groups included, or root's groups would stay). False when it cannot.
inline bool become(const other_user& user) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

// A copy of `program` in a directory of its own that every user may enter
// and run from; it goes with the object. `path` is empty when the copy
// could not be made.
struct reachable_copy {
    temp_dir dir{"quillane-program"};
    std::string path;

    explicit reachable_copy(const std::string& program) {
        namespace fs = std::filesystem;
        if (dir.path.empty()) return;
        std::string copy = dir.file(fs::path(program).filename().string());
        std::error_code failed;
        fs::copy_file(program, copy, failed);
        if (failed || ::chmod(dir.path.c_str(), 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0) return;
        path = copy;
    }
};
