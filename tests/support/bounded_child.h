// Runs a piece of a test in a child process with a deadline, for tests of
// opens that must not wait: a regression that waits on a FIFO or reads a
// device for ever is killed and fails the test instead of holding it.
#pragma once

#include <functional>

// The exit status `body` gave (0 to 255), or -1 when the child had not ended
// after `seconds` and was killed. Call it only while the test has no other
// threads.
int run_bounded(const std::function<int()>& body, double seconds = 10.0);
