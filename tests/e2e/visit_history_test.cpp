// The node's visit history as the real add-on leaves it, run as a BBS runs
// it: the line each way a visit ends by the world's hand leaves (signals, a
// hang-up, time up, the local terminal gone), the file whole after kills at
// any moment of many rewrites (and what the killed writers left beside it
// removed by the next), a link another user planted as the file refused,
// and the file's owner and mode kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <filesystem>
#include <random>
#include <set>

#include "platform/text.h"
#include "platform/visit_history.h"
#include "tests/support/confinement.h"
#include "tests/support/file_owner.h"
#include "tests/support/made_user.h"
#include "tests/support/stress_driver.h"

namespace {

using namespace stress;
namespace fs = std::filesystem;

const char* const hall_marker = "Hall in the Quillane";
const char* const not_written = "The visit history was not written: ";

// The local time as the history writes it, from the clock the node reads:
// time() may take a coarser clock that is still in the last second.
std::string local_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::time_t t = now.tv_sec;
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string history_of(const shared_host& host) {
    return host.node_dirs[0] + history_file_name(host.node_numbers[0]);
}

// Whether `text` is a whole history: the header, then lines that each
// decode, the last one ended by its line feed.
std::string history_fault(const std::string& text) {
    if (text.empty()) return "empty";
    if (text.back() != '\n') return "no line feed at the end";
    const std::vector<std::string> lines = lines_of(text);
    if (lines[0] != history_header()) return "the first line is not the header";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        visit_record v;
        if (!history_decode(lines[i], v)) return "line " + std::to_string(i + 1) + " does not decode: " + lines[i];
    }
    return "";
}

// The temporary files a rewrite of the history leaves beside it when it
// is cut short.
std::vector<std::string> leftovers(const shared_host& host) {
    std::vector<std::string> found;
    const std::string stem = "." + history_file_name(host.node_numbers[0]) + ".";
    for (const auto& e : fs::directory_iterator(host.node_dirs[0]))
        if (e.path().filename().string().rfind(stem, 0) == 0) found.push_back(e.path().filename().string());
    return found;
}

// The writer's process id in the name of a temporary of the history, or
// 0 when the name is not one.
pid_t writer_of(const shared_host& host, const std::string& name) {
    static const std::string suffix = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string stem = "." + history_file_name(host.node_numbers[0]) + ".";
    if (name.size() < stem.size() + 8 || name.rfind(stem, 0) != 0) return 0;
    const std::size_t dot = name.size() - 7;
    const std::string digits = name.substr(stem.size(), dot - stem.size());
    if (name[dot] != '.' || name.find_first_not_of(suffix, dot + 1) != std::string::npos) return 0;
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return static_cast<pid_t>(std::stol(digits));
}

// Whether no process has the id `pid` any more.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The temporaries beside the history whose writers are gone.
std::vector<std::string> dead_writers_leftovers(const shared_host& host) {
    std::vector<std::string> found;
    for (const std::string& name : leftovers(host)) {
        const pid_t writer = writer_of(host, name);
        if (writer > 0 && gone(writer)) found.push_back(name);
    }
    return found;
}

// Waits up to `seconds` for a file whose name begins with `stem` to be made
// in the directory `watch` (an inotify descriptor) watches.
bool temp_file_made(int watch, const std::string& stem, double seconds) {
    const double deadline = now() + seconds;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const double left = deadline - now();
        if (left <= 0) return false;
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len > 0 && std::string(e->name).rfind(stem, 0) == 0) return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

// A visit up to the hall's prompt.
bool to_the_hall(door& d, const shared_host& host) {
    if (!start_visitor(d, host, 0)) return false;
    if (!d.wait_for(any_key_marker)) return false;
    d.send(" ");
    return d.wait_for(hall_marker) && d.wait_for(prompt_marker);
}

// A visit from the hall straight out; true when the hall was reached and
// the visit ended with status 0.
bool short_visit(const shared_host& host, std::string& transcript) {
    door d;
    bool hall = to_the_hall(d, host);
    if (hall) d.send("*");
    bool ended = d.wait_exit(marker_deadline);
    transcript = d.tail();
    return hall && ended && d.exited_zero();
}

// A history of `count` visits of other callers, for a file that is not new.
std::string earlier_visits(int count) {
    std::string text;
    for (int n = 0; n < count; ++n) {
        visit_record v;
        v.started = "2026-01-01 08:00:00";
        v.ended = "2026-01-01 08:0" + std::to_string(n % 10) + ":30";
        v.node = 1;
        v.caller = "Earlier\tCaller " + std::to_string(n);
        v.player = "Earlier Player";
        v.minutes = n % 10;
        v.ending = "left";
        text = history_append(text, v);
    }
    return text;
}

}  // namespace

TEST(visit_history_file, each_way_the_world_ends_a_visit_leaves_its_line) {
    ::signal(SIGPIPE, SIG_IGN);
    struct row {
        const char* name;
        bool time_up;                   // the time left runs out at the hall
        std::function<void(door&)> end; // else: what ends it there
        const char* ending;
        const char* signal;
    } rows[] = {
        {"SIGTERM", false, [](door& d) { ::kill(d.pid, SIGTERM); }, "signal", "SIGTERM"},
        {"SIGHUP", false, [](door& d) { ::kill(d.pid, SIGHUP); }, "dropped", "SIGHUP"},
        {"hang-up", false, [](door& d) { d.hang_up(); }, "dropped", ""},
        {"time up", true, nullptr, "time-up", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir dir = host_dir("quillane-history");
        ASSERT_FALSE(dir.path.empty());
        shared_host host = make_shared_host(dir.path, 1);
        // A minute and three seconds: up after the fourth tick.
        if (r.time_up) write_bytes(host.node_dirs[0] + "TimeLeft.1", time_left_text(1, 3));
        const std::string before = local_now();
        door d;
        ASSERT_TRUE(to_the_hall(d, host)) << d.tail();
        if (r.end) r.end(d);
        ASSERT_TRUE(d.wait_exit(marker_deadline)) << d.tail();
        EXPECT_TRUE(d.exited_zero()) << d.status_text();
        const std::string after = local_now();

        const std::string text = read_bytes(history_of(host));
        EXPECT_EQ(history_fault(text), "");
        const std::vector<visit_record> visits = history_read(text);
        ASSERT_EQ(visits.size(), 1u) << text;
        const visit_record& v = visits[0];
        EXPECT_GE(v.started, before);
        EXPECT_LE(v.started, v.ended);
        EXPECT_LE(v.ended, after);
        EXPECT_EQ(v.node, 1);
        EXPECT_EQ(v.caller, "Caller 000");
        EXPECT_EQ(v.player, "Inmate 000");
        EXPECT_EQ(v.minutes, 0);
        EXPECT_EQ(v.ending, r.ending);
        EXPECT_EQ(v.message, 0);
        EXPECT_EQ(v.signal, r.signal);
        EXPECT_EQ(v.money, 0);
        EXPECT_EQ(v.experience, 0);
        EXPECT_EQ(v.hit_points, 0);
        EXPECT_EQ(v.trash_can, "");
        EXPECT_EQ(read_bytes(host.node_dirs[0] + "stderr.txt").find(not_written), std::string::npos);
    }
}

TEST(visit_history_file, a_local_visit_whose_terminal_goes_away_leaves_its_line) {
    ::signal(SIGPIPE, SIG_IGN);
    temp_dir dir = host_dir("quillane-history");
    ASSERT_FALSE(dir.path.empty());
    shared_host host = make_shared_host(dir.path, 1);
    const std::string node_dir = host.node_dirs[0];
    // Port 0: the terminal on standard input and output is the local
    // console, and no caller is connected.
    write_bytes(node_dir + "MODEM.1", modem_cfg_text(caller_name(0), 0, 1));
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    const std::string err_path = node_dir + "stderr.txt";
    door d;
    d.pid = ::fork();
    ASSERT_GE(d.pid, 0);
    if (d.pid == 0) {
        ::setsid();   // no controlling terminal: its going away sends no SIGHUP
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(err, 2);
        for (int fd = 3; fd < 256; ++fd) ::close(fd);
        if (::chdir(node_dir.c_str()) != 0) ::_exit(126);
        ::setenv("TERM", "xterm", 1);
        ::execl(QUILLANE_BIN, QUILLANE_BIN, "N1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    d.from_program = master;
    d.to_program = ::dup(master);
    ASSERT_TRUE(d.wait_for(any_key_marker)) << d.tail();
    d.hang_up();
    ASSERT_TRUE(d.wait_exit(marker_deadline));
    EXPECT_TRUE(d.exited_zero()) << d.status_text();
    const std::vector<visit_record> visits = history_read(read_bytes(history_of(host)));
    ASSERT_EQ(visits.size(), 1u) << read_bytes(err_path);
    EXPECT_EQ(visits[0].ending, "console-gone");
    EXPECT_EQ(visits[0].signal, "");
    EXPECT_EQ(visits[0].caller, "Caller 000");
    EXPECT_EQ(visits[0].player, "Inmate 000");
}

TEST(visit_history_file, a_kill_at_any_moment_of_a_rewrite_leaves_the_file_whole) {
    ::signal(SIGPIPE, SIG_IGN);
    temp_dir dir = host_dir("quillane-history");
    ASSERT_FALSE(dir.path.empty());
    shared_host host = make_shared_host(dir.path, 1);
    // A full file, so each rewrite drops its oldest line too.
    write_bytes(history_of(host), earlier_visits(static_cast<int>(history_keep)));
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Half the kills fall at a moment after the caller's last key, from
    // before the rewrite to after it; the other half once the rewrite has
    // made its temporary file, a moment into the writing of it.
    std::uniform_int_distribution<int> pause_us(0, 20000), into_rewrite_us(0, 400);
    const std::string temp_stem = "." + history_file_name(host.node_numbers[0]) + ".";
    const int visits = scale("QUILLANE_HISTORY_KILLS", 40);
    int old_kept = 0, new_written = 0, mid_rewrite = 0;
    std::set<pid_t> killed;
    for (int n = 0; n < visits; ++n) {
        SCOPED_TRACE("visit " + std::to_string(n));
        const std::string before = read_bytes(history_of(host));
        door d;
        ASSERT_TRUE(to_the_hall(d, host)) << d.tail();
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, host.node_dirs[0].c_str(), IN_CREATE), 0);
        d.send("*");
        if (n % 2 == 0) {
            ::usleep(static_cast<useconds_t>(pause_us(random)));
        } else if (temp_file_made(watch, temp_stem, marker_deadline)) {
            ++mid_rewrite;
            ::usleep(static_cast<useconds_t>(into_rewrite_us(random)));
        }
        ::close(watch);
        ::kill(d.pid, SIGKILL);
        killed.insert(d.pid);
        ASSERT_TRUE(d.wait_exit(marker_deadline));
        // A temporary names its writer, one of the killed visits, and each
        // rewrite removed what the visits before it left: one at most stays.
        for (const std::string& name : leftovers(host))
            EXPECT_EQ(killed.count(writer_of(host, name)), 1u) << name;
        EXPECT_LE(dead_writers_leftovers(host).size(), 1u);
        const std::string now = read_bytes(history_of(host));
        ASSERT_EQ(history_fault(now), "");
        if (now == before) {
            ++old_kept;
            continue;
        }
        // The new text is the old one less its oldest visit, with this one last.
        std::vector<std::string> was = lines_of(before), is = lines_of(now);
        ASSERT_EQ(is.size(), history_keep + 1);
        EXPECT_TRUE(std::equal(was.begin() + 2, was.end(), is.begin() + 1)) << "the old visits were not kept";
        visit_record v;
        ASSERT_TRUE(history_decode(is.back(), v));
        EXPECT_EQ(v.ending, "left");
        EXPECT_EQ(v.caller, "Caller 000");
        ++new_written;
        // A killed visit leaves the record marked in the area; the next one
        // starts as ever.
    }
    const std::size_t left_behind = leftovers(host).size();
    std::cout << visits << " visits killed (" << mid_rewrite << " once the temporary file was made): history old "
              << old_kept << ", new " << new_written << ", temporary files left " << left_behind << "\n";
    // Beside them, one of a writer surely dead, one of this test's (alive,
    // and outside what the node may signal), and a name a suffix short.
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const std::string stem = "." + history_file_name(host.node_numbers[0]) + ".";
    const std::string planted_dead = stem + std::to_string(dead) + ".aB3xYz";
    const std::string planted_live = stem + std::to_string(::getpid()) + ".aB3xYz";
    const std::string planted_near = stem + std::to_string(dead) + ".aB3xY";
    for (const std::string& name : {planted_dead, planted_live, planted_near})
        write_bytes(host.node_dirs[0] + name, "partial");
    // Whatever the kills left beside it, the next visit writes its line,
    // and removes the temporaries of every dead writer.
    const std::string before = read_bytes(history_of(host));
    std::string transcript;
    ASSERT_TRUE(short_visit(host, transcript)) << transcript;
    const std::string now = read_bytes(history_of(host));
    EXPECT_EQ(history_fault(now), "");
    EXPECT_NE(now, before);
    const std::vector<visit_record> all = history_read(now);
    ASSERT_EQ(all.size(), history_keep);
    EXPECT_EQ(all.back().ending, "left");
    const std::string reports = read_bytes(host.node_dirs[0] + "stderr.txt");
    EXPECT_EQ(reports.find(not_written), std::string::npos);
    // The node did that confined as ever.
    EXPECT_NE(reports.find(node_confinement_line()), std::string::npos) << reports;
    std::vector<std::string> after = leftovers(host);
    std::sort(after.begin(), after.end());
    std::vector<std::string> kept = {planted_live, planted_near};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(after, kept);
    std::cout << "after the next visit: temporary files of dead writers left " << dead_writers_leftovers(host).size()
              << " (" << node_confinement_line().substr(0, node_confinement_line().size() - 1) << ")\n";
}

TEST(visit_history_file, a_link_planted_as_the_history_follows_the_rule_of_links) {
    ::signal(SIGPIPE, SIG_IGN);
    made_user neighbour("qhist");
    if (!neighbour.user) GTEST_SKIP() << neighbour.why_not;
    struct row {
        bool target_exists;
    } rows[] = {{true}, {false}};
    for (const row& r : rows) {
        for (const link_owner_case& o : link_owner_cases(*neighbour.user)) {
            // The BBS user's own link to a file not made yet is followed by
            // the file layer, but the confinement, which allows only what
            // is there at start-up, holds it back: not tried here.
            if (o.followed && !r.target_exists) continue;
            SCOPED_TRACE(std::string(o.what) + (r.target_exists ? ", to a history" : ", to a missing file"));
            temp_dir dir = host_dir("quillane-history");
            ASSERT_FALSE(dir.path.empty());
            shared_host host = make_shared_host(dir.path, 1);
            // The link leads to a file of the BBS user's, readable by that
            // user only, outside the node's directory.
            const std::string home = dir.path + "home/";
            fs::create_directories(home);
            const std::string target = home + "visits";
            const std::string old_text = earlier_visits(3);
            if (r.target_exists) {
                write_bytes(target, old_text);
                ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
            }
            const std::string place = history_of(host);
            fs::create_symlink(target, place);
            ASSERT_EQ(::lchown(place.c_str(), o.uid, o.gid), 0);

            std::string transcript;
            EXPECT_TRUE(short_visit(host, transcript)) << transcript;
            EXPECT_TRUE(fs::is_symlink(place));
            const std::string reports = read_bytes(host.node_dirs[0] + "stderr.txt");
            // The visit ended as ever, the history or not.
            EXPECT_NE(reports.find("Visit ended: left (caller Caller 000, player Inmate 000"), std::string::npos)
                << reports;
            if (o.followed) {
                EXPECT_EQ(reports.find(not_written), std::string::npos) << reports;
                const std::string now = read_bytes(target);
                EXPECT_EQ(history_fault(now), "");
                const std::vector<visit_record> visits = history_read(now);
                ASSERT_EQ(visits.size(), r.target_exists ? 4u : 1u);
                EXPECT_EQ(visits.back().caller, "Caller 000");
                if (r.target_exists) {
                    EXPECT_EQ(now.substr(0, old_text.size()), old_text);
                    EXPECT_EQ(owner_of(target).mode, 0600u);
                }
            } else {
                const std::string refused = std::string(not_written) + "cannot write " + history_file_name(1) +
                                            ": a link of another user to a file not its own\n";
                EXPECT_NE(reports.find(refused), std::string::npos) << reports;
                // The sysop's log still ends with how the visit ended.
                EXPECT_LT(reports.find(refused), reports.find("Visit ended: ")) << reports;
                if (r.target_exists) EXPECT_EQ(read_bytes(target), old_text) << "written through the link";
                else EXPECT_FALSE(fs::exists(target)) << "made through the link";
            }
            EXPECT_TRUE(leftovers(host).empty());
        }
    }
}

TEST(visit_history_file, the_file_keeps_its_owner_and_mode) {
    ::signal(SIGPIPE, SIG_IGN);
    std::optional<made_user> neighbour;
    if (::geteuid() == 0) neighbour.emplace("qhistown");
    struct row {
        const char* name;
        bool needs_neighbour;
        unsigned mode;
        bool neighbour_owns;   // else the BBS user
        bool neighbour_group;  // else the BBS user's group
    } rows[] = {
        {"the BBS user's, 0660", false, 0660, false, false},
        {"the BBS user's, 0640", false, 0640, false, false},
        {"the BBS user's, 0600", false, 0600, false, false},
        {"another group's, 0660", true, 0660, false, true},
        {"another user's and group's, 0664", true, 0664, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.needs_neighbour && (!neighbour || !neighbour->user)) {
            std::cout << "skipped " << r.name << ": "
                      << (neighbour ? neighbour->why_not : std::string("needs root to make another user")) << "\n";
            continue;
        }
        temp_dir dir = host_dir("quillane-history");
        ASSERT_FALSE(dir.path.empty());
        shared_host host = make_shared_host(dir.path, 1);
        const std::string file = history_of(host);
        write_bytes(file, earlier_visits(2));
        const uid_t uid = r.neighbour_owns ? neighbour->user->uid : ::geteuid();
        const gid_t gid = r.neighbour_group ? neighbour->user->gid : ::getegid();
        ASSERT_EQ(::chown(file.c_str(), uid, gid), 0);
        ASSERT_EQ(::chmod(file.c_str(), r.mode), 0);
        const file_owner wanted = owner_of(file);
        ASSERT_EQ(wanted, (file_owner{r.mode, uid, gid}));

        std::string transcript;
        ASSERT_TRUE(short_visit(host, transcript)) << transcript;
        EXPECT_EQ(history_read(read_bytes(file)).size(), 3u);
        EXPECT_EQ(owner_of(file), wanted);
        EXPECT_TRUE(leftovers(host).empty());
    }
    // A new file gets what the add-on's other new files get: 0666 less the umask.
    {
        SCOPED_TRACE("a new file");
        temp_dir dir = host_dir("quillane-history");
        ASSERT_FALSE(dir.path.empty());
        shared_host host = make_shared_host(dir.path, 1);
        const mode_t mask = ::umask(022);
        ::umask(mask);
        std::string transcript;
        ASSERT_TRUE(short_visit(host, transcript)) << transcript;
        EXPECT_EQ(owner_of(history_of(host)), (file_owner{0666u & ~static_cast<unsigned>(mask), ::geteuid(), ::getegid()}));
    }
}
