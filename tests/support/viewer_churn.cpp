#include "tests/support/viewer_churn.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

viewer_churn::viewer_churn(std::vector<std::string> node_dirs) : dirs(std::move(node_dirs)) {
    if (!dirs.empty()) worker = std::thread([this] { run(); });
}

void viewer_churn::finish() {
    stopping = true;
    if (worker.joinable()) worker.join();
}

void viewer_churn::show_one(const std::string& dir, double seconds) {
    std::mt19937 random(std::random_device{}());
    const double until = seconds_now() + seconds;
    while (screens_shown == 0 && seconds_now() < until) one_viewer(random, dir);
}

double viewer_churn::seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void viewer_churn::fail(const std::string& what) {
    std::lock_guard<std::mutex> hold(lock);
    if (failures.size() < 10) failures.push_back(what);
}

bool viewer_churn::drain(int master, std::string& seen, int ms) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char buffer[8192];
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.size() > 65536) seen.erase(0, seen.size() - 65536);
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

void viewer_churn::run() {
    std::mt19937 random(std::random_device{}());
    // Until one viewer has shown a screen, they all go to the first node
    // (which may not have started yet), for a few seconds at most.
    const double first_until = seconds_now() + 5;
    while (!stopping) {
        bool first = screens_shown == 0 && seconds_now() < first_until;
        one_viewer(random, first ? dirs[0] : dirs[random() % dirs.size()]);
    }
}

void viewer_churn::one_viewer(std::mt19937& random, const std::string& dir) {
    struct winsize size = {};
    size.ws_row = 26;   // the node's 25 rows and the viewer's own line
    // The node's 80 columns, and room for the directory that the
    // viewer's own line names (it is cut at the terminal's width).
    size.ws_col = static_cast<unsigned short>(80 + dir.size());
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return fail("openpty failed");
    // posix_spawn, not fork: this process has a thread per node and is
    // large, and a copy of it would take seconds under load.
    std::string program = QUILLANE_CONSOLE_BIN, dir_arg = dir;
    char* argv[] = {program.data(), dir_arg.data(), nullptr};
    std::string term = "TERM=xterm", lang = "LANG=C.UTF-8";
    char* envp[] = {term.data(), lang.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, slave, fd);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addclose(&actions, slave);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(slave);
    if (spawned != 0) {
        ::close(master);
        return fail("the viewer could not be started");
    }
    std::string seen;
    bool open = true, shown = false;
    double deadline = seconds_now() + 3;
    while (open && !shown && seconds_now() < deadline) {
        open = drain(master, seen, 20);
        shown = seen.find("Ctrl-] detaches") != std::string::npos;
    }
    if (shown) ++screens_shown;
    bool kill_it = shown && random() % 4 == 0;
    if (shown) {
        // Watch a little while, then go.
        double until = seconds_now() + static_cast<double>(random() % 300) / 1000.0;
        while (open && seconds_now() < until) open = drain(master, seen, 20);
        if (kill_it) ::kill(pid, SIGKILL);
        else if (open && ::write(master, "\x1d", 1) != 1) fail("Ctrl-] could not be typed");
    }
    int status = 0;
    bool ended = false;
    double give_up = seconds_now() + 5;
    while (!ended && seconds_now() < give_up) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended && (!open || !drain(master, seen, 20))) {
            open = false;
            ::poll(nullptr, 0, 10);
        }
    }
    while (open && drain(master, seen, 0) && seen.size() < 65536) {
    }
    ::close(master);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return fail("a viewer of " + dir + " did not end within 5 s");
    }
    std::lock_guard<std::mutex> hold(lock);
    if (!shown) {
        // The node had not started yet or had already ended: the viewer
        // must say so and exit 1 (or end as a detached one would if the
        // node ended just as the screen arrived).
        bool said = seen.find("no node is running there") != std::string::npos ||
                    seen.find("did not let this viewer attach") != std::string::npos;
        if (WIFEXITED(status) && (WEXITSTATUS(status) == 1 ? said : WEXITSTATUS(status) == 0)) ++missed;
        else if (failures.size() < 10) failures.push_back("a viewer of " + dir + " that never showed the screen: " + seen.substr(0, 200));
        return;
    }
    ++attached;
    if (kill_it && WIFSIGNALED(status)) {
        ++killed;
        return;
    }
    bool detach_said = seen.find("quillane-console: detached from node ") != std::string::npos;
    bool end_said = seen.find(" has ended") != std::string::npos;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && (detach_said || end_said)) {
        if (detach_said) ++detached;
        else ++saw_end;
    } else if (failures.size() < 10) {
        failures.push_back("a viewer of " + dir + " ended badly (status " + std::to_string(status) + ")");
    }
}

