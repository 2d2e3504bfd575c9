// The one temporary directory of the tests: made fresh under the system's
// temporary folder, and removed with everything in it when the object goes,
// whether the test passed or failed. Every host a test lays out lives in one.
//
// Also what a test needs to run a program as another user: that user, and a
// copy of the program the user can reach (the build tree may sit where only
// its owner can enter, as root's home or a 0700 directory do).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

// The longest system temporary folder the tests' directories go in. A
// host's configuration holds the full paths of its data directory and news
// file in records of 80 bytes, and a unix socket's path (a tmux server's)
// has room for 107: a host laid out a few levels below a longer folder
// would not fit.
constexpr std::size_t longest_temp_base = 32;

// Whether every user may pass through each directory of `path` (root's
// 0700 TMPDIR, as pam_tmpdir makes it, is one nobody else may enter).
bool every_user_may_enter(const std::string& path);

// Where the tests' directories go: the system's temporary folder (TMPDIR)
// when it is short enough and every user may enter it, for tests give
// their directories to other users and lay out hosts in them; /tmp when
// it is not.
std::string temp_base();

struct temp_dir {
    std::string path;    // with its final "/"; empty when it could not be made
    bool keep = false;   // left in place at the end (reported on standard error)

    explicit temp_dir(const std::string& stem = "quillane-test");
    ~temp_dir() { remove(); }
    temp_dir(temp_dir&& other) noexcept : path(std::exchange(other.path, {})), keep(other.keep) {}
    temp_dir& operator=(temp_dir&& other) noexcept;
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    std::string file(const std::string& name) const { return path + name; }
    bool has(const std::string& name) const;
    // The path without its final "/".
    std::string root() const { return path.empty() ? path : path.substr(0, path.size() - 1); }

    // Tests take rights away from directories (a read-only host directory);
    // they are given back first, so that their entries can go.
    void remove();
};

// A user other than the one running the tests, to run a program as.
struct other_user {
    uid_t uid;
    gid_t gid;
};

// The machine's user `name`, or none when it has no such user.
std::optional<other_user> user_named(const char* name);

// In a child between fork and exec: becomes `user` entirely (supplementary
// groups included, or root's groups would stay). False when it cannot.
bool become(const other_user& user);

// A copy of `program` in a directory of its own that every user may enter
// and run from; it goes with the object. `path` is empty when the copy
// could not be made.
struct reachable_copy {
    temp_dir dir{"quillane-program"};
    std::string path;

    explicit reachable_copy(const std::string& program);
};
