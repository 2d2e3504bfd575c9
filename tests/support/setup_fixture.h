// A fresh host directory per test (a temp_dir: its path ends with "/", as a
// sysop types it), what the screen shows, and what the sysop types.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/host_writer.h"
#include "tests/support/shown.h"
#include "tests/support/temp_dir.h"
#include "tests/support/typing.h"
#include "platform/screen.h"
#include "platform/script.h"

// Should the program under test wait for more keys than a test gave it, the
// end of the process arrives instead of the test hanging.
inline void end_guard() { script_terminate(3600.0); }
