// Visits cut short at random moments: the caller hangs up (closes the line,
// or the BBS sends SIGHUP or SIGTERM), or the process is killed outright; and
// the install tool killed while it rewrites the host's add-on list.
// QUILLANE_STRESS_ROUNDS sets the number of visits (or tool runs) per test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support/state_dir.h"
#include "tests/support/stress_driver.h"
#include "tests/support/viewer_churn.h"

namespace {

using namespace stress;

constexpr int batch_size = 8;          // visits at once, on one host
constexpr int script_keys = 20;        // about the keys of a whole scripted visit
constexpr int fault_delay_us = 3000;   // the fault lands up to this long after a key
constexpr double hangup_limit = 1.0;   // a BBS kills a door a few seconds after a hang-up

enum class fault_kind { close_line, hangup_signal, terminate_signal, kill_signal };
const char* const fault_names[] = {"closed line", "SIGHUP", "SIGTERM", "SIGKILL"};

struct fault_plan {
    fault_kind kind = fault_kind::close_line;
    int at_step = 0;
    int delay_us = 0;
};

struct fault_visit {
    fault_plan fault;
    visit_plan plan;
    visit_result result;
    bool delivered = false;
    double delivered_at = 0, ended_after = -1;
    std::string status, tail;
};

void pause_us(int us) {
    timespec t{0, static_cast<long>(us) * 1000};
    ::nanosleep(&t, nullptr);
}

void deliver(door& d, fault_kind kind) {
    switch (kind) {
    case fault_kind::close_line: d.hang_up(); break;
    case fault_kind::hangup_signal: ::kill(d.pid, SIGHUP); break;
    case fault_kind::terminate_signal: ::kill(d.pid, SIGTERM); break;
    case fault_kind::kill_signal: ::kill(d.pid, SIGKILL); break;
    }
}

// Runs one batch of visits on `host`, each cut by its fault (or ending on its
// own when the script is over before the fault's step).
void run_batch(const shared_host& host, std::vector<fault_visit>& visits) {
    const int n = static_cast<int>(visits.size());
    std::latch go(n);
    // Sysop viewers come and go on random nodes all the while.
    viewer_churn viewers(host.node_dirs);
    std::vector<std::thread> threads;
    for (int k = 0; k < n; ++k) {
        threads.emplace_back([&, k] {
            fault_visit& v = visits[static_cast<std::size_t>(k)];
            door d;
            go.arrive_and_wait();
            if (!start_visitor(d, host, k)) {
                v.status = "could not start";
                return;
            }
            v.result = run_visit(d, v.plan, [&](int step) {
                if (step != v.fault.at_step) return false;
                pause_us(v.fault.delay_us);
                v.delivered_at = now();
                deliver(d, v.fault.kind);
                v.delivered = true;
                return true;
            });
            double start = v.delivered ? v.delivered_at : now();
            // A script that went wrong leaves the program waiting for a key.
            double limit = v.delivered || v.result.script_done ? marker_deadline : 1.0;
            if (d.wait_exit(limit)) v.ended_after = now() - start;
            v.status = d.status_text();
            v.tail = d.tail();
        });
    }
    for (auto& t : threads) t.join();
    viewers.finish();
    for (const std::string& f : viewers.failures) ADD_FAILURE() << f;
}

std::vector<fault_visit> plan_batch(std::mt19937& random, int n, const std::vector<fault_kind>& kinds) {
    std::vector<fault_visit> visits(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        fault_visit& v = visits[static_cast<std::size_t>(k)];
        v.plan = plan_for(k, (k + 1) % n);
        v.fault.kind = kinds[random() % kinds.size()];
        v.fault.at_step = static_cast<int>(random() % (script_keys + 1));
        v.fault.delay_us = static_cast<int>(random() % (fault_delay_us + 1));
    }
    return visits;
}

std::string describe(const fault_visit& v, int k) {
    return "visitor " + std::to_string(k) + " (" + fault_names[static_cast<int>(v.fault.kind)] + " after key " +
           std::to_string(v.fault.at_step) + " +" + std::to_string(v.fault.delay_us) + "us" +
           (v.delivered ? "" : ", not delivered") + "): " + v.status + "\n" + v.tail;
}

// The trash list and the news hold only whole lines, each one that some
// visit of this host could have written.
void expect_whole_shared_lines(const shared_host& host, const std::vector<fault_visit>& visits) {
    std::set<std::string> trash_lines = {" "}, news_lines = {separator_line};
    for (int k = 0; k < static_cast<int>(visits.size()); ++k) {
        trash_lines.insert(std::to_string(host.record_of(k)));
        for (const std::string& line : possible_news(host, k, visits[static_cast<std::size_t>(k)].plan))
            news_lines.insert(line);
    }
    struct shared_file {
        std::string path;
        const std::set<std::string>* allowed;
    } files[] = {{host.data + "Quillane.Trs", &trash_lines}, {host.news, &news_lines}};
    for (const shared_file& f : files) {
        std::vector<std::string> lines;
        std::string bytes = read_bytes(f.path);
        EXPECT_TRUE(whole_lines(bytes, lines)) << f.path << " holds a cut line:\n" << bytes;
        for (const std::string& line : lines) EXPECT_TRUE(f.allowed->count(line)) << f.path << ": \"" << line << "\"";
    }
}

// Whole batches, so every visitor has another visitor's file to look at.
int rounds(int fallback) {
    int n = scale("QUILLANE_STRESS_ROUNDS", fallback);
    return (n + batch_size - 1) / batch_size * batch_size;
}

TEST(stress_faults, hang_ups_at_random_moments_save_the_record) {
    ::signal(SIGPIPE, SIG_IGN);
    std::mt19937 random(std::random_device{}());
    const int total = rounds(24);
    int delivered = 0;
    for (int done = 0; done < total; done += batch_size) {
        const int n = std::min(batch_size, total - done);
        temp_dir dir = host_dir();
        ASSERT_FALSE(dir.path.empty());
        shared_host host = make_shared_host(dir.path, n);
        const std::string before = read_bytes(host.data + "PLAYERS.DAT");
        auto visits = plan_batch(random,
                                 n, {fault_kind::close_line, fault_kind::hangup_signal, fault_kind::terminate_signal});
        run_batch(host, visits);

        const std::string after = read_bytes(host.data + "PLAYERS.DAT");
        ASSERT_EQ(after.size(), before.size());
        for (int b = 1; b <= host.bystanders; ++b)
            EXPECT_EQ(record_at(after, b), record_at(before, b)) << "bystander " << b;
        for (int k = 0; k < n; ++k) {
            const fault_visit& v = visits[static_cast<std::size_t>(k)];
            delivered += v.delivered;
            EXPECT_EQ(v.status, "exit 0") << describe(v, k);
            if (v.delivered)
                EXPECT_TRUE(v.ended_after >= 0 && v.ended_after < hangup_limit)
                    << "ended " << v.ended_after << " s after the fault; " << describe(v, k);
            else
                EXPECT_TRUE(v.result.script_done) << v.result.failure << "; " << describe(v, k);
            std::string record = record_at(after, host.record_of(k));
            EXPECT_EQ(image_fault(record_at(before, host.record_of(k)), record), "") << describe(v, k);
            EXPECT_EQ(record[36 + 13 - 1], ' ') << "in-area mark left set; " << describe(v, k);
        }
        expect_whole_shared_lines(host, visits);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(delivered, 0);
    RecordProperty("faults_delivered", delivered);
}

// The daily date file: whole lines, a date first, blanks after it (start-up
// appends a blank line before it rewrites the file).
std::string date_file_fault(const std::string& bytes) {
    std::vector<std::string> lines;
    if (!whole_lines(bytes, lines) || lines.empty()) return "missing or cut";
    const std::string& d = lines[0];
    bool date = d.size() == 10 && d[2] == '-' && d[5] == '-';
    for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (date && (d[i] < '0' || d[i] > '9')) date = false;
    if (!date) return "first line is not a date";
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i] != " ") return "line " + std::to_string(i + 1) + " is not blank";
    return "";
}

TEST(stress_faults, kills_at_random_moments_leave_whole_files) {
    ::signal(SIGPIPE, SIG_IGN);
    std::mt19937 random(std::random_device{}());
    const int total = rounds(24);
    int delivered = 0, leftovers = 0;
    for (int done = 0; done < total; done += batch_size) {
        const int n = std::min(batch_size, total - done);
        temp_dir dir = host_dir();
        ASSERT_FALSE(dir.path.empty());
        shared_host host = make_shared_host(dir.path, n);
        // A new day: every start rewrites the date file and the first resets
        // the trash list, so kills also land in those rewrites.
        write_bytes(host.data + "Quillane.Dte", "01-01-2000" + crlf);
        write_bytes(host.data + "Quillane.Trs", " " + crlf + "7" + crlf);
        const std::string before = read_bytes(host.data + "PLAYERS.DAT");
        auto visits = plan_batch(random, n, {fault_kind::kill_signal});
        run_batch(host, visits);

        const std::string after = read_bytes(host.data + "PLAYERS.DAT");
        ASSERT_EQ(after.size(), before.size()) << "the player file changed size";
        for (int b = 1; b <= host.bystanders; ++b)
            EXPECT_EQ(record_at(after, b), record_at(before, b)) << "bystander " << b;
        for (int k = 0; k < n; ++k) {
            const fault_visit& v = visits[static_cast<std::size_t>(k)];
            delivered += v.delivered;
            // A kill that comes just after the visit ended finds nothing to kill.
            EXPECT_TRUE(v.status == "exit 0" || (v.delivered && v.status == "signal 9")) << describe(v, k);
            EXPECT_EQ(image_fault(record_at(before, host.record_of(k)), record_at(after, host.record_of(k))), "")
                << describe(v, k);
        }
        expect_whole_shared_lines(host, visits);
        EXPECT_EQ(date_file_fault(read_bytes(host.data + "Quillane.Dte")), "");
        for (int k = 0; k < n; ++k) {
            // Each node's time-left file: minutes and seconds, whole.
            std::string name = host.node_dirs[static_cast<std::size_t>(k)] + "TimeLeft." +
                               std::to_string(host.node_numbers[static_cast<std::size_t>(k)]);
            std::vector<std::string> lines;
            std::string bytes = read_bytes(name);
            EXPECT_TRUE(whole_lines(bytes, lines) && lines.size() == 2) << name << ":\n" << bytes;
            for (const std::string& line : lines)
                EXPECT_NE(line.find_first_of("0123456789"), std::string::npos) << name << ":\n" << bytes;
        }
        for (const auto& entry : std::filesystem::directory_iterator(host.data))
            leftovers += entry.path().filename().string().rfind(".Quillane.", 0) == 0;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(delivered, 0);
    RecordProperty("faults_delivered", delivered);
    // A kill between writing a rewrite's new copy and renaming it over the old
    // file leaves that copy behind; the file itself is whole either way.
    RecordProperty("temporary_copies_left", leftovers);
}

// A caller whose side stopped reading (the line stalled, the program's
// writes block), and then the BBS hangs up or ends the door: the program must
// still end within the second, its record saved.
TEST(stress_faults, hang_up_of_a_stalled_caller_ends_the_visit) {
    ::signal(SIGPIPE, SIG_IGN);
    for (fault_kind kind : {fault_kind::hangup_signal, fault_kind::terminate_signal, fault_kind::close_line}) {
        SCOPED_TRACE(fault_names[static_cast<int>(kind)]);
        temp_dir dir = host_dir();
        ASSERT_FALSE(dir.path.empty());
        shared_host host = make_shared_host(dir.path, 1);
        const std::string before = read_bytes(host.data + "PLAYERS.DAT");
        door d;
        ASSERT_TRUE(start_visitor(d, host, 0));
        // One page of pipe, never read: the greeting and a few redraws of
        // the hall (typed ahead) fill it, and the program blocks in a write.
        const int capacity = ::fcntl(d.from_program, F_SETPIPE_SZ, 4096);
        ASSERT_GT(capacity, 0);
        d.send(" ??????????");
        double deadline = now() + marker_deadline;
        int queued = 0;
        // Full: a pipe takes a small write whole or not at all, so some room
        // stays free when the next write no longer fits.
        const int full = capacity - 512;
        while ((::ioctl(d.from_program, FIONREAD, &queued) != 0 || queued < full) && now() < deadline)
            ::poll(nullptr, 0, 5);
        ASSERT_GE(queued, full) << "the program never filled the line";
        double start = now();
        deliver(d, kind);
        ASSERT_TRUE(d.wait_exit(marker_deadline));
        double took = now() - start;
        EXPECT_EQ(d.status_text(), "exit 0");
        EXPECT_LT(took, hangup_limit);
        std::string record = record_at(read_bytes(host.data + "PLAYERS.DAT"), host.record_of(0));
        EXPECT_EQ(record, record_at(before, host.record_of(0))) << "the record was not saved as it was";
    }
}

TEST(stress_faults, install_tool_killed_at_random_moments_keeps_the_list) {
    std::mt19937 random(std::random_device{}());
    temp_dir dir = host_dir();
    ASSERT_FALSE(dir.path.empty());
    const std::string without = "Dungeon\r\n/doors/dun/DUN N*\r\nTavern\r\n/doors/tav/TAV N*\r\n";
    // The add-on directory has to exist: the host directory serves.
    const std::string with = without + "`@The `0Quillane `@Area\r\n" + dir.path + "QUILLANE.EXE N*\r\n";
    const std::vector<std::string> install = {"--install", dir.path, dir.path}, uninstall = {"--uninstall", dir.path};

    // Runs that are not cut short, to know how long a run takes; kills then
    // land anywhere in such a run.
    double quickest = marker_deadline;
    for (int i = 0; i < 3; ++i) {
        write_bytes(dir.path + "IGM.DAT", without);
        door d;
        double start = now();
        ASSERT_TRUE(d.start(SETUP_BIN, install, dir.path));
        ASSERT_TRUE(d.wait_exit(marker_deadline));
        quickest = std::min(quickest, now() - start);
        ASSERT_EQ(d.status_text(), "exit 0") << d.tail();
        ASSERT_EQ(read_bytes(dir.path + "IGM.DAT"), with);
    }
    const int span_us = static_cast<int>(quickest * 1e6) + 1;

    const int total = rounds(20);
    int cut = 0;
    for (int i = 0; i < total; ++i) {
        bool installing = i % 2 == 0;
        const std::string& old_list = installing ? without : with;
        const std::string& new_list = installing ? with : without;
        write_bytes(dir.path + "IGM.DAT", old_list);
        door d;
        ASSERT_TRUE(d.start(SETUP_BIN, installing ? install : uninstall, dir.path));
        pause_us(static_cast<int>(random() % static_cast<unsigned>(span_us)));
        ::kill(d.pid, SIGKILL);
        ASSERT_TRUE(d.wait_exit(marker_deadline));
        cut += d.status_text() == "signal 9";
        std::string list = read_bytes(dir.path + "IGM.DAT");
        ASSERT_TRUE(list == old_list || list == new_list)
            << "run " << i << " (" << d.status_text() << ") left IGM.DAT as:\n" << list;
        if (d.status_text() == "exit 0") {
            EXPECT_EQ(list, new_list) << "run " << i;
        }
    }
    RecordProperty("runs_cut", cut);
}

}  // namespace
