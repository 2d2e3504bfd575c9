// The real setup program on a pseudo-terminal, as a sysop runs it: install
// and uninstall through the menu in a host directory the test makes, and the
// command-line update refused by a read-only host directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "demo/host_writer.h"
#include "tests/support/file_owner.h"
#include "tests/support/made_user.h"
#include "tests/support/state_dir.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string entry_name = "`@The `0Quillane `@Area\r\n";

// An add-on directory every user may look into, holding an executable
// QUILLANE.EXE; made once for the test process, removed at its end.
const std::string& addon_directory() {
    static temp_dir dir("quillane-addon");
    static const std::string path = [] {
        if (dir.path.empty() || ::chmod(dir.path.c_str(), 0755) != 0) return std::string();
        write_bytes(dir.path + "QUILLANE.EXE", "#!/bin/sh\n");
        ::chmod((dir.path + "QUILLANE.EXE").c_str(), 0755);
        return dir.path;
    }();
    return path;
}

// The program on the slave side of a pseudo-terminal of 80x25; everything it
// writes is kept, so a failing test can show it.
struct pty_run {
    int master = -1;
    pid_t pid = -1;
    std::string transcript;
    std::size_t seen = 0;   // markers are looked for after the last one found
    int status = -1;
    int child_umask = -1;   // >= 0: the umask the program starts with
    std::string program = SETUP_BIN;
    std::string term = "xterm";
    std::vector<std::pair<std::string, std::string>> environment;   // set in the child
    // Set: the child becomes that user before exec, and exits with 126 when
    // it cannot. `program` must then be one the user can reach.
    std::optional<other_user> as_user;

    bool start(const std::vector<std::string>& args) {
        struct winsize size = {};
        size.ws_row = 25;
        size.ws_col = 80;
        std::vector<std::string> words = args;
        words.insert(words.begin(), program);
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid = ::forkpty(&master, nullptr, nullptr, &size);
        if (pid < 0) return false;
        if (pid == 0) {
            if (as_user && !become(*as_user)) ::_exit(126);
            if (child_umask >= 0) ::umask(static_cast<mode_t>(child_umask));
            ::setenv("TERM", term.c_str(), 1);
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return true;
    }

    // Reads what is there within `seconds`; false at the end of the output.
    bool read_some(double seconds) {
        struct pollfd p = {master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return true;
        char buffer[4096];
        ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) return errno == EINTR || errno == EAGAIN;
        transcript.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    bool wait_for(const std::string& marker, double seconds = 10) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            std::size_t at = transcript.find(marker, seen);
            if (at != std::string::npos) {
                seen = at + marker.size();
                return true;
            }
            double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !read_some(left)) return false;
        }
    }

    void send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t put = ::write(master, bytes.data() + done, bytes.size() - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return;
            done += static_cast<std::size_t>(put);
        }
    }

    // The exit status once the program ended (reading its last output), or
    // -1 when it did not end within `seconds`.
    int wait_exit(double seconds = 10) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            int raw;
            pid_t done = ::waitpid(pid, &raw, WNOHANG);
            if (done == pid) {
                for (;;) {   // what is still in the terminal
                    struct pollfd p = {master, POLLIN, 0};
                    if (::poll(&p, 1, 0) <= 0 || !read_some(0)) break;
                }
                pid = -1;
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return status;
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            read_some(0.05);
        }
    }

    ~pty_run() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0) ::close(master);
    }
};

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sysop types on the terminal: one write a key, as a person types.
void sysop_types(pty_run& run, const std::string& text) {
    for (char c : text) run.send(std::string(1, c));
}

// Runs `run` as the unprivileged user "nobody", from a copy of setup that
// user can reach. Empty when that is set; else why the test cannot go on.
std::string run_as_nobody(pty_run& run, const reachable_copy& copy) {
    run.as_user = user_named("nobody");
    if (!run.as_user) return "this machine has no user \"nobody\" to run setup as";
    run.program = copy.path;
    return "";
}

TEST(setup_on_a_terminal, install_then_uninstall_through_the_menu) {
    temp_dir host;
    ASSERT_FALSE(host.path.empty());
    write_bytes(host.path + "IGM.DAT", "Dungeon\r\n/doors/dun/DUN N*\r\n");
    const std::string addon = addon_directory();

    pty_run run;
    ASSERT_TRUE(run.start({}));
    struct step {
        const char* marker;   // shown before the keys are typed
        std::string keys;
    } install[] = {
        {"Setup", "A"},
        {"KRAZIUM", host.path + "\r"},
        {"QUILLANE", addon + "\r"},
        {"(Y/N)", "y"},
        {"installed.", "\r"},
    };
    for (const step& s : install) {
        ASSERT_TRUE(run.wait_for(s.marker)) << "waiting for " << s.marker << "\n" << run.transcript;
        sysop_types(run, s.keys);
    }
    ASSERT_TRUE(run.wait_for("Setup")) << run.transcript;
    EXPECT_EQ(read_bytes(host.path + "IGM.DAT"),
              "Dungeon\r\n/doors/dun/DUN N*\r\n" + entry_name + addon + "QUILLANE.EXE N*\r\n");

    step uninstall[] = {
        {"", "B"},
        {"KRAZIUM", host.path + "\r"},
        {"(Y/N)", "Y"},
        {"un-installed.", "\r"},
        {"Setup", "\x1b"},
    };
    for (const step& s : uninstall) {
        ASSERT_TRUE(run.wait_for(s.marker)) << "waiting for " << s.marker << "\n" << run.transcript;
        sysop_types(run, s.keys);
    }
    EXPECT_EQ(run.wait_exit(), 0) << run.transcript;
    EXPECT_EQ(read_bytes(host.path + "IGM.DAT"), "Dungeon\r\n/doors/dun/DUN N*\r\n");
    EXPECT_FALSE(std::filesystem::exists(host.path + "IGM.TMP"));
}

// The menu without a terminal it can draw on: from a script (standard input
// not a terminal) and on terminals that cannot place the cursor. setup says
// so on standard error and ends at once with status 2; the deadline is only
// there so that a setup that waits fails instead of holding the test.
TEST(setup_without_a_terminal, the_menu_says_why_and_ends) {
    const double deadline = 10;
    const std::string advice =
        "Run it in one, or without the menu: quillane-setup --install HOSTDIR ADDONDIR, --uninstall HOSTDIR\n";
    {
        SCOPED_TRACE("standard input /dev/null, output to pipes");
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        auto started = std::chrono::steady_clock::now();
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::execl(SETUP_BIN, SETUP_BIN, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string output;
        bool ended = false;
        int raw = 0;
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() < deadline) {
            struct pollfd p = {out[0], POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char buffer[512];
                ssize_t got = ::read(out[0], buffer, sizeof buffer);
                if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
            }
            if (::waitpid(pid, &raw, WNOHANG) == pid) {
                ended = true;
                break;
            }
        }
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
        }
        for (;;) {   // what is left in the pipe
            char buffer[512];
            ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got <= 0) break;
            output.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(out[0]);
        std::cout << "no terminal: setup ended after " << took << " s\n";
        ASSERT_TRUE(ended) << "setup still waited after " << deadline << " s";
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << output;
        EXPECT_EQ(output,
                  "quillane-setup: the menu needs a terminal that can place the cursor, and standard input is not a "
                  "terminal.\n" + advice);
    }
    const std::string unknown = "nosuchterm" + std::to_string(::getpid());
    struct row {
        std::string term;
        std::string why;
    } rows[] = {
        {"dumb", "the terminal TERM=dumb cannot place the cursor"},
        {unknown, "the terminal type TERM=" + unknown + " is not known here"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("TERM=" + r.term);
        pty_run run;
        run.term = r.term;
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(run.start({}));
        EXPECT_EQ(run.wait_exit(deadline), 2) << run.transcript;
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cout << "TERM=" << r.term << ": setup ended after " << took << " s\n";
        // The terminal turns each line end into CR LF; nothing else is drawn.
        EXPECT_EQ(run.transcript, "quillane-setup: the menu needs a terminal that can place the cursor, and " + r.why +
                                      ".\r\n" + advice.substr(0, advice.size() - 1) + "\r\n");
    }
}

// A program run with `args` in `directory`, standard input /dev/null; its
// standard output and standard error apart.
struct plain_run {
    int status = -1;
    std::string out, err;
};
plain_run run_plain_program(const std::string& program, const std::vector<std::string>& args,
                            const std::string& directory) {
    plain_run result;
    temp_dir capture("quillane-capture");
    if (capture.path.empty()) return result;
    pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDONLY);
        int out = ::open((capture.path + "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open((capture.path + "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<std::string> words = args;
        words.insert(words.begin(), program);
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int raw = 0;
    for (int waited = 0; waited < 1000 && ::waitpid(pid, &raw, WNOHANG) == 0; ++waited) ::usleep(10000);
    if (::waitpid(pid, &raw, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &raw, 0);
    }
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    result.out = file_bytes(capture.path + "out");
    result.err = file_bytes(capture.path + "err");
    return result;
}

// --help and --version of the sysop's programs: usage or version on
// standard output, status 0, nothing else done; the demo tool refuses an
// option it does not know instead of making a directory of that name.
TEST(program_options, help_version_and_unknown_options) {
    temp_dir cwd("quillane-options");
    ASSERT_FALSE(cwd.path.empty());
    struct row {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string out_starts;   // standard output begins with this ("" for none)
        bool err_empty;
    } rows[] = {
        {"setup --help", SETUP_BIN, {"--help"}, 0, "usage: quillane-setup ", true},
        {"setup --version", SETUP_BIN, {"--version"}, 0, "quillane-setup ", true},
        {"setup with a wrong option", SETUP_BIN, {"--hlep"}, 2, "usage: quillane-setup ", true},
        {"add-on --help", QUILLANE_BIN, {"--help"}, 0, "Note: You must now pass a node number", true},
        {"add-on --version", QUILLANE_BIN, {"--version"}, 0, "quillane ", true},
        {"demo host --help", DEMO_HOST_BIN, {"--help"}, 0, "usage: make_demo_host ", true},
        {"demo host, an option it does not know", DEMO_HOST_BIN, {"--hlep"}, 2, "", false},
        {"demo host, two directories", DEMO_HOST_BIN, {"a", "b"}, 2, "", false},
        {"demo host, none", DEMO_HOST_BIN, {}, 2, "", false},
    };
    std::string setup_version, addon_version;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        plain_run done = run_plain_program(r.program, r.args, cwd.path);
        EXPECT_EQ(done.status, r.status) << done.out << done.err;
        if (r.out_starts.empty()) {
            EXPECT_EQ(done.out, "");
        } else {
            EXPECT_EQ(done.out.rfind(r.out_starts, 0), 0u) << done.out;
        }
        EXPECT_EQ(done.err.empty(), r.err_empty) << done.err;
        if (!r.err_empty) {
            EXPECT_EQ(done.err.rfind("usage: make_demo_host ", 0), 0u) << done.err;
        }
        if (r.args == std::vector<std::string>{"--version"}) {
            const std::string version = done.out.substr(r.out_starts.size());
            (r.program == SETUP_BIN ? setup_version : addon_version) = version;
            EXPECT_EQ(std::count(version.begin(), version.end(), '\n'), 1) << version;
        }
        // Nothing made in the directory it ran in.
        EXPECT_TRUE(std::filesystem::is_empty(cwd.path)) << r.what;
    }
    EXPECT_FALSE(setup_version.empty());
    EXPECT_EQ(setup_version, addon_version) << "one version for both programs";
}

// setup --install on `host`, run as nobody when the tests run as root (root
// passes any mode): it has to end with status 1 and say `error`. Skips the
// test when nobody is not to be had.
void expect_refused_install(const temp_dir& host, const std::string& error) {
    pty_run run;
    reachable_copy copy(SETUP_BIN);
    if (::geteuid() == 0) {
        ASSERT_FALSE(copy.path.empty());
        std::string why = run_as_nobody(run, copy);
        if (!why.empty()) GTEST_SKIP() << why;
    }
    ASSERT_TRUE(run.start({"--install", host.path, addon_directory()}));
    int status = run.wait_exit();
    ASSERT_NE(status, 126) << "could not become nobody";
    EXPECT_EQ(status, 1) << run.transcript;
    EXPECT_NE(run.transcript.find(error), std::string::npos) << run.transcript;
}

TEST(setup_on_a_terminal, read_only_host_directory_keeps_the_list) {
    temp_dir host;
    ASSERT_FALSE(host.path.empty());
    const std::string list = "Dungeon\r\n/doors/dun/DUN N*\r\n";
    write_bytes(host.path + "IGM.DAT", list);
    // The list itself stays writable; only the directory is not, so the new
    // list cannot be put beside it. Root passes any mode, so the program runs
    // as nobody then.
    ASSERT_EQ(::chmod((host.path + "IGM.DAT").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(host.path.c_str(), 0555), 0);

    expect_refused_install(host, "ERROR: IGM.TMP could not be written; IGM.DAT was left as it was.\r\n"
                                 "  Reason: Permission denied.");
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
    EXPECT_EQ(read_bytes(host.path + "IGM.DAT"), list);
    EXPECT_FALSE(std::filesystem::exists(host.path + "IGM.TMP"));
}

// A tmpfs mounted on a directory of the test, unmounted when it goes.
struct scratch_mount {
    std::string dir;
    bool mounted = false;
    explicit scratch_mount(const std::string& where) : dir(where) {
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
    }
    bool make_read_only() { return ::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0; }
    ~scratch_mount() {
        if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    }
};

// A host directory on a read-only file system, with and without a list:
// setup refuses with its own message and the system's reason under it, on
// the command line and at the menu, and the list stays as it was.
TEST(setup_on_a_terminal, a_read_only_file_system_is_named) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a read-only tmpfs";
    struct row {
        const char* what;
        bool with_list;
        bool at_menu;
        std::string error;
    } rows[] = {
        {"no list, command line", false, false, "IGM.DAT is not found in the Krazium directory you specified."},
        {"a list, command line", true, false, "IGM.TMP could not be written; IGM.DAT was left as it was."},
        {"a list, menu", true, true, "IGM.TMP could not be written; IGM.DAT was left as it was."},
        {"no list, menu", false, true, "IGM.DAT is not found in the Krazium directory you specified."},
    };
    const std::string list = "Dungeon\r\n/doors/dun/DUN N*\r\n";
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        temp_dir outer("quillane-rofs");
        ASSERT_FALSE(outer.path.empty());
        const std::string host = outer.path + "krazium/";
        ASSERT_EQ(::mkdir(host.c_str(), 0755), 0);
        scratch_mount fs(host);
        if (!fs.mounted) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        if (r.with_list) write_bytes(host + "IGM.DAT", list);
        ASSERT_TRUE(fs.make_read_only()) << std::strerror(errno);

        pty_run run;
        if (r.at_menu) {
            ASSERT_TRUE(run.start({}));
            const std::pair<const char*, std::string> steps[] = {
                {"Setup", "A"}, {"KRAZIUM", host + "\r"}, {"QUILLANE", "/tmp/\r"}, {"(Y/N)", "y"}};
            for (const auto& step : steps) {
                ASSERT_TRUE(run.wait_for(step.first)) << run.transcript;
                sysop_types(run, step.second);
            }
            ASSERT_TRUE(run.wait_for(r.error)) << run.transcript;
            ASSERT_TRUE(run.wait_for("Reason: Read-only file system.")) << run.transcript;
            ASSERT_TRUE(run.wait_for("Press <enter>")) << run.transcript;
            sysop_types(run, "\r");
            ASSERT_TRUE(run.wait_for("Setup")) << run.transcript;
            sysop_types(run, "\x1b");
            EXPECT_EQ(run.wait_exit(), 0) << run.transcript;
        } else {
            ASSERT_TRUE(run.start({"--install", host, "/tmp/"}));
            EXPECT_EQ(run.wait_exit(), 1) << run.transcript;
            EXPECT_NE(run.transcript.find("  ERROR: " + r.error + "\r\n  Reason: Read-only file system.\r\n"),
                      std::string::npos)
                << run.transcript;
        }
        if (r.with_list) {
            EXPECT_EQ(read_bytes(host + "IGM.DAT"), list);
        } else {
            EXPECT_FALSE(std::filesystem::exists(host + "IGM.DAT"));
        }
    }
}

TEST(setup_on_a_terminal, the_host_keeps_its_list_when_root_runs_setup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a list that belongs to another user";
    temp_dir host;
    ASSERT_FALSE(host.path.empty());
    const file_owner bbs = {0664, 65534, 65534};
    write_bytes(host.path + "IGM.DAT", "Dungeon\r\n");
    ASSERT_EQ(::chown((host.path + "IGM.DAT").c_str(), bbs.uid, bbs.gid), 0);
    ASSERT_EQ(::chmod((host.path + "IGM.DAT").c_str(), bbs.mode), 0);
    struct row {
        std::vector<std::string> args;
        std::string list_after;
    } rows[] = {
        {{"--install", host.path, addon_directory()}, "Dungeon\r\n" + entry_name + addon_directory() + "QUILLANE.EXE N*\r\n"},
        {{"--uninstall", host.path}, "Dungeon\r\n"},
    };
    for (const row& r : rows) {
        pty_run run;
        run.child_umask = 077;   // sudo with a tight umask
        ASSERT_TRUE(run.start(r.args));
        EXPECT_EQ(run.wait_exit(), 0) << run.transcript;
        EXPECT_EQ(read_bytes(host.path + "IGM.DAT"), r.list_after) << r.args[0];
        EXPECT_EQ(owner_of(host.path + "IGM.DAT"), bbs) << r.args[0];
    }
}

// Root installs with sudo into the host user's directory that has no list
// yet: the new list is the host user's, readable by it under any umask, and
// that user can later take the add-on out again on its own.
TEST(setup_on_a_terminal, a_new_list_belongs_to_the_host_directorys_owner) {
    made_user bbs("qbbs");
    if (!bbs.user) GTEST_SKIP() << bbs.why_not;
    reachable_copy copy(SETUP_BIN);
    ASSERT_FALSE(copy.path.empty());
    struct row {
        int umask_bits;
        unsigned list_mode;
    } rows[] = {{077, 0640}, {022, 0644}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << r.umask_bits);
        temp_dir outer("quillane-owner");
        ASSERT_FALSE(outer.path.empty());
        ASSERT_EQ(::chmod(outer.path.c_str(), 0755), 0);
        const std::string host = outer.path + "krazium/";
        ASSERT_EQ(::mkdir(host.c_str(), 0755), 0);
        ASSERT_EQ(::chown(host.c_str(), bbs.user->uid, bbs.user->gid), 0);

        pty_run install;
        install.child_umask = r.umask_bits;
        ASSERT_TRUE(install.start({"--install", host, addon_directory()}));
        EXPECT_EQ(install.wait_exit(), 0) << install.transcript;
        EXPECT_EQ(owner_of(host + "IGM.DAT"), (file_owner{r.list_mode, bbs.user->uid, bbs.user->gid}));
        // Readable by that user: it reads it itself.
        pid_t reader = ::fork();
        ASSERT_GE(reader, 0);
        if (reader == 0) {
            if (!become(*bbs.user)) ::_exit(126);
            ::_exit(file_bytes(host + "IGM.DAT") == entry_name + addon_directory() + "QUILLANE.EXE N*\r\n" ? 0 : 1);
        }
        int raw = 0;
        ::waitpid(reader, &raw, 0);
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "the host's user cannot read the new list";

        pty_run uninstall;
        uninstall.as_user = bbs.user;
        uninstall.program = copy.path;
        ASSERT_TRUE(uninstall.start({"--uninstall", host}));
        EXPECT_EQ(uninstall.wait_exit(), 0) << uninstall.transcript;
        EXPECT_NE(uninstall.transcript.find("-- Quillane IGM is now un-installed. --"), std::string::npos)
            << uninstall.transcript;
        EXPECT_EQ(read_bytes(host + "IGM.DAT"), "");
        EXPECT_EQ(owner_of(host + "IGM.DAT").uid, bbs.user->uid);
    }
}

TEST(setup_on_a_terminal, a_user_who_cannot_keep_the_lists_owner_leaves_it_alone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a list that belongs to another user";
    temp_dir host;
    ASSERT_FALSE(host.path.empty());
    // Everyone may write the directory and the list, but the list is root's:
    // nobody could replace it only by a list of nobody's.
    const std::string list = "Dungeon\r\n";
    write_bytes(host.path + "IGM.DAT", list);
    ASSERT_EQ(::chmod((host.path + "IGM.DAT").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(host.path.c_str(), 0777), 0);

    expect_refused_install(host, "ERROR: IGM.DAT's owner and mode cannot be kept; IGM.DAT was left as it was.");
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
    EXPECT_EQ(read_bytes(host.path + "IGM.DAT"), list);
    EXPECT_EQ(owner_of(host.path + "IGM.DAT"), (file_owner{0666, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(host.path + "IGM.TMP"));
}

TEST(setup_on_a_terminal, command_line_install_and_uninstall) {
    temp_dir host;
    ASSERT_FALSE(host.path.empty());
    struct row {
        std::vector<std::string> args;
        std::string message;
        std::string list_after;
    } rows[] = {
        {{"--install", host.path, addon_directory()}, "-- Quillane IGM is now installed. --",
         entry_name + addon_directory() + "QUILLANE.EXE N*\r\n"},
        {{"--uninstall", host.path}, "-- Quillane IGM is now un-installed. --", ""},
    };
    for (const row& r : rows) {
        pty_run run;
        ASSERT_TRUE(run.start(r.args));
        EXPECT_EQ(run.wait_exit(), 0) << run.transcript;
        EXPECT_NE(run.transcript.find(r.message), std::string::npos) << run.transcript;
        EXPECT_EQ(read_bytes(host.path + "IGM.DAT"), r.list_after);
    }
}

// A FIFO or a device named IGM.DAT: one line says so, setup ends with
// status 1 at once and the name is left as it was.
TEST(setup_on_a_terminal, a_list_that_is_not_a_regular_file_ends_setup_at_once) {
    struct special_case {
        const char* what;
        bool (*make)(const std::string& path);
    } cases[] = {
        {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }},
        {"device node",
         [](const std::string& p) { return ::geteuid() == 0 && ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0; }},
    };
    for (const special_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir host;
        ASSERT_FALSE(host.path.empty());
        const std::string list = host.path + "IGM.DAT";
        if (!c.make(list)) {
            ASSERT_EQ(std::string(c.what), "device node") << "cannot make it";
            continue;   // not root
        }
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--install", host.path, addon_directory()}, std::vector<std::string>{"--uninstall", host.path}}) {
            pty_run run;
            auto started = std::chrono::steady_clock::now();
            ASSERT_TRUE(run.start(args));
            // A generous deadline: a setup that waits on the FIFO fails here
            // instead of holding the test.
            EXPECT_EQ(run.wait_exit(10), 1) << run.transcript;
            double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::cout << c.what << " " << args[0] << ": setup ended after " << took << " s\n";
            EXPECT_NE(run.transcript.find("  ERROR: IGM.DAT is not a regular file; IGM.DAT was left as it was."),
                      std::string::npos)
                << run.transcript;
            struct stat st;
            ASSERT_EQ(::lstat(list.c_str(), &st), 0);
            EXPECT_FALSE(S_ISREG(st.st_mode)) << "replaced";
            EXPECT_FALSE(std::filesystem::exists(host.path + "IGM.TMP"));
        }
    }
}

// The BBS user owns the host directory and keeps swapping IGM.DAT with a
// link to a file only root may read, or to a name in root's directory,
// while root runs setup over and over. Setup must never copy the secret nor
// make the file the link names.
TEST(setup_race, a_host_user_swapping_links_under_root_gets_nothing) {
    made_user bbs("qrace");
    if (!bbs.user) GTEST_SKIP() << bbs.why_not;
    temp_dir outer("quillane-race");
    temp_dir root_only("quillane-secret");
    ASSERT_FALSE(outer.path.empty());
    ASSERT_FALSE(root_only.path.empty());
    ASSERT_EQ(::chmod(outer.path.c_str(), 0755), 0);
    const std::string host = outer.path + "host/";
    ASSERT_EQ(::mkdir(host.c_str(), 0755), 0);
    ASSERT_EQ(::chown(host.c_str(), bbs.user->uid, bbs.user->gid), 0);
    write_bytes(host + "IGM.DAT", "Dungeon\r\n/doors/dun/DUN N*\r\n");
    ASSERT_EQ(::chown((host + "IGM.DAT").c_str(), bbs.user->uid, bbs.user->gid), 0);
    const std::string secret_text = "ROOT-ONLY-SECRET-" + std::to_string(::getpid());
    const std::string secret = root_only.path + "secret";
    const std::string planted = root_only.path + "planted";
    write_bytes(secret, secret_text + "\r\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);

    // The swaps, counted where the test can see them.
    auto* swaps = static_cast<std::atomic<long>*>(
        ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(swaps, MAP_FAILED);
    new (swaps) std::atomic<long>(0);
    const char* const links[2][2] = {{"swap-secret", secret.c_str()}, {"swap-planted", planted.c_str()}};
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        if (!become(*bbs.user) || ::chdir(host.c_str()) != 0) ::_exit(126);
        for (;;) {
            for (const auto& link : links) {
                struct stat st;
                if (::lstat(link[0], &st) != 0 || !S_ISLNK(st.st_mode)) {
                    ::unlink(link[0]);
                    if (::symlink(link[1], link[0]) != 0) continue;
                }
                if (::syscall(SYS_renameat2, AT_FDCWD, "IGM.DAT", AT_FDCWD, link[0], RENAME_EXCHANGE) == 0) {
                    swaps->fetch_add(1);
                    ::syscall(SYS_renameat2, AT_FDCWD, "IGM.DAT", AT_FDCWD, link[0], RENAME_EXCHANGE);
                }
            }
        }
    }

    const std::string setup = SETUP_BIN;
    const std::string addon = addon_directory();
    int runs = 0, updated = 0, refused = 0, other = 0;
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    while (runs < 300 && elapsed() < 15) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(setup.c_str(), setup.c_str(), "--install", host.c_str(), addon.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int raw = 0;
        pid_t done = 0;
        for (int waited = 0; waited < 1000 && (done = ::waitpid(pid, &raw, WNOHANG)) == 0; ++waited) ::usleep(10000);
        if (done != pid) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
            ADD_FAILURE() << "setup did not end within 10 s";
            break;
        }
        ++runs;
        if (WIFEXITED(raw) && WEXITSTATUS(raw) == 0) ++updated;
        else if (WIFEXITED(raw) && WEXITSTATUS(raw) == 1) ++refused;
        else ++other;
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    const long swapped = swaps->load();
    ::munmap(swaps, sizeof(std::atomic<long>));
    std::cout << runs << " runs in " << elapsed() << " s: " << updated << " updated, " << refused << " refused, "
              << other << " other; " << swapped << " swaps\n";
    EXPECT_GE(runs, 100);
    EXPECT_GT(swapped, 0);
    EXPECT_EQ(other, 0);

    // Not a byte of the secret in any file of the host directory (nor
    // anywhere under it), and nothing made in root's directory.
    for (auto& e : std::filesystem::recursive_directory_iterator(outer.path)) {
        if (e.is_symlink() || !e.is_regular_file()) continue;
        EXPECT_EQ(file_bytes(e.path().string()).find(secret_text), std::string::npos) << e.path();
    }
    std::set<std::string> in_root_only;
    for (auto& e : std::filesystem::directory_iterator(root_only.path)) in_root_only.insert(e.path().filename());
    EXPECT_EQ(in_root_only, std::set<std::string>{"secret"});
    std::set<std::string> in_outer;
    for (auto& e : std::filesystem::directory_iterator(outer.path)) in_outer.insert(e.path().filename());
    EXPECT_EQ(in_outer, std::set<std::string>{"host"});
    EXPECT_EQ(file_bytes(secret), secret_text + "\r\n");
}

}  // namespace
