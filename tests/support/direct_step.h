// Support for tests that call one command of the area directly, without a
// whole visit: a host on disk, the run state set up as start-up leaves it
// (data directory, news path, message texts, item tables, the caller's record
// loaded, the caller's connection open), and the node directory as the
// current directory for the length of the test.
#pragma once

#include <string>
#include <vector>

#include "tests/support/visit.h"

struct direct_step {
    test_host host;
    std::string previous_directory;

    // `caller_record` is the game name whose record becomes the caller's.
    explicit direct_step(const host_options& options = {}, const std::string& caller_record = "Samwise");
    ~direct_step();
    direct_step(const direct_step&) = delete;
    direct_step& operator=(const direct_step&) = delete;
};

// A run-time error raised at this point of the program, handed to the armed
// trap as the main loop hands it; the trap's report is then on the local
// screen and in the sysop's log. Comes back when the visit is over.
void raise_run_time_error(const std::string& what = "a run-time error of the test");

// The caller's output, colour sequences removed, cut into lines at CR LF.
std::vector<std::string> caller_lines();
