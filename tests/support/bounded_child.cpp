/*
 * Forks a child for the body and polls it every 5 ms, counting sleeps rather than clock time.
 */
#include "tests/support/bounded_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

int run_bounded(const std::function<int()>& body, double seconds) {
    pid_t pid = ::fork();
    if (pid < 0) return -2;
    // _exit skips the atexit handlers and stdio buffers copied from the parent.
    if (pid == 0) ::_exit(body() & 0xff);
    for (double waited = 0; waited < seconds; waited += 0.005) {
        int status = 0;
        // A child ended by a signal gives 128.
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        ::usleep(5000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

