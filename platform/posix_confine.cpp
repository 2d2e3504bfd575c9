// The confinement of the real machine: PR_SET_NO_NEW_PRIVS, then a Landlock
// ruleset that handles every right the running kernel knows and grants only
// the places the program names.
//
// Landlock grows by ABI versions; a right the kernel does not know is left
// out of the ruleset (the kernel would refuse the whole ruleset otherwise).
// Debian 12's <linux/landlock.h> stops at ABI 3, so the constants and the
// structures are defined here and the calls go through syscall().
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <clocale>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix_state.h"

namespace {

// The system call numbers are the same on every architecture (the generic table).
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#endif
#ifndef SYS_landlock_add_rule
#define SYS_landlock_add_rule 445
#endif
#ifndef SYS_landlock_restrict_self
#define SYS_landlock_restrict_self 446
#endif

// The ruleset's first three fields; later ABIs append fields, and a shorter
// structure given with its own size stays valid.
struct ruleset_attr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
    std::uint64_t scoped;
};

// Packed as the kernel lays it out.
struct __attribute__((packed)) path_beneath_attr {
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
};

constexpr unsigned create_ruleset_version = 1u << 0;
constexpr int rule_path_beneath = 1;

// File system rights, by the ABI that brought them.
constexpr std::uint64_t fs_execute = 1ull << 0;
constexpr std::uint64_t fs_write_file = 1ull << 1;
constexpr std::uint64_t fs_read_file = 1ull << 2;
constexpr std::uint64_t fs_read_dir = 1ull << 3;
constexpr std::uint64_t fs_remove_file = 1ull << 5;
constexpr std::uint64_t fs_make_reg = 1ull << 8;
constexpr std::uint64_t fs_make_sock = 1ull << 9;
constexpr std::uint64_t fs_abi1 = (1ull << 13) - 1;       // execute ... make_sym
constexpr std::uint64_t fs_refer = 1ull << 13;            // ABI 2: links and renames across directories
constexpr std::uint64_t fs_truncate = 1ull << 14;         // ABI 3
constexpr std::uint64_t fs_ioctl_dev = 1ull << 15;        // ABI 5
constexpr std::uint64_t fs_resolve_unix = 1ull << 16;     // ABI 9: connecting to a pathname Unix socket
// Network rights: TCP bind and connect (ABI 4), UDP bind and connect or
// send to an address (ABI 10). No rule grants any of them.
constexpr std::uint64_t net_tcp = (1ull << 0) | (1ull << 1);
constexpr std::uint64_t net_udp = (1ull << 2) | (1ull << 3);
// Scopes (ABI 6): abstract Unix sockets and signals outside the process.
constexpr std::uint64_t scope_abstract_unix = 1ull << 0;
constexpr std::uint64_t scope_signal = 1ull << 1;

// The rights that a rule on a file (not a directory) may carry.
constexpr std::uint64_t fs_file_rights = fs_execute | fs_write_file | fs_read_file | fs_truncate | fs_ioctl_dev;

struct handled_rights {
    std::uint64_t fs = 0, net = 0, scoped = 0;
};

handled_rights rights_of_abi(int abi) {
    handled_rights r;
    r.fs = fs_abi1;
    if (abi >= 2) r.fs |= fs_refer;
    if (abi >= 3) r.fs |= fs_truncate;
    if (abi >= 4) r.net |= net_tcp;
    if (abi >= 5) r.fs |= fs_ioctl_dev;
    if (abi >= 6) r.scoped |= scope_abstract_unix | scope_signal;
    if (abi >= 9) r.fs |= fs_resolve_unix;
    if (abi >= 10) r.net |= net_udp;
    return r;
}

// What a path is given, before it is cut to what the kernel knows.
std::uint64_t access_for(unsigned rights, bool directory) {
    std::uint64_t access = 0;
    if (rights & confine_read) access |= fs_read_file | (directory ? fs_read_dir : 0);
    if (rights & confine_write)
        access |= fs_write_file | fs_truncate | (directory ? fs_make_reg | fs_remove_file | fs_make_sock : 0);
    if ((rights & confine_connect) && directory) access |= fs_resolve_unix;
    return access;
}

// One rule for the object `fd` (an O_PATH descriptor); false when the kernel refused it.
bool add_rule(int ruleset, int fd, unsigned rights, std::uint64_t handled) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    const bool directory = S_ISDIR(st.st_mode);
    std::uint64_t access = access_for(rights, directory) & handled;
    if (!directory) access &= fs_file_rights;
    if (access == 0) return true;
    path_beneath_attr rule{access, fd};
    return syscall(SYS_landlock_add_rule, ruleset, rule_path_beneath, &rule, 0) == 0;
}

// An O_PATH descriptor names a place for a rule and opens nothing for
// reading or writing; a tree given by the sysop (or a system directory) is
// taken where its links lead, as the kernel would reach it anyway.
bool add_tree(int ruleset, const std::string& path, unsigned rights, std::uint64_t handled) {
    int fd = open(path.empty() ? "." : path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return true;   // nothing there: nothing to allow
    bool ok = add_rule(ruleset, fd, rights, handled);
    close(fd);
    return ok;
}

bool add_file(int ruleset, const confine_path& p, std::uint64_t handled) {
    int dir = -1, fd = -1;
    if (!file_locate(p.path, dir, fd)) return true;   // missing or refused: the rule of links says no anyway
    bool ok = add_rule(ruleset, fd, p.rights, handled);
    if (ok && p.kind == confine_kind::rewritten_file) ok = add_rule(ruleset, dir, p.rights, handled);
    close(fd);
    close(dir);
    return ok;
}

// Standard error is written at the end through a description of its own,
// opened again by /proc/self/fd/2 (the reports): a terminal there stays
// writable, and only it. A pipe needs no rule (Landlock leaves pipes alone,
// and takes none on them).
void add_standard_error(int ruleset, std::uint64_t handled) {
    struct stat st {};
    if (fstat(STDERR_FILENO, &st) != 0 || !S_ISCHR(st.st_mode)) return;
    // The terminal the reports go to, as an O_PATH place for the rule.
    int fd = open("/proc/self/fd/2", O_PATH | O_CLOEXEC);
    if (fd < 0) return;
    // A refusal only costs the reports their own description: the write
    // falls back to standard error as it is.
    path_beneath_attr rule{fs_write_file & handled, fd};
    [[maybe_unused]] long rc = syscall(SYS_landlock_add_rule, ruleset, rule_path_beneath, &rule, 0);
    close(fd);
}

// The process's own entries under /proc stay readable: the C library and
// the sanitizers' leak check read their maps and threads there. A magic link
// among them (fd/, root, cwd) leads nowhere new: Landlock judges the file it
// reaches by that file's own place.
bool add_own_proc(int ruleset, std::uint64_t handled) {
    // An O_PATH place for the rule, the process's own directory of /proc.
    int fd = open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    path_beneath_attr rule{(fs_read_file | fs_read_dir) & handled, fd};
    bool ok = syscall(SYS_landlock_add_rule, ruleset, rule_path_beneath, &rule, 0) == 0;
    close(fd);
    return ok;
}

std::string confine(const std::vector<confine_path>& allowed, const std::string& what) {
    if (platform_setting("QUILLANE_CONFINE") == "off") return "Not confined: turned off by QUILLANE_CONFINE=off";
    // The time zone is read now, while /etc is still open to us.
    tzset();
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return std::string("Not confined: no_new_privs refused (") + std::strerror(errno) + ")";
    long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, create_ruleset_version);
    if (abi < 1) {
        if (errno == ENOSYS || errno == EOPNOTSUPP) return "Not confined: this kernel has no Landlock";
        return std::string("Not confined: Landlock refused (") + std::strerror(errno) + ")";
    }
    const handled_rights handled = rights_of_abi(static_cast<int>(abi));
    ruleset_attr attr{handled.fs, handled.net, handled.scoped};
    // Before ABI 4 the structure has one field, before ABI 6 two.
    std::size_t size = abi >= 6 ? sizeof attr : abi >= 4 ? 2 * sizeof(std::uint64_t) : sizeof(std::uint64_t);
    int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (ruleset < 0) return std::string("Not confined: Landlock refused the ruleset (") + std::strerror(errno) + ")";
    add_standard_error(ruleset, handled.fs);
    bool ok = add_own_proc(ruleset, handled.fs);
    for (const confine_path& p : allowed) {
        if (!ok) break;
        ok = p.kind == confine_kind::tree ? add_tree(ruleset, p.path, p.rights, handled.fs)
                                          : add_file(ruleset, p, handled.fs);
    }
    if (!ok) {
        int saved = errno;
        close(ruleset);
        return std::string("Not confined: Landlock refused a rule (") + std::strerror(saved) + ")";
    }
    int rc = static_cast<int>(syscall(SYS_landlock_restrict_self, ruleset, 0));
    int saved = errno;
    close(ruleset);
    if (rc != 0) return std::string("Not confined: Landlock refused to restrict (") + std::strerror(saved) + ")";
    return "Confined to " + what + " (Landlock ABI " + std::to_string(abi) + ")";
}

}  // namespace

std::string platform_confine(const std::vector<confine_path>& allowed, const std::string& what) {
    std::string line = confine(allowed, what);
    platform_report(line);
    return line;
}

namespace {

// What the viewer's display reads once it attaches: the terminal
// descriptions ncurses looks in and the locale. Read only; a place that is
// missing adds nothing.
std::vector<std::string> display_support_trees() {
    std::vector<std::string> trees;
    auto from_environment = [&](const char* name, const std::string& suffix = "") {
        const char* value = std::getenv(name);
        if (value && *value) trees.push_back(std::string(value) + suffix);
    };
    from_environment("TERMINFO");
    from_environment("HOME", "/.terminfo");
    if (const char* dirs = std::getenv("TERMINFO_DIRS")) {
        std::string list = dirs;
        for (std::size_t start = 0; start <= list.size();) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            if (end > start) trees.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"})
        trees.push_back(dir);
    from_environment("LOCPATH");
    trees.push_back("/usr/lib/locale");
    trees.push_back("/usr/share/locale/locale.alias");
    // The C library's character set converters lie beside the library itself.
    from_environment("GCONV_PATH");
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&std::setlocale), &info) && info.dli_fname) {
        std::string library = info.dli_fname;
        std::size_t slash = library.rfind('/');
        if (slash != std::string::npos) trees.push_back(library.substr(0, slash + 1) + "gconv");
    }
    return trees;
}

}  // namespace

std::vector<confine_path> viewer_confinement(const std::vector<std::string>& args) {
    std::vector<confine_path> allowed;
    const bool listing = !args.empty() && (args[0] == "--list" || args[0] == "--board");
    for (std::size_t i = listing ? 1 : 0; i < args.size(); ++i) {
        if ((!listing && args[i] == "--node") || args[i] == "--trust") {
            ++i;   // its number, or the user's name
            continue;
        }
        if (listing && i == 1 && args[i] == "--json") continue;
        allowed.push_back({args[i], confine_read | confine_connect, confine_kind::tree});
    }
    if (allowed.empty()) return allowed;
    for (const std::string& tree : display_support_trees()) allowed.push_back({tree, confine_read, confine_kind::tree});
    // A listener that is refused is named by its user and the directory's
    // owner, looked up in the user database once confined. useradd and its
    // kin replace /etc/passwd and /etc/group by a rename, and a rule on the
    // file would hold only the one it found, so the rule is on /etc, for
    // reading what the sysop may read there anyway.
    allowed.push_back({"/etc", confine_read, confine_kind::tree});
    return allowed;
}
