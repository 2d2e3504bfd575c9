// Sysop viewers that come and go during a stress run: one thread after the
// other starts quillane-console on a pseudo-terminal of its own for a
// random node, waits until it shows the node's screen, and then detaches it
// with Ctrl-] or kills it. The nodes must not notice; each viewer must end
// as a viewer should (detached, or told that its node ended).
#pragma once

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

struct viewer_churn {
    std::vector<std::string> dirs;
    std::atomic<bool> stopping{false};
    std::thread worker;
    std::mutex lock;                    // guards the counts and failures below
    int attached = 0, detached = 0, killed = 0, saw_end = 0, missed = 0;
    std::vector<std::string> failures;
    std::atomic<int> screens_shown{0};  // viewers that showed their node's screen so far

    // The first viewers go to the first directory, the others anywhere.
    explicit viewer_churn(std::vector<std::string> node_dirs);
    ~viewer_churn() { finish(); }

    void finish();

    // Attaches viewers to `dir` from the calling thread until one has shown
    // its screen or `seconds` have passed: a run with quick visits then still
    // has a viewer on a node in the middle of its visit.
    void show_one(const std::string& dir, double seconds);

private:
    static double seconds_now();

    void fail(const std::string& what);

    // Reads what the viewer drew for up to `ms`; false once its side closed.
    static bool drain(int master, std::string& seen, int ms);

    void run();

    void one_viewer(std::mt19937& random, const std::string& dir);
};
