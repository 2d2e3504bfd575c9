// Whether the local console can show a menu, and plain text on standard
// error: for the sysop's tools that need a terminal that places the cursor.
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
}

}  // namespace

std::string console_menu_refusal() {
    if (!::isatty(STDIN_FILENO)) return "standard input is not a terminal";
    if (!::isatty(STDOUT_FILENO)) return "standard output is not a terminal";
    // The console's own default when TERM is not set.
    const char* type = std::getenv("TERM");
    const std::string name = type && *type ? type : "ansi";
    int error = 0;
    if (::setupterm(name.c_str(), STDOUT_FILENO, &error) != OK)
        return "the terminal type TERM=" + name + " is not known here";
    const char* cup = ::tigetstr(const_cast<char*>("cup"));
    const bool places_cursor = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    ::del_curterm(cur_term);
    if (!places_cursor) return "the terminal TERM=" + name + " cannot place the cursor";
    return "";
}

void platform_print_error(const std::string& text) { write_all(STDERR_FILENO, text); }
