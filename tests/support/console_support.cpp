/*
 * Runs programs and viewers for tests and turns what they show into values a test can compare.
 * run_program forks, captures and reaps one process; tmux_viewers sends its commands through it,
 * and its pane readers parse the captured text. fake_node plays the node's end of a console socket
 * from a forked child. run_program, run_on_terminal and the wait methods poll against a deadline
 * taken from now_seconds.
 */
#include "tests/support/console_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "addon/terminal/screen_emulator.h"
#include "platform/charset.h"
#include "platform/console_link.h"
#include "platform/screen.h"
#include "tests/support/e2e_support.h"
#include "tests/support/temp_dir.h"

namespace e2e {

// Both pipes are polled together, since a child that fills one while the parent reads only the
// other would block. The status stays -1 when a pipe or the fork fails, or when a signal ends the
// child, the SIGKILL at the deadline included.
program_result run_program(const std::vector<std::string>& argv, const std::string& cwd,
                           const std::optional<other_user>& user,
                           double seconds) {
    program_result r;
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return r;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        // Closes the inherited pipe ends, which the program would otherwise hold and pass on to
        // whatever it starts.
        for (int fd = 3; fd < 256; ++fd) ::close(fd);
        // The directory is entered before the user changes, so the test's own rights decide
        // whether it can be reached. Status 126 means a failed chdir, 125 a failed become and 127
        // a failed exec.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        if (user && !become(*user)) ::_exit(125);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    double deadline = now_seconds() + seconds;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        double left = deadline - now_seconds();
        if (left <= 0) break;
        // poll ignores a negative descriptor, so a stream at its end does not wake the loop again
        // and again.
        pollfd p[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
        // Adding 1 rounds up: with 0.4 ms left the timeout is 1 and not 0, which would make the
        // loop spin.
        if (::poll(p, 2, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            // A hang-up sets revents even without POLLIN; the read then returns 0 and marks the
            // stream as closed.
            if (!p[i].revents) continue;
            ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
            if (n > 0) (i == 0 ? r.out : r.err).append(buffer, static_cast<std::size_t>(n));
            else (i == 0 ? out_open : err_open) = false;
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    if (pid > 0) {
        int status = 0;
        // A stream still open here means that the deadline ended the loop; without the kill,
        // waitpid would block for as long as the child runs.
        if (out_open || err_open) ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    }
    return r;
}

// forkpty gives the child the slave side as its controlling terminal and standard streams, with
// the size already set when the viewer starts. The parent reads the master until that side closes
// or the deadline passes, and then reaps the child.
terminal_run run_on_terminal(const std::vector<std::string>& args, const std::string& keys,
                             int columns, int rows, double seconds,
                             const char* term) {
    terminal_run r;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return r;
    if (pid == 0) {
        ::setenv("TERM", term, 1);
        ::setenv("LANG", "C.UTF-8", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<std::string> argv = {QUILLANE_CONSOLE_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> c_args;
        for (const std::string& a : argv) c_args.push_back(const_cast<char*>(a.c_str()));
        c_args.push_back(nullptr);
        ::execv(c_args[0], c_args.data());
        ::_exit(127);
    }
    double deadline = now_seconds() + seconds;
    double last_output = 0;
    bool typed = false;
    for (;;) {
        double now = now_seconds();
        if (now > deadline) break;
        // last_output is 0 until the first bytes come, so nothing is typed at a silent viewer.
        // With output at 10.0 the keys go out on the first pass after 10.5; new output before then
        // starts the half second again.
        if (!typed && last_output > 0 && now - last_output > 0.5) {
            if (!keys.empty() && ::write(master, keys.data(), keys.size()) < 0) break;
            typed = true;
        }
        pollfd p{master, POLLIN, 0};
        // The 50 ms slice brings the loop back to the quiet check above even when nothing arrives.
        if (::poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;   // EIO: the viewer and its terminal are gone
        r.bytes.append(buffer, static_cast<std::size_t>(n));
        last_output = now_seconds();
    }
    // The terminal closes as the viewer ends, a moment before it is gone.
    int status = 0;
    pid_t ended = 0;
    // Asks without blocking for up to five seconds, so that a viewer about to exit keeps its own
    // status. One that is still there afterwards is killed, and the status stays -1.
    for (double until = now_seconds() + 5; (ended = ::waitpid(pid, &status, WNOHANG)) == 0 && now_seconds() < until;)
        ::poll(nullptr, 0, 10);
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else if (ended == pid && WIFEXITED(status)) {
        r.status = WEXITSTATUS(status);
    }
    ::close(master);
    return r;
}

// Scans from left to right and names the first hazard with its offset. Bytes 0x80 to 0x9F count as
// C1 only outside a multi-byte character, which is why lead bytes take their continuation bytes
// with them.
std::string terminal_hazard(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::string at = " at byte " + std::to_string(i);
        if (c == 0x07) return "BEL" + at;
        if (c >= 0x80 && c <= 0x9F) return "C1 byte" + at;
        // C2 80 to C2 9F encode U+0080 to U+009F; this test must come before the skip below, which
        // would pass over the pair.
        if (c == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(bytes[i + 1]) >= 0x80)
            return "C1 code in UTF-8" + at;
        // For E2 94 80, a box-drawing line, E2 skips 94 and 80, each of which would be reported as
        // a C1 byte if met alone.
        if (c >= 0xC0) {   // skip the continuation bytes of one UTF-8 character
            while (i + 1 < bytes.size() && (static_cast<unsigned char>(bytes[i + 1]) & 0xC0) == 0x80) ++i;
            continue;
        }
        if (c != 0x1b || i + 1 >= bytes.size()) continue;
        char next = bytes[i + 1];
        if (next == ']' || next == 'P' || next == '_' || next == '^' || next == 'X') return "ESC string" + at;
        if (next == '[') {
            // A CSI sequence ends at its first byte from 0x40 to 0x7E. In ESC [ 6 n the parameters
            // are "6" and the final byte is n, so it is reported as a query; a sequence cut short
            // gets final 0 and is not.
            std::size_t end = i + 2;
            while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
            std::string params = bytes.substr(i + 2, end - i - 2);
            char final = end < bytes.size() ? bytes[end] : 0;
            if (final == 'n' || final == 'c')
                return "terminal query ESC [" + params + final + at;
        }
    }
    return "";
}

bool fake_node::start(const std::string& dir, const std::string& name, const std::string& bytes, double idle) {
    // Capturing bytes by reference works because the lambda runs only in the forked child, whose
    // copy of this stack frame stays in place until it exits.
    return start_serving(dir, name, idle, [&bytes](int c) {
        (void)!::write(c, bytes.data(), bytes.size());
        char buffer[256];
        // A viewer that stays silent for two seconds is dropped, which frees the listener for the
        // next one, as connections are served one at a time.
        for (pollfd q{c, POLLIN, 0}; ::poll(&q, 1, 2000) > 0;)
            if (::read(c, buffer, sizeof buffer) <= 0) break;
    });
}

// Returns only after the child has reported through the pipe that it is listening, so a viewer
// started next cannot arrive before the socket does.
bool fake_node::start_serving(const std::string& dir, const std::string& name, double idle,
                              const std::function<void(int connection)>& serve) {
    int ready[2];
    if (::pipe(ready) != 0) return false;
    pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(ready[0]);
        ::signal(SIGPIPE, SIG_IGN);
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::snprintf(at.sun_path, sizeof at.sun_path, "%s", name.c_str());
        // chdir comes before bind because the name is relative, which keeps it within sun_path
        // however long dir is.
        if (s < 0 || ::chdir(dir.c_str()) != 0 || ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(s, 8) != 0)
            ::_exit(126);
        (void)!::write(ready[1], "r", 1);
        for (;;) {
            pollfd p{s, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(idle * 1000)) <= 0) break;
            int c = ::accept(s, nullptr, nullptr);
            if (c < 0) break;
            serve(c);
            ::close(c);
        }
        ::unlink(name.c_str());
        ::_exit(0);
    }
    ::close(ready[1]);
    char got = 0;
    // If the child exits before it listens, its write end closes and read returns 0, so the start
    // fails at once. This needs the parent's own write end closed first, or the read would never
    // end.
    bool ok = ::read(ready[0], &got, 1) == 1;
    ::close(ready[0]);
    return ok;
}

// A killed child does not reach its unlink, so the socket's name can remain in the directory. The
// wait keeps it from staying behind as a zombie.
fake_node::~fake_node() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// The process id keeps the names of parallel test processes apart: tag "a" in process 4321 gives
// qva4321. Without root nothing is run and user stays empty.
made_user::made_user(const std::string& tag) {
    name = "qv" + tag + std::to_string(::getpid());
    if (::geteuid() != 0) return;
    program_result r = run_program({"/usr/sbin/useradd", "-M", "-s", "/usr/sbin/nologin", name});
    if (r.status == 0) user = user_named(name.c_str());
}

made_user::~made_user() {
    if (user) run_program({"/usr/sbin/userdel", "-r", name});
}

// Swaps the red bit, 1, with the blue bit, 4, and keeps green, 2, and bright, 8. Terminal colour
// 9, bright red, gives hue[1] = 4 plus 8, so 12; colour 6, cyan, gives 3.
int pc_colour(int terminal) {
    static const int hue[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (terminal < 0 || terminal > 15) return terminal;
    return hue[terminal & 7] + (terminal & 8);
}

// The directory must end in a slash, since file names are appended to it directly. The status line
// is turned off because it would take a row from the viewer.
tmux_viewers::tmux_viewers(const std::string& directory) : dir(directory), socket(directory + "tmux.sock") {
    write_bytes(dir + "tmux.conf", "set -g default-terminal tmux-256color\nset -g status off\n");
}

tmux_viewers::~tmux_viewers() {
    if (started) tmux({"kill-server"});
}

program_result tmux_viewers::tmux(std::vector<std::string> args) const {
    // The locale and -u make tmux treat its text as UTF-8, so line-drawing characters survive the
    // capture. -S and -f name the private socket and configuration, which keeps a user's own
    // server and settings out of the test.
    std::vector<std::string> argv = {"/usr/bin/env", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "tmux", "-u",
                                     "-S", socket, "-f", dir + "tmux.conf"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, dir);
}

bool tmux_viewers::attach(const std::string& name, const std::string& node_dir, const std::vector<std::string>& more) {
    return attach_sized(name, node_dir, columns_for(node_dir), 26, more);
}

bool tmux_viewers::attach_sized(const std::string& name, const std::string& node_dir, int columns, int lines,
                                const std::vector<std::string>& more) {
    // sh -c takes the first argument after its script as $0 and the rest as $@, so a path with
    // spaces needs no quoting here. After printing the exit line the shell becomes a sleep, which
    // holds the pane open for an hour.
    std::vector<std::string> args = {"new-session", "-d", "-s", name, "-x", std::to_string(columns), "-y",
                                     std::to_string(lines), "--", "/bin/sh",
                                     "-c", "\"$0\" \"$@\"; echo \"[viewer exit $?]\"; exec sleep 3600",
                                     QUILLANE_CONSOLE_BIN, node_dir};
    args.insert(args.end(), more.begin(), more.end());
    program_result r = tmux(args);
    if (r.status == 0) started = true;
    return r.status == 0;
}

// A blank line gives an empty string, and a last line without a line feed still counts. Empty
// output, as from a failed capture, gives no rows.
std::vector<std::string> tmux_viewers::rows(const std::string& name) const {
    program_result r = tmux({"capture-pane", "-p", "-t", name});
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < r.out.size()) {
        std::size_t end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        out.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string tmux_viewers::history(const std::string& name) const {
    return tmux({"capture-pane", "-p", "-S", "-", "-t", name}).out;
}

std::string tmux_viewers::text(const std::string& name) const {
    std::string all;
    for (const std::string& row : rows(name)) all += row + "\n";
    return all;
}

// Each pass takes a fresh capture, so text that comes and goes between two passes is not noticed.
bool tmux_viewers::wait_for(const std::string& name, const std::string& what, double seconds) const {
    double deadline = now_seconds() + seconds;
    while (now_seconds() < deadline) {
        if (text(name).find(what) != std::string::npos) return true;
        ::poll(nullptr, 0, 50);
    }
    return false;
}

bool tmux_viewers::resize(const std::string& name, int columns, int lines) const {
    return tmux({"resize-window", "-t", name, "-x", std::to_string(columns), "-y", std::to_string(lines)})
               .status == 0;
}

void tmux_viewers::keys(const std::string& name, const std::vector<std::string>& keys) const {
    std::vector<std::string> args = {"send-keys", "-t", name};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
}

// stoi stops at the line end, so "12\n" gives 12; empty or non-numeric output makes it throw,
// which becomes -1.
int tmux_viewers::pane_value(const std::string& name, const std::string& format) const {
    program_result r = tmux({"display-message", "-p", "-t", name, format});
    try {
        return std::stoi(r.out);
    } catch (...) {
        return -1;
    }
}

// pane_pid is the shell, and the kernel lists that shell's children in this file; stoi takes the
// first. Once the viewer has ended the list is empty and the result is -1.
int tmux_viewers::pid(const std::string& name) const {
    int shell = pane_value(name, "#{pane_pid}");
    if (shell <= 0) return -1;
    std::string path = "/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children";
    try {
        return std::stoi(read_bytes(path));
    } catch (...) {
        return -1;
    }
}

int tmux_viewers::exit_status(const std::string& name) const {
    std::string all = history(name);
    std::size_t at = all.find("[viewer exit ");
    if (at == std::string::npos) return -1;
    // 13 is the length of "[viewer exit ", so atoi starts at the number and stops at the bracket.
    int status = std::atoi(all.c_str() + at + 13);
    // The shell reports death by signal n as 128 + n: SIGTERM, 15, is printed as 143 and comes
    // back as -2.
    return status > 128 ? -2 : status;
}

bool tmux_viewers::wait_ended(const std::string& name, double seconds) const {
    double deadline = now_seconds() + seconds;
    while (now_seconds() < deadline) {
        if (ended(name)) return true;
        ::poll(nullptr, 0, 50);
    }
    return false;
}

// Walks the capture once with a running colour state: colour sequences change fg, bg and bold, and
// each character becomes a cell with the state at that point. A line feed starts a new row without
// resetting the state, so a capture that ends in one leaves an empty last row.
std::vector<std::vector<pane_cell>> tmux_viewers::cells(const std::string& name) const {
    program_result r = tmux({"capture-pane", "-p", "-e", "-t", name});
    std::vector<std::vector<pane_cell>> out(1);
    int fg = 7, bg = 0;
    bool bold = false;
    const std::string& s = r.out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            out.emplace_back();
            ++i;
            continue;
        }
        if (c == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
            std::size_t end = s.find_first_of("ABCDEFGHJKSTfmsu", i + 2);
            if (end == std::string::npos) break;
            if (s[end] == 'm') {
                std::vector<int> p;
                std::string params = s.substr(i + 2, end - i - 2);
                std::size_t at = 0;
                // An empty parameter counts as 0, so ESC [ m resets just as ESC [ 0 m does, and
                // "1;;31" gives 1, 0, 31. After the last piece, at is set beyond the end, which
                // stops the loop.
                do {
                    std::size_t semi = params.find(';', at);
                    std::string one = params.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
                    p.push_back(one.empty() ? 0 : std::atoi(one.c_str()));
                    at = semi == std::string::npos ? params.size() + 1 : semi + 1;
                } while (at <= params.size());
                for (std::size_t k = 0; k < p.size(); ++k) {
                    int v = p[k];
                    if (v == 0) { fg = 7; bg = 0; bold = false; }
                    else if (v == 1) bold = true;
                    else if (v == 22) bold = false;
                    else if (v >= 30 && v <= 37) fg = v - 30;
                    else if (v == 39) fg = 7;
                    else if (v >= 40 && v <= 47) bg = v - 40;
                    else if (v == 49) bg = 0;
                    else if (v >= 90 && v <= 97) fg = v - 90 + 8;
                    else if (v >= 100 && v <= 107) bg = v - 100 + 8;
                    else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
                        (v == 38 ? fg : bg) = p[k + 2];
                        // Steps over the 5 and the colour number; otherwise the 1 in 38;5;1 would
                        // be read as a code of its own and turn on bold.
                        k += 2;
                    }
                }
            }
            i = end + 1;
            continue;
        }
        // One UTF-8 character.
        char32_t code = c;
        // The lead byte gives the count of continuation bytes and the mask for its own bits. For
        // E2 94 80, more is 2 and the mask 0x0F leaves 2; adding six bits from each of the other
        // two bytes gives U+2500.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) code = c & (0x3F >> more);
        for (int k = 0; k < more && i + 1 + k < s.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(s[i + 1 + k]) & 0x3F);
        i += 1 + more;
        pane_cell cell;
        cell.ch = code;
        // Eight-colour terminals show the bright half as bold.
        cell.fg = pc_colour((bold && fg < 8) ? fg + 8 : fg);
        cell.bg = pc_colour(bg);
        out.back().push_back(cell);
    }
    return out;
}

std::string utf8_of(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

std::string trim_right(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The screen and the emulator are shared state, so both are reset before the bytes are played.
// Trailing blanks are cut because tmux drops them too, which lets these rows be compared with
// those of a pane.
std::vector<std::string> local_text_rows(const std::string& caller_bytes) {
    screen_reset();
    emu = emulator_state{};
    local_screen_write(caller_bytes);
    std::vector<std::string> rows;
    for (int r = 1; r <= 24; ++r) {
        std::string row;
        for (int c = 0; c < 80; ++c) row += utf8_of(cp437_to_unicode[screen.cells[r - 1][c].ch]);
        rows.push_back(trim_right(row));
    }
    return rows;
}

std::string without_nurse(std::string bytes) {
    // The two names differ in length, so both become the same word to make the following bytes
    // line up. The search goes on at the replacement, which contains neither name, so the loop
    // ends.
    for (const char* name : {"Brisa", "Fenn"})
        for (std::size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at))
            bytes.replace(at, std::string(name).size(), "NURSE");
    return bytes;
}

bool is_socket_0600(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a socket fails. The mask takes in the
    // set-id and sticky bits, which must be clear as well.
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && (st.st_mode & 07777) == 0600;
}

bool exists(const std::string& path) {
    struct stat st {};
    // A dangling symbolic link counts as existing, because lstat looks at the link itself.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace e2e
