// The record of installed hosts that quillane-setup keeps: every program a
// test process starts keeps it in a directory of that process's own (set in
// the environment before any test runs, removed at its end), never in the
// machine's /var/lib/quillane.
#pragma once

#include <cstdlib>

#include "tests/support/temp_dir.h"

struct private_state_directory {
    temp_dir dir{"quillane-state"};
    private_state_directory() {
        if (!dir.path.empty()) ::setenv("QUILLANE_STATE_DIR", dir.path.c_str(), 1);
        else ::setenv("QUILLANE_STATE_DIR", "/nonexistent/quillane-test-state/", 1);
    }
};
inline private_state_directory private_state;
