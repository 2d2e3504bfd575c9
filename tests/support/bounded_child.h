// Runs a piece of a test in a child process with a deadline, for tests of
// opens that must not wait: a regression that waits on a FIFO or reads a
// device for ever is killed and fails the test instead of holding it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// The exit status `body` gave (0 to 255), or -1 when the child had not ended
// after `seconds` and was killed. Call it only while the test has no other
// threads.
inline int run_bounded(const std::function<int()>& body, double seconds = 10.0) {
    pid_t pid = ::fork();
    if (pid < 0) return -2;
    if (pid == 0) ::_exit(body() & 0xff);
    for (double waited = 0; waited < seconds; waited += 0.005) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        ::usleep(5000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}
