// Support for the tests of the sysop's viewer: quillane-console run in panes
// of a private tmux server (its socket in the test's own directory, the
// server killed at the end), the panes read back as text and as coloured
// cells, and the node's local screen worked out from what its caller got.
#pragma once

#include <sys/types.h>

#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/temp_dir.h"

namespace e2e {

// Node 0's console socket, the node of every test host.
constexpr const char* socket_name = ".quillane-console.0";


struct program_result {
    int status = -1;   // exit status, or -1 when it did not end normally
    std::string out, err;
};

// Runs a program to its end with standard output and error captured,
// in `cwd` when one is given, as `user` when one is given.
program_result run_program(const std::vector<std::string>& argv, const std::string& cwd = "",
                           const std::optional<other_user>& user = std::nullopt,
                           double seconds = marker_deadline);

// quillane-console on a pseudo-terminal of `columns` x `rows` (TERM `term`,
// a UTF-8 locale): everything it wrote to its terminal, byte for byte.
// Once it has written something and then kept quiet for half a second (it
// shows the node's screen), `keys` are typed; the viewer is then read to its
// end.
struct terminal_run {
    int status = -1;
    std::string bytes;
};
terminal_run run_on_terminal(const std::vector<std::string>& args, const std::string& keys,
                             int columns = 80, int rows = 26, double seconds = marker_deadline,
                             const char* term = "xterm");

// Where `bytes` hold something no glyph is: a BEL, a C1 code (as a byte or
// in UTF-8), or an ESC that starts a string or a query (OSC, DCS, APC, PM,
// SOS, a cursor-position, status or device-attributes query). "" when
// there is none.
std::string terminal_hazard(const std::string& bytes);

// A listener under a node socket's name in `dir`, in a child process of
// the test's own user, that speaks like a node: it sends `bytes` to every
// viewer that connects and reads what the viewer sends until it closes. It
// ends after `idle` seconds without a connection, or when stopped.
struct fake_node {
    pid_t pid = -1;

    bool start(const std::string& dir, const std::string& name, const std::string& bytes, double idle = 5.0);
    // The same listener, each connection handed to `serve` (in the child).
    bool start_serving(const std::string& dir, const std::string& name, double idle,
                       const std::function<void(int connection)>& serve);
    ~fake_node();
};

// A user made for one test by useradd, its name unique to the test process,
// removed when it goes (userdel -r). `user` is empty when it could not be
// made (not root, or no useradd).
struct made_user {
    std::string name;
    std::optional<other_user> user;

    explicit made_user(const std::string& tag);
    ~made_user();
};

// One coloured cell of a pane.
struct pane_cell {
    char32_t ch = ' ';
    int fg = 7, bg = 0;
};

// A terminal colour (ANSI order: red before blue) as the PC colour number
// it shows (blue before red); colours above 15 stay as they are.
int pc_colour(int terminal);

// A private tmux server whose panes each run one viewer. The server and its
// socket live in `dir`; the destructor kills the server.
struct tmux_viewers {
    std::string dir;
    std::string socket;
    bool started = false;

    explicit tmux_viewers(const std::string& directory);
    ~tmux_viewers();

    program_result tmux(std::vector<std::string> args) const;

    // A pane's width for a viewer of `node_dir`: the node's 80 columns, and
    // room for the directory besides, so that no line the viewer writes
    // about it (its own line below the screen, what it says when it ends)
    // wraps in a long temporary folder.
    static int columns_for(const std::string& node_dir) { return 80 + static_cast<int>(node_dir.size()); }

    // A pane of 26 rows (the node's 25 rows and the viewer's own line), as
    // wide as columns_for, running `quillane-console node_dir` (and `more`
    // arguments) as session `name`. A shell waits for the viewer and then
    // prints its exit status, keeping the pane open so that everything the
    // viewer wrote is read.
    bool attach(const std::string& name, const std::string& node_dir, const std::vector<std::string>& more = {});
    // The same in a pane of `columns` x `lines`.
    bool attach_sized(const std::string& name, const std::string& node_dir, int columns, int lines,
                      const std::vector<std::string>& more = {});

    // The pane's rows as text (UTF-8, trailing blanks dropped by tmux).
    std::vector<std::string> rows(const std::string& name) const;

    // Everything the pane showed, its history included: the line a viewer
    // prints when it ends lands below what it drew.
    std::string history(const std::string& name) const;

    std::string text(const std::string& name) const;

    // Waits until the pane shows `what` somewhere.
    bool wait_for(const std::string& name, const std::string& what, double seconds = marker_deadline) const;

    // The pane's terminal takes a new size, as when the sysop drags the window.
    bool resize(const std::string& name, int columns, int lines) const;

    void keys(const std::string& name, const std::vector<std::string>& keys) const;

    int pane_value(const std::string& name, const std::string& format) const;

    // The viewer's process: the pane's shell's child.
    int pid(const std::string& name) const;

    // The viewer's exit status once it ended, -1 while it runs, -2 for a
    // viewer ended by a signal.
    int exit_status(const std::string& name) const;
    bool ended(const std::string& name) const { return exit_status(name) != -1; }

    bool wait_ended(const std::string& name, double seconds = marker_deadline) const;

    // The pane as coloured cells, from its capture with escape sequences.
    std::vector<std::vector<pane_cell>> cells(const std::string& name) const;
};

std::string utf8_of(char32_t c);

std::string trim_right(std::string s);

// Rows 1-24 of the node's local screen as the viewer draws them: the
// caller's bytes through the same screen interpreter the node uses.
std::vector<std::string> local_text_rows(const std::string& caller_bytes);

// The caller's bytes with the one random choice of a visit (the nurse's
// name) taken out, so that two visits can be compared.
std::string without_nurse(std::string bytes);

bool is_socket_0600(const std::string& path);

bool exists(const std::string& path);

}  // namespace e2e
