// quillane-setup and quillane-console confine themselves too, once their
// arguments are known: caught while they write their answer into a full pipe,
// they have given up new privileges (unless QUILLANE_CONFINE=off), and
// setup still rewrites a list that the sysop's own link puts elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "demo/host_writer.h"
#include "tests/support/confinement.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string entry_name = "`@The `0Quillane `@Area\r\n";

struct started {
    pid_t pid = -1;
    int output = -1;   // the read end of the program's standard output and error
};

// `program` with standard output and error on one pipe that is already full,
// so its first write blocks; QUILLANE_CONFINE as `setting` (nullptr: unset).
started start_blocked(const std::string& program, const std::vector<std::string>& args, const char* setting) {
    started s;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return s;
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, 'x');
    while (::write(fds[1], filler.data(), filler.size()) > 0) {
    }
    ::fcntl(fds[1], F_SETFL, 0);
    std::vector<std::string> words = args;
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    s.pid = ::fork();
    if (s.pid == 0) {
        if (setting) ::setenv("QUILLANE_CONFINE", setting, 1);
        else ::unsetenv("QUILLANE_CONFINE");
        int null_in = ::open("/dev/null", O_RDONLY);
        ::dup2(null_in, 0);
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    s.output = fds[0];
    return s;
}

std::string proc_text(pid_t pid, const char* what) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + what);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True once the program sits in a write(): it has done all it does before
// its first word of output.
bool blocked_in_write(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string call = proc_text(pid, "syscall");
        if (call.rfind(std::to_string(SYS_write) + " ", 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string no_new_privs(pid_t pid) {
    const std::string status = proc_text(pid, "status");
    std::size_t at = status.find("NoNewPrivs:");
    if (at == std::string::npos) return "";
    at += std::strlen("NoNewPrivs:");
    while (at < status.size() && (status[at] == ' ' || status[at] == '\t')) ++at;
    return status.substr(at, 1);
}

// Reads everything until the program ends; its exit status.
int drain_and_wait(started& s) {
    char buffer[65536];
    while (::read(s.output, buffer, sizeof buffer) > 0) {
    }
    ::close(s.output);
    int raw = 0;
    ::waitpid(s.pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

TEST(confined_programs, setup_and_the_viewer_give_up_new_privileges_once_their_arguments_are_known) {
    ::signal(SIGPIPE, SIG_IGN);
    temp_dir host;
    ASSERT_FALSE(host.path.empty());
    const std::string nodes = host.path + "nodes/";
    fs::create_directories(nodes);
    // setup installs only from an add-on directory that exists.
    const std::string addon = host.path + "quil/";
    fs::create_directories(addon);
    struct program_case {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        int status;
    } programs[] = {
        {"setup --install", SETUP_BIN, {"--install", host.path, addon}, 0},
        // No node there: the viewer says so on standard error.
        {"quillane-console", QUILLANE_CONSOLE_BIN, {nodes}, 1},
    };
    struct setting_case {
        const char* value;
        const char* expected;
    } settings[] = {{nullptr, "1"}, {"off", "0"}};
    for (const program_case& p : programs) {
        for (const setting_case& c : settings) {
            SCOPED_TRACE(std::string(p.what) + (c.value ? " with QUILLANE_CONFINE=off" : ""));
            started s = start_blocked(p.program, p.args, c.value);
            ASSERT_GT(s.pid, 0);
            ASSERT_TRUE(blocked_in_write(s.pid, 10));
            EXPECT_EQ(no_new_privs(s.pid), c.expected);
            EXPECT_EQ(drain_and_wait(s), p.status);
        }
    }
}

// The sysop keeps the host's list elsewhere through a link of their own:
// setup, confined, still writes the new list beside the link's target.
TEST(confined_programs, setup_rewrites_a_list_that_a_sysops_link_puts_elsewhere) {
    if (landlock_abi() == 0) GTEST_SKIP() << "this kernel has no Landlock";
    temp_dir root;
    ASSERT_FALSE(root.path.empty());
    const std::string host = root.path + "host/";
    const std::string lists = root.path + "lists/";
    fs::create_directories(host);
    fs::create_directories(lists);
    const std::string addon = root.path + "quil/";
    fs::create_directories(addon);
    write_bytes(lists + "IGM.DAT", "");
    fs::create_symlink(lists + "IGM.DAT", host + "IGM.DAT");
    started s = start_blocked(SETUP_BIN, {"--install", host, addon}, nullptr);
    ASSERT_GT(s.pid, 0);
    EXPECT_EQ(drain_and_wait(s), 0);
    EXPECT_TRUE(fs::is_symlink(host + "IGM.DAT"));
    EXPECT_EQ(read_bytes(lists + "IGM.DAT"), entry_name + addon + "QUILLANE.EXE N*\r\n");
    EXPECT_FALSE(fs::exists(lists + "IGM.TMP"));
}

}  // namespace
