/*
 * Creates and removes the tests' temporary directories, and readies a program to run as another
 * user. temp_base picks the parent folder, the constructor makes a uniquely named directory in it,
 * and remove clears it. An empty path marks an object that owns nothing, whether creation failed,
 * it was moved from, or it was already removed.
 */
#include "tests/support/temp_dir.h"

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

bool every_user_may_enter(const std::string& path) {
    namespace fs = std::filesystem;
    // Climbs from the path to its root; a relative path ends in an empty name, which stat rejects,
    // so the answer is false.
    for (fs::path at = fs::path(path); ; at = at.parent_path()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH)) return false;
        if (at == at.root_path() || at.parent_path() == at) return true;
    }
}

std::string temp_base() {
    std::error_code failed;
    std::string base = std::filesystem::temp_directory_path(failed).string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (failed || base.empty() || base.size() > longest_temp_base || !every_user_may_enter(base)) return "/tmp";
    return base;
}

temp_dir::temp_dir(const std::string& stem) {
    std::string pattern = temp_base() + "/" + stem + "-XXXXXX";
    if (::mkdtemp(pattern.data())) path = pattern + "/";
}

bool temp_dir::has(const std::string& name) const { return std::filesystem::exists(path + name); }

temp_dir& temp_dir::operator=(temp_dir&& other) noexcept {
    if (this != &other) {
        // Its own directory goes first, or nothing would hold that path any longer.
        remove();
        path = std::exchange(other.path, {});
        keep = other.keep;
    }
    return *this;
}

void temp_dir::remove() {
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
        // Rights return before the iterator steps into the directory; links are skipped because
        // chmod would change their target.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
        if (ignored) break;
    }
    fs::remove_all(path, ignored);
    path.clear();
}

std::optional<other_user> user_named(const char* name) {
    const passwd* p = ::getpwnam(name);
    if (!p) return std::nullopt;
    return other_user{p->pw_uid, p->pw_gid};
}

bool become(const other_user& user) {
    // setuid comes last: without root's rights the groups could no longer be changed.
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

reachable_copy::reachable_copy(const std::string& program) {
    namespace fs = std::filesystem;
    if (dir.path.empty()) return;
    std::string copy = dir.file(fs::path(program).filename().string());
    std::error_code failed;
    fs::copy_file(program, copy, failed);
    // mkdtemp makes the directory 0700, so other users need this 0755; path stays empty unless
    // every step succeeds.
    if (failed || ::chmod(dir.path.c_str(), 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0) return;
    path = copy;
}

