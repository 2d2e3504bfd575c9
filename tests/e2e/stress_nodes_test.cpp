// Many nodes at once: every visitor starts within the same moment against one
// data directory and makes the whole scripted visit; afterwards the shared
// files must show each visit exactly once and nothing else.
// QUILLANE_STRESS_NODES sets the number of nodes (20 by default).
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>

#include "tests/e2e/stress_driver.h"

namespace {

using namespace stress;

TEST(StressNodes, ManyNodesShareOneDataDirectory) {
    ::signal(SIGPIPE, SIG_IGN);
    const int nodes = scale("QUILLANE_STRESS_NODES", 20);
    temp_dir dir;
    ASSERT_FALSE(dir.path.empty());
    shared_host host = make_shared_host(dir.path, nodes);
    const std::string players_before = read_bytes(host.data + "PLAYERS.DAT");

    std::vector<visit_plan> plans;
    for (int k = 0; k < nodes; ++k) plans.push_back(plan_for(k, (k + 1) % nodes));
    std::vector<visit_result> results(static_cast<std::size_t>(nodes));
    std::vector<std::string> tails(static_cast<std::size_t>(nodes)), statuses(static_cast<std::size_t>(nodes));
    std::vector<double> started(static_cast<std::size_t>(nodes));

    std::latch go(nodes);
    std::vector<std::thread> threads;
    for (int k = 0; k < nodes; ++k) {
        threads.emplace_back([&, k] {
            std::size_t i = static_cast<std::size_t>(k);
            door d;
            go.arrive_and_wait();   // every node starts at the same moment
            started[i] = now();
            if (!start_visitor(d, host, k)) {
                statuses[i] = "could not start";
                return;
            }
            results[i] = run_visit(d, plans[i]);
            if (!d.wait_exit(marker_deadline)) statuses[i] = "did not end";
            else statuses[i] = d.status_text();
            tails[i] = d.tail();
        });
    }
    for (auto& t : threads) t.join();

    auto [first, last] = std::minmax_element(started.begin(), started.end());
    EXPECT_LT(*last - *first, 1.0) << "the nodes did not start within one second";
    int failed = 0;
    for (int k = 0; k < nodes; ++k) {
        std::size_t i = static_cast<std::size_t>(k);
        bool ok = results[i].script_done && statuses[i] == "exit 0";
        if (!ok && ++failed <= 3)
            ADD_FAILURE() << "node " << k << ": " << statuses[i] << ", " << results[i].failure << "\n" << tails[i];
    }
    ASSERT_EQ(failed, 0) << failed << " of " << nodes << " visits went wrong";

    // The trash list: its blank line, then one line per dig.
    std::vector<std::string> lines;
    ASSERT_TRUE(whole_lines(read_bytes(host.data + "Quillane.Trs"), lines));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], " ");
    std::vector<std::string> digs(lines.begin() + 1, lines.end()), expected_digs;
    for (int k = 0; k < nodes; ++k)
        if (results[static_cast<std::size_t>(k)].dug) expected_digs.push_back(std::to_string(host.record_of(k)));
    std::sort(digs.begin(), digs.end());
    std::sort(expected_digs.begin(), expected_digs.end());
    EXPECT_EQ(digs, expected_digs);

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
}

}  // namespace
