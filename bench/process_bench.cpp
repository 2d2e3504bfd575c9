// The real add-on as a process, with the caller on a pipe pair and no local
// console: the CPU a node spends idling at the command prompt, the start-up
// time against exec'ing /bin/true in the same run (also on a telnet
// connection, with the caller's character set set or asked of a terminal
// that answers at once), the peak resident size of a whole visit, and the
// sysop's board open over 50 idle nodes.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <pty.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "tests/support/console_client.h"
#include "tests/support/stress_driver.h"

extern char** environ;

namespace {

using namespace stress;

constexpr double idle_seconds = 10;
constexpr int startup_samples = 40;

// One host for all the benchmarks, laid out on first use.
const shared_host& bench_host() {
    static temp_dir dir("quillane-bench-process");
    static shared_host host = make_shared_host(dir.path, 4);
    return host;
}

double cpu_seconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The process's own run time so far, from the scheduler (nanoseconds); -1
// when the kernel does not keep it.
double scheduler_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = -1;
    if (!(f >> ns)) return -1;
    return ns * 1e-9;
}

// Waits for the child and takes its resource use.
bool reap(door& d, rusage& use) {
    int status = 0;
    while (d.read_some(2000)) {   // to the end of its output
    }
    d.hang_up();
    if (::wait4(d.pid, &status, 0, &use) != d.pid) return false;
    d.exited = true;
    d.raw_status = status;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A visit that goes to the hall prompt, stays there `idle` seconds and leaves.
// Returns the CPU seconds of the whole process, and in `at_prompt` the part
// spent while it waited at the prompt (scheduler clock). With `viewer`, a
// sysop's viewer is attached at the prompt and takes the screens the node
// sends while it waits.
bool prompt_visit(double idle, double& cpu, double& at_prompt, std::string& failure,
                  console_client* viewer = nullptr) {
    door d;
    if (!start_visitor(d, bench_host(), 0)) return failure = "could not start", false;
    if (!d.wait_for(any_key_marker)) return failure = "no greeting", false;
    d.send(" ");
    if (!d.wait_for(prompt_marker)) return failure = "no prompt", false;
    if (viewer) {
        if (!viewer->connect_to(bench_host().node_dirs[0], bench_host().node_numbers[0]))
            return failure = "no console socket", false;
        // The first screen, sent at once, is not part of the idle wait.
        while (viewer->screens == 0)
            if (!viewer->take(1000)) return failure = "no first screen", false;
        viewer->screens = 0;
    }
    double before = scheduler_seconds(d.pid);
    // The caller says nothing; reading the (silent) line is the wait.
    double until = now() + idle;
    while (now() < until) {
        int ms = static_cast<int>((until - now()) * 1000) + 1;
        if (viewer) {
            if (!viewer->take(std::min(ms, 50))) return failure = "the node dropped the viewer", false;
            d.read_some(0);
        } else {
            d.read_some(ms);
        }
    }
    at_prompt = scheduler_seconds(d.pid) - before;
    if (before < 0) at_prompt = -1;
    d.send("*");
    rusage use{};
    if (!reap(d, use)) return failure = "bad exit: " + d.status_text(), false;
    cpu = cpu_seconds(use);
    return true;
}

void idle_at_prompt(benchmark::State& state) {
    double quick_cpu = 0, idle_cpu = 0, ignored = 0, at_prompt = 0;
    std::string failure;
    for (auto _ : state) {
        if (!prompt_visit(0, quick_cpu, ignored, failure) || !prompt_visit(idle_seconds, idle_cpu, at_prompt, failure)) {
            state.SkipWithError(failure.c_str());
            return;
        }
    }
    // getrusage: the idle visit less the same visit without the wait.
    state.counters["visit_cpu_ms"] = quick_cpu * 1e3;
    state.counters["idle_cpu_ms"] = (idle_cpu - quick_cpu) * 1e3;
    state.counters["idle_sched_ms"] = at_prompt * 1e3;
    state.counters["goal_ms"] = 10;
}
BENCHMARK(idle_at_prompt)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same wait with one sysop's viewer attached: the clock sends one screen
// a second, and nothing else may.
void idle_at_prompt_watched(benchmark::State& state) {
    double quick_cpu = 0, idle_cpu = 0, ignored = 0, at_prompt = 0;
    std::string failure;
    console_client viewer;
    for (auto _ : state) {
        if (!prompt_visit(0, quick_cpu, ignored, failure) ||
            !prompt_visit(idle_seconds, idle_cpu, at_prompt, failure, &viewer)) {
            state.SkipWithError(failure.c_str());
            return;
        }
    }
    state.counters["idle_cpu_ms"] = (idle_cpu - quick_cpu) * 1e3;
    state.counters["idle_sched_ms"] = at_prompt * 1e3;
    state.counters["screens_per_s"] = viewer.screens / idle_seconds;
    state.counters["goal_ms"] = 10;
}
BENCHMARK(idle_at_prompt_watched)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int board_nodes = 50;

// The scheduler's run time of every process in `pids` together; -1 when the
// kernel does not keep it.
double scheduler_seconds_of(const std::vector<pid_t>& pids) {
    double total = 0;
    for (pid_t pid : pids) {
        double s = scheduler_seconds(pid);
        if (s < 0) return -1;
        total += s;
    }
    return total;
}

// Waits `seconds`, taking what the nodes and the board's terminal (when
// `board_terminal` is one) send, and returns the run time `pids` spent
// meanwhile.
double idle_run_time(std::vector<door>& nodes, int board_terminal, const std::vector<pid_t>& pids,
                     double seconds) {
    double before = scheduler_seconds_of(pids);
    double until = now() + seconds;
    while (now() < until) {
        pollfd p{board_terminal, POLLIN, 0};
        if (::poll(&p, board_terminal >= 0 ? 1 : 0, 100) > 0) {
            char buffer[65536];
            (void)!::read(board_terminal, buffer, sizeof buffer);
        }
        for (door& d : nodes) d.read_some(0);
    }
    double after = scheduler_seconds_of(pids);
    return before < 0 || after < 0 ? -1 : after - before;
}

// quillane-console --board DIR on a pseudo-terminal of 132 x 60, as a sysop
// would run it; `terminal` is the master end.
pid_t start_board(const std::string& dir, int& terminal) {
    winsize size{};
    size.ws_col = 132;
    size.ws_row = 60;
    std::string program = QUILLANE_CONSOLE_BIN, flag = "--board", where = dir;
    char* argv[] = {program.data(), flag.data(), where.data(), nullptr};
    pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
        ::setenv("TERM", "xterm", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    return pid;
}

// 50 nodes at the command prompt, each in a directory of its own, and the
// sysop's board open over all of them: the CPU each second of the board,
// and of the nodes with the board open and without it. The board asks each
// node once a second, and an answer costs a node one screen.
void board_over_idle_nodes(benchmark::State& state) {
    static temp_dir dir("quillane-bench-board");
    static shared_host host = make_shared_host(dir.path, board_nodes);
    std::vector<door> nodes(board_nodes);
    std::vector<pid_t> node_pids;
    for (int k = 0; k < board_nodes; ++k) {
        door& d = nodes[static_cast<std::size_t>(k)];
        if (!start_visitor(d, host, k) || !d.wait_for(any_key_marker)) {
            state.SkipWithError("a node did not start");
            return;
        }
        d.send(" ");
        if (!d.wait_for(prompt_marker)) {
            state.SkipWithError("a node did not reach its prompt");
            return;
        }
        node_pids.push_back(d.pid);
    }
    double alone = 0, watched = 0, board_cpu = 0;
    for (auto _ : state) {
        alone = idle_run_time(nodes, -1, node_pids, idle_seconds);
        int terminal = -1;
        pid_t board = start_board(dir.path, terminal);
        if (board < 0) {
            state.SkipWithError("the board did not start");
            return;
        }
        // Its first look at the nodes and its first screen are not idle.
        idle_run_time(nodes, terminal, {}, 2);
        double board_before = scheduler_seconds(board);
        watched = idle_run_time(nodes, terminal, node_pids, idle_seconds);
        board_cpu = scheduler_seconds(board) - board_before;
        (void)!::write(terminal, "q", 1);
        int status = 0;
        for (double until = now() + 5; ::waitpid(board, &status, WNOHANG) == 0 && now() < until;)
            idle_run_time(nodes, terminal, {}, 0.1);
        if (::waitpid(board, &status, WNOHANG) == 0) {
            ::kill(board, SIGKILL);
            ::waitpid(board, &status, 0);
        }
        ::close(terminal);
        if (alone < 0 || watched < 0 || board_before < 0) {
            state.SkipWithError("no scheduler clock");
            return;
        }
    }
    for (door& d : nodes) {
        d.send("*");
        rusage use{};
        reap(d, use);
    }
    state.counters["board_cpu_ms_per_s"] = board_cpu / idle_seconds * 1e3;
    state.counters["nodes_cpu_ms_per_s"] = watched / idle_seconds * 1e3;
    state.counters["nodes_alone_cpu_ms_per_s"] = alone / idle_seconds * 1e3;
    state.counters["per_node_cost_ms_per_s"] = (watched - alone) / idle_seconds / board_nodes * 1e3;
}
BENCHMARK(board_over_idle_nodes)->Iterations(1)->Unit(benchmark::kMillisecond);

int count_of(const std::string& text, std::size_t from, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The end of the greeting: the press-any-key prompt's three closing marks,
// after which the program waits.
bool read_to_greeting_end(door& d, const std::string& closing_mark, std::string& failure) {
    if (!d.wait_for(any_key_marker)) return failure = "no greeting", false;
    while (count_of(d.plain, d.seen, closing_mark) < 3)
        if (!d.read_some(1000)) return failure = "greeting cut", false;
    return true;
}

// The add-on of host node `k` on a loopback TCP socket, as inetd starts it,
// with QUILLANE_CHARSET set to `charset`; the door holds the other end.
bool start_on_socket(door& d, int k, const std::string& charset) {
    const shared_host& host = bench_host();
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        if (listener >= 0) ::close(listener);
        return false;
    }
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        ::close(listener);
        if (client >= 0) ::close(client);
        return false;
    }
    int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (accepted < 0) {
        ::close(client);
        return false;
    }
    // Made before fork: the child only calls async-signal-safe functions.
    std::string dir = host.node_dirs[static_cast<std::size_t>(k)];
    std::string program = QUILLANE_BIN, node = "N" + std::to_string(host.node_numbers[static_cast<std::size_t>(k)]);
    std::string err_path = dir + "stderr.txt", setting = "QUILLANE_CHARSET=" + charset;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QUILLANE_", 9) != 0) env.push_back(*e);
    env.push_back(setting.data());
    env.push_back(nullptr);
    char* argv[] = {program.data(), node.data(), nullptr};
    d.pid = ::fork();
    if (d.pid < 0) {
        ::close(accepted);
        ::close(client);
        return false;
    }
    if (d.pid == 0) {
        ::setsid();
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(accepted, 0);
        ::dup2(accepted, 1);
        if (err >= 0) ::dup2(err, 2);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv, env.data());
        ::_exit(127);
    }
    ::close(accepted);
    d.to_program = client;
    d.from_program = ::dup(client);
    return true;
}

// After the greeting: the any-key, the hall's prompt, out with "*", and a
// clean exit. False with the reason in `failure` otherwise.
bool leave_after_greeting(door& d, std::string& failure) {
    d.send(" ");
    if (!d.wait_for(prompt_marker)) return failure = "no prompt", false;
    d.send("*");
    rusage use{};
    if (!reap(d, use)) return failure = "bad exit", false;
    return true;
}

// Wall time from exec to the end of the greeting, against a whole run of
// /bin/true.
double time_greeting(std::string& failure) {
    door d;
    double start = now();
    if (!start_visitor(d, bench_host(), 1)) return failure = "could not start", -1;
    if (!read_to_greeting_end(d, "\xAF", failure)) return -1;
    double took = now() - start;
    if (!leave_after_greeting(d, failure)) return -1;
    return took;
}

double time_true() {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    double start = now();
    pid_t pid;
    if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return -1;
    int status;
    ::waitpid(pid, &status, 0);
    return now() - start;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times `time_one` (a greeting; below 0 when the run failed, with the
// reason in its argument) against /bin/true, startup_samples times each, and
// reports the medians. False when a run failed: the benchmark then carries
// the error.
bool time_greetings(benchmark::State& state, const std::function<double(std::string&)>& time_one,
                    double& greeting_median, double& true_median) {
    std::vector<double> greeting, exec_true;
    std::string failure;
    for (auto _ : state) {
        for (int i = 0; i < startup_samples; ++i) {
            double g = time_one(failure), t = time_true();
            if (g < 0 || t < 0) {
                state.SkipWithError(failure.empty() ? "/bin/true" : failure.c_str());
                return false;
            }
            greeting.push_back(g);
            exec_true.push_back(t);
        }
        state.SetIterationTime(median(greeting));
    }
    greeting_median = median(greeting);
    true_median = median(exec_true);
    state.counters["greeting_ms"] = greeting_median * 1e3;
    state.counters["bin_true_ms"] = true_median * 1e3;
    state.counters["extra_ms"] = (greeting_median - true_median) * 1e3;
    return true;
}

void start_up(benchmark::State& state) {
    double g, t;
    if (!time_greetings(state, time_greeting, g, t)) return;
    state.counters["ratio"] = g / t;
    state.counters["goal_extra_ms"] = 5;
}
BENCHMARK(start_up)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same on a telnet connection, the caller on a UTF-8 terminal: with the
// character set set (`utf8`), or asked (`auto`) of a terminal that answers
// the question as soon as it arrives. The difference is what the question
// costs a caller whose terminal answers.
double time_telnet_greeting(const std::string& charset, std::string& failure) {
    const std::string agreement = "\xFF\xFD\x01\xFF\xFD\x03";   // DO ECHO, DO SGA
    door d;
    double start = now();
    if (!start_on_socket(d, 1, charset)) return failure = "could not start", -1;
    d.send(agreement);
    if (charset == "auto") {
        while (d.transcript.find("\x1b[6n") == std::string::npos)
            if (!d.read_some(1000)) return failure = "no question", -1;
        d.send("\x1b[1;2R");
    }
    if (!read_to_greeting_end(d, "\xC2\xBB", failure)) return -1;
    double took = now() - start;
    if (!leave_after_greeting(d, failure)) return -1;
    return took;
}

void start_up_telnet(benchmark::State& state, const char* charset) {
    double g, t;
    time_greetings(state, [&](std::string& failure) { return time_telnet_greeting(charset, failure); }, g, t);
}
BENCHMARK_CAPTURE(start_up_telnet, utf8_set, "utf8")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(start_up_telnet, auto_answered, "auto")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Peak resident size of one whole scripted visit.
void visit_memory(benchmark::State& state) {
    const shared_host& host = bench_host();
    long peak_kib = 0;
    for (auto _ : state) {
        // Fresh marks, so the dig and the nuisance are open again.
        std::string players;
        for (const host_player& p : host.players) players += player_record_bytes(p);
        write_bytes(host.data + "PLAYERS.DAT", players);
        write_bytes(host.data + "Quillane.Trs", " " + crlf);
        door d;
        if (!start_visitor(d, host, 2)) {
            state.SkipWithError("could not start");
            return;
        }
        visit_result r = run_visit(d, plan_for(2, 3));
        if (!r.script_done) {
            state.SkipWithError(r.failure.c_str());
            return;
        }
        rusage use{};
        if (!reap(d, use)) {
            state.SkipWithError("bad exit");
            return;
        }
        peak_kib = std::max(peak_kib, use.ru_maxrss);
    }
    state.counters["peak_rss_mib"] = static_cast<double>(peak_kib) / 1024.0;
    state.counters["goal_mib"] = 8;
}
BENCHMARK(visit_memory)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
