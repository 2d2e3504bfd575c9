// Many nodes at once: every visitor starts within the same moment against one
// data directory and makes the whole scripted visit, while sysop viewers
// attach to random nodes and detach again; afterwards the shared files must
// show each visit exactly once and nothing else.
// QUILLANE_STRESS_NODES sets the number of nodes (20 by default).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <thread>

#include "tests/support/confinement.h"
#include "tests/support/stress_driver.h"
#include "tests/support/viewer_churn.h"

namespace {

using namespace stress;

struct node_run {
    std::vector<visit_plan> plans;
    std::vector<visit_result> results;
    std::vector<std::string> statuses, tails;
    double start_spread = 0;   // seconds between the first start and the last
    // Sysop viewers attached to random nodes and detached again meanwhile.
    int viewers_attached = 0;
    std::vector<std::string> viewer_failures;
    std::vector<long> pss_kb;  // each node's proportional set size in the middle of its visit; 0 unknown
};

// A process's proportional set size from /proc/PID/smaps_rollup, in kB; 0
// when the kernel does not tell.
long pss_of(pid_t pid) {
    std::string rollup = read_bytes("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::size_t at = rollup.find("\nPss:");
    return at == std::string::npos ? 0 : std::atol(rollup.c_str() + at + 5);
}

// Every visitor's scripted visit at once, each in a thread of its own.
node_run run_all_nodes(const shared_host& host) {
    const int nodes = host.visitors();
    const std::size_t n = static_cast<std::size_t>(nodes);
    node_run run;
    for (int k = 0; k < nodes; ++k) run.plans.push_back(plan_for(k, (k + 1) % nodes));
    run.results.resize(n);
    run.statuses.resize(n);
    run.tails.resize(n);
    run.pss_kb.resize(n);
    std::vector<double> started(n);
    std::latch go(nodes);
    viewer_churn viewers(host.node_dirs);
    std::vector<std::thread> threads;
    for (int k = 0; k < nodes; ++k) {
        threads.emplace_back([&, k] {
            std::size_t i = static_cast<std::size_t>(k);
            door d;
            go.arrive_and_wait();   // every node starts at the same moment
            started[i] = now();
            if (!start_visitor(d, host, k)) {
                run.statuses[i] = "could not start";
                return;
            }
            // The first node waits at its greeting while a viewer attaches
            // to it, so that every run has at least one viewer on a node in
            // the middle of its visit, however quick the visits are.
            if (k == 0) viewers.show_one(host.node_dirs[0], 20);
            run.results[i] = run_visit(d, run.plans[i], [&](int step) {
                if (step == 2) run.pss_kb[i] = pss_of(d.pid);   // at the hall, the screen drawn
                return false;
            });
            // A script that went wrong leaves the program waiting for a key.
            double limit = run.results[i].script_done ? marker_deadline : 1.0;
            run.statuses[i] = d.wait_exit(limit) ? d.status_text() : "did not end";
            run.tails[i] = d.tail();
        });
    }
    for (auto& t : threads) t.join();
    viewers.finish();
    run.viewers_attached = viewers.attached;
    run.viewer_failures = viewers.failures;
    auto [first, last] = std::minmax_element(started.begin(), started.end());
    run.start_spread = *last - *first;
    return run;
}

// Every visit ran its whole script and ended with status 0.
void expect_all_completed(const node_run& run) {
    EXPECT_LT(run.start_spread, 1.0) << "the nodes did not start within one second";
    int failed = 0;
    for (std::size_t i = 0; i < run.results.size(); ++i) {
        bool ok = run.results[i].script_done && run.statuses[i] == "exit 0";
        if (!ok && ++failed <= 3)
            ADD_FAILURE() << "node " << i << ": " << run.statuses[i] << ", " << run.results[i].failure << "\n"
                          << run.tails[i];
    }
    EXPECT_EQ(failed, 0) << failed << " of " << run.results.size() << " visits went wrong";
    for (const std::string& f : run.viewer_failures) ADD_FAILURE() << f;
    EXPECT_GT(run.viewers_attached, 0) << "no viewer attached to any node during the run";
    ::testing::Test::RecordProperty("viewers_attached", run.viewers_attached);
    long total = 0, counted = 0;
    for (long kb : run.pss_kb) {
        if (kb <= 0) continue;
        total += kb;
        ++counted;
    }
    if (counted > 0) {
        ::testing::Test::RecordProperty("mean_node_pss_kb", static_cast<int>(total / counted));
        std::printf("mean PSS of a node: %ld kB over %ld nodes; %d viewers attached\n", total / counted, counted,
                    run.viewers_attached);
    }
}

std::vector<std::string> expected_digs(const shared_host& host, const node_run& run) {
    std::vector<std::string> digs;
    for (int k = 0; k < host.visitors(); ++k)
        if (run.results[static_cast<std::size_t>(k)].dug) digs.push_back(std::to_string(host.record_of(k)));
    std::sort(digs.begin(), digs.end());
    return digs;
}

TEST(stress_nodes, many_nodes_share_one_data_directory) {
    ::signal(SIGPIPE, SIG_IGN);
    const int nodes = scale("QUILLANE_STRESS_NODES", 20);
    temp_dir dir = host_dir();
    ASSERT_FALSE(dir.path.empty());
    shared_host host = make_shared_host(dir.path, nodes);
    const std::string players_before = read_bytes(host.data + "PLAYERS.DAT");
    node_run run = run_all_nodes(host);
    expect_all_completed(run);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::vector<visit_plan>& plans = run.plans;
    const std::vector<visit_result>& results = run.results;

    // The trash list: its blank line, then one line per dig.
    std::vector<std::string> lines;
    ASSERT_TRUE(whole_lines(read_bytes(host.data + "Quillane.Trs"), lines));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], " ");
    std::vector<std::string> digs(lines.begin() + 1, lines.end());
    std::sort(digs.begin(), digs.end());
    EXPECT_EQ(digs, expected_digs(host, run));

    // The news: whole lines, each one a visit wrote, each visit's lines once.
    ASSERT_TRUE(whole_lines(read_bytes(host.news), lines)) << "a news line is cut or two ran together";
    std::vector<std::string> expected_news;
    int separators = 0;
    for (int k = 0; k < nodes; ++k) {
        const visit_result& r = results[static_cast<std::size_t>(k)];
        std::vector<std::string> possible = possible_news(host, k, plans[static_cast<std::size_t>(k)]);
        if (r.dig == dig_outcome::found) {
            expected_news.push_back(possible[0]);
            ++separators;
        }
        if (r.dig == dig_outcome::caught) ++separators;   // the catcher's line is matched below
        if (r.nuisance == 2) {
            expected_news.push_back(possible[1]);
            expected_news.push_back(possible[2]);
            ++separators;
        }
    }
    std::vector<std::string> news;
    int seen_separators = 0, caught_lines = 0;
    for (const std::string& line : lines) {
        if (line == separator_line) ++seen_separators;
        else if (line.find(" `5digging through a trash can.") != std::string::npos) ++caught_lines;
        else news.push_back(line);
    }
    std::sort(news.begin(), news.end());
    std::sort(expected_news.begin(), expected_news.end());
    EXPECT_EQ(news, expected_news);
    EXPECT_EQ(seen_separators, separators);
    int caught = 0;
    for (const visit_result& r : results) caught += r.dig == dig_outcome::caught;
    EXPECT_EQ(caught_lines, caught);

    // The player file: each visitor's record as its own visit left it, and
    // every other byte as before.
    const std::string players_after = read_bytes(host.data + "PLAYERS.DAT");
    ASSERT_EQ(players_after.size(), players_before.size());
    for (int b = 1; b <= host.bystanders; ++b)
        EXPECT_EQ(record_at(players_after, b), record_at(players_before, b)) << "bystander " << b;
    for (int k = 0; k < nodes; ++k) {
        std::size_t i = static_cast<std::size_t>(k);
        std::string now = record_at(players_after, host.record_of(k));
        EXPECT_EQ(now, expected_record(host, k, plans[i], results[i])) << "visitor " << k;
        EXPECT_EQ(now[36 + 13 - 1], ' ') << "visitor " << k << " is still marked in the area";
    }

    // Every node said how it is confined and how its visit ended, and no
    // node had a file refused.
    for (int k = 0; k < nodes; ++k) {
        const std::string reports = read_bytes(host.node_dirs[static_cast<std::size_t>(k)] + "stderr.txt");
        EXPECT_EQ(reports.rfind(node_confinement_line() + "Visit ended: ", 0), 0u) << "visitor " << k << ": " << reports;
        EXPECT_EQ(std::count(reports.begin(), reports.end(), '\n'), 2) << "visitor " << k << ": " << reports;
    }
}

// The first visits of a new day, all at once, with yesterday's trash list
// naming every visitor: no visitor may be turned away from the trash can by
// yesterday's list, and the list ends up holding today's digs only.
TEST(stress_nodes, first_visits_of_the_day_all_get_their_dig) {
    ::signal(SIGPIPE, SIG_IGN);
    const int nodes = scale("QUILLANE_STRESS_NODES", 20);
    temp_dir dir = host_dir();
    ASSERT_FALSE(dir.path.empty());
    shared_host host = make_shared_host(dir.path, nodes);
    std::string yesterday = " " + crlf;
    for (int k = 0; k < nodes; ++k) yesterday += std::to_string(host.record_of(k)) + crlf;
    write_bytes(host.data + "Quillane.Dte", "01-01-2000" + crlf);
    write_bytes(host.data + "Quillane.Trs", yesterday);
    node_run run = run_all_nodes(host);
    expect_all_completed(run);

    std::vector<std::string> lines;
    ASSERT_TRUE(whole_lines(read_bytes(host.data + "Quillane.Trs"), lines));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], " ");
    // Two nodes that both found yesterday's date both empty the list, so a
    // dig made between their two resets may be lost; none may come twice.
    std::vector<std::string> digs(lines.begin() + 1, lines.end()), today = expected_digs(host, run);
    std::sort(digs.begin(), digs.end());
    EXPECT_TRUE(std::includes(today.begin(), today.end(), digs.begin(), digs.end()))
        << "the trash list holds lines no visit of today wrote";
    EXPECT_EQ(read_bytes(host.data + "Quillane.Dte"), stress::today() + crlf);
}

}  // namespace
