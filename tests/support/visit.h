// Scenario-test support: a host directory in a fresh temporary folder and a
// whole visit run on the scripted platform.
#pragma once

#include <string>
#include "demo/host_writer.h"
#include "tests/support/shown.h"
#include "tests/support/temp_dir.h"
#include "tests/support/typing.h"

// Goes with its directory when the test ends.
struct test_host {
    temp_dir dir;
    std::string root;   // node directory (the current directory of a visit)
    std::string data;   // data directory, with its final "/"
    std::string news;   // news file path
    host_options options;
};

// A fresh host under a new temporary folder; also resets the script
// (script_reset) so the test can queue its caller's keys next.
test_host make_test_host(const host_options& options = {});
// Runs quillane_program in the host's node directory; returns its exit status.
int run_visit(const test_host& host, const std::string& command_line = "N0");

std::string file_of(const test_host& host, const std::string& name);  // data file bytes
std::string player_record_of(const test_host& host, int record);      // 240 bytes of record n
// The caller's output with ESC sequences removed (readable text).
std::string caller_text();

// host_options for a remote caller on an inherited connection.
host_options remote_caller();
// A fresh program state and script (at `time_of_day`) with the remote
// caller's connection open, for tests that print without a host on disk.
bool open_remote_caller(double time_of_day = 12 * 3600.0);

// Whether the sysop got `line`: as a whole row of the local screen and as a
// line of the sysop's log (an error's report goes to both, and only there).
bool sysop_got(const std::string& line);

// The mark at a flag position of record n on file (flag p is column 36 + p).
char flag_on_file(const test_host& host, int record, int position);
