// The platform layer: the only code that makes system calls.
//
// Two implementations share this interface and are chosen at link time:
//   platform/posix_*.cpp  - the real machine (clock, poll(), signals, ncurses
//                           console, caller connection on stdio / socket / tty)
//   platform/script_*.cpp - the scripted platform of the in-process tests
//                           (fake clock, scripted caller and keyboard)
// Files (common_files.cpp), the text readers (common_text.cpp) and the 80x25
// screen buffer (common_screen.cpp) are the same code in both.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// A file that cannot be opened, read or written, or a text that ends before an
// item is read: the run-time error that the error trapping turns into its
// report. `what` is for the sysop's log only.
struct run_time_error {
    std::string what;
    std::string reason;   // the system's reason in plain English ("Read-only file system"), or ""
    run_time_error(std::string what_text = "", std::string reason_text = "")
        : what(std::move(what_text)), reason(std::move(reason_text)) {}
};

// ---------------------------------------------------------------------------
// Files (common_files.cpp). Names are used as given; when a name does not
// exist with that exact spelling its last component is matched against the
// directory without regard to ASCII case. Every failure throws run_time_error.
//
// Every open follows one rule. A name is walked component by component, never
// handed to the system whole; a symbolic link on the way (in the directory
// part or as the file itself) is followed only when it belongs to root, to
// the user running the program, or to the owner of the file or directory it
// leads to. Any other link, and anything that is not a regular file (FIFO,
// device, socket, directory), fails the open without waiting and without a
// byte read or written. What is checked is the descriptor then used.

std::string file_resolve(const std::string& name);          // existing case variant, or name itself
bool file_exists(const std::string& name);                  // a regular file the rule reaches
std::string file_read_all(const std::string& name);         // whole file, bytes as stored
std::string file_read_text(const std::string& name);        // whole file, cut at the first Ctrl-Z
void file_create_if_missing(const std::string& name);       // the shared record open of a missing file
void file_write_at(const std::string& name, long long offset, const std::string& bytes); // one pwrite; file must exist
void file_append(const std::string& name, const std::string& bytes); // one write in append mode; creates
// Temporary file beside the old one, renamed over it. The old file's owner,
// group and mode are kept (or the write fails and the old file stays); a
// symbolic link stays and its target is replaced, beside the target. A new
// file gets 0666 less the umask; a link to a missing file makes it only
// when the link is root's or this user's.
void file_replace(const std::string& name, const std::string& bytes);
void file_remove(const std::string& name);                  // the entry itself, a link not followed
void file_rename(const std::string& from, const std::string& to);  // atomic replace of `to`
// A new file holding `bytes`; an earlier file of that name is removed first,
// and a symbolic link of that name is never written through.
void file_write_new(const std::string& name, const std::string& bytes);
bool file_is_directory(const std::string& name);            // exactly as given, links followed
// The same; when it is not one, `reason` is the system's reason in plain
// English where the system gave one other than "no such file" (a directory
// on the way that may not be entered), else "".
bool file_is_directory(const std::string& name, std::string& reason);
bool file_is_executable(const std::string& name);           // a regular file with an execute bit, links followed
// Makes the directory `name` (mode 0777 less the umask) unless it is there.
void file_make_directory(const std::string& name);
std::size_t file_path_limit();                              // longest path name the system takes

// A file opened once for a rewrite beside it: the directory it was found in
// (links followed by the rule) and its entry there stay open with it, so no
// later step looks the name up again.
struct file_held {
    int fd = -1;          // the file itself
    int dir = -1;         // the directory holding it
    std::string entry;    // its name in that directory
    std::string shown;    // the name as given, for reports
    std::string why;      // when file_hold failed: the system's reason in plain English, or ""
};
enum class hold_outcome { held, link_refused, not_regular, failed };
// Opens `name` for reading by the rule, creating it empty when it is missing:
// then with its directory's owner and group, 0666 less the umask but at least
// owner read-write, and group read where the directory is group-readable.
// link_refused: a link the rule does not follow, or a loop of links.
hold_outcome file_hold(const std::string& name, file_held& held);
std::string file_held_text(const file_held& held);          // whole, cut at the first Ctrl-Z
// A new file `name` (or its existing case variant) in the directory of
// `beside`, holding `bytes`: an earlier entry of that name is removed, and
// the new one is made O_EXCL|O_NOFOLLOW, mode 0600 until it is given one.
file_held file_write_beside(const file_held& beside, const std::string& name, const std::string& bytes);
// `file` takes the owner, group and mode of `model`, both through their descriptors.
void file_held_give_attributes(const file_held& file, const file_held& model);
void file_held_rename_over(const file_held& from, const file_held& to);
void file_held_remove(const file_held& held);
void file_held_release(file_held& held);                     // closes both descriptors

// A file held open for the whole run (the message texts).
int file_open_shared(const std::string& name);              // throws when missing
std::string file_read_at(int handle, long long offset, std::size_t length); // fewer bytes at the end of file
void file_close(int handle);

// ---------------------------------------------------------------------------
// Text readers (common_text.cpp), over a file read with file_read_text.
// Lines end with CR LF or a bare LF. Reading past the end throws
// run_time_error, like a read of a DOS text file past its end.
struct text_reader {
    std::string data;
    std::size_t pos = 0;
};
text_reader text_open(const std::string& name);             // file_read_text; throws when missing
text_reader text_from(std::string data);                    // over bytes already in memory
bool text_eof(const text_reader& r);
std::string text_read_line(text_reader& r);                 // one whole line, commas are ordinary
// One item: leading blanks skipped; a comma or a line end closes it; an item
// that begins with a double quote runs to the next double quote (the rest up to
// the separator is dropped). Trailing blanks of an unquoted item are removed.
std::string text_read_item(text_reader& r);
std::vector<std::string> text_split_lines(const std::string& data);

// ---------------------------------------------------------------------------
// Clock.
double clock_time_of_day();     // local time, seconds since midnight, with fractions
std::string clock_date();       // local date, "MM-DD-YYYY"
double clock_monotonic();       // seconds from an arbitrary start; for deadlines

// ---------------------------------------------------------------------------
// Events. Every wait of the program ends up here: it blocks in poll() until
// caller input or a local key is waiting, a signal arrived, or `seconds` have
// passed (0 just looks). Nothing busy-waits.
void platform_wait(double seconds);
bool platform_end_requested();  // SIGTERM or SIGINT arrived: end the visit at the next safe point
// "SIGTERM" or "SIGINT" once one arrived, else "SIGHUP" once that arrived, else "".
std::string platform_signal_name();

// Start and end of the process: signals, the local console, the reports.
void platform_init();
void platform_shutdown();       // gives the console back, repeats the reports on stderr

// A report meant for the sysop (error report, port-driver message). It is
// shown on the local screen by the caller of this function and repeated as a
// plain line on standard error at the end. The caller connection adds its
// own line for the log only: the character set it chose for the caller.
void platform_report(const std::string& line);
// The usage message: plain text on standard output.
void platform_print_plain(const std::string& text);
// A setting from the environment, read through its row of platform/settings.h:
// the accepted word or the value given, else the row's fallback ("" for a
// setting whose reader chooses the default). A name without a row is a
// fault of the code: std::logic_error.
std::string platform_setting(const std::string& name);
// Plain text on standard error, for a tool that refuses to start.
void platform_print_error(const std::string& text);
// "" when the local console is a terminal that can show a menu (it places
// the cursor); else why not, as a phrase ("standard input is not a terminal").
std::string console_menu_refusal();

// ---------------------------------------------------------------------------
// Local console: the keyboard and the display of the screen buffer.
// A key: "" none, one byte, or byte 0 followed by the PC scan code.
std::string keyboard_read();
void display_refresh();         // shows the screen buffer when it changed
// Who can still type. keyboard_note_typists() starts a count of the sysops
// taking part: the one whose key was read last (the local keyboard or a
// viewer) and every viewer whose key is read after it. keyboard_typists_gone()
// is true once no local keyboard is attached and every viewer counted has
// left (detached, killed, its terminal closed); false before any count.
void keyboard_note_typists();
bool keyboard_typists_gone();

// The sysop's viewers (quillane-console): the node serves its local screen
// and takes local keys on a socket in the current directory, the node's,
// named for node number `node`. A viewer adds nothing to the wait of a node
// that has none, never holds the node up, and changes nothing the caller
// receives.
void console_serve(int node);
// What a viewer's --list shows of this node; sent to the viewers with the
// screen at the next display_refresh when it changed.
struct node_summary {
    int node = 0;
    std::string player;         // codes stripped
    std::string caller;
    std::string time_left;      // the clock text
    std::string location;       // the location's title
    int minutes_in_area = -1;   // whole minutes since the visit started; -1 not known
};
void console_describe(const node_summary& summary);

// ---------------------------------------------------------------------------
// Confinement (posix_confine.cpp). Once a program has opened what only its
// start needs, it gives up for good every right on the file system it does
// not name here: no program can be run, no TCP or UDP socket bound or
// connected, no signal sent and no abstract socket reached outside itself.
// It is best effort: the rights the kernel's Landlock knows, nothing on a
// kernel without it. QUILLANE_CONFINE=off leaves the program as it is.
enum confine_right : unsigned {
    confine_read = 1,      // read files; list a directory
    confine_write = 2,     // write and truncate files; in a directory also make
                           // and remove files and sockets
    confine_connect = 4,   // connect to the Unix sockets of a directory
};
enum class confine_kind {
    tree,                  // a directory and everything beneath it
    file,                  // a file the program goes on using: allowed where
                           // the rule of links finds it, so a link that rule
                           // follows keeps working; missing, nothing is added
    rewritten_file,        // such a file that is replaced by a rename: the
                           // directory it is found in too
};
struct confine_path {
    std::string path;
    unsigned rights = confine_read;
    confine_kind kind = confine_kind::tree;
};
// Sets PR_SET_NO_NEW_PRIVS, then confines the process to `allowed`. Returns
// the one line that says what it got ("Confined to <what> (Landlock ABI n)",
// or why not); the add-on's platform also reports it (platform_report).
std::string platform_confine(const std::vector<confine_path>& allowed, const std::string& what);

// ---------------------------------------------------------------------------
// Caller connection (the port layer of the modem configuration).
struct port_config {
    int port = 0;               // item 2: 0 local only, 1-4 COM1-COM4, or a base address
    int irq = 0;                // item 3
    int data_bits = 8, parity = 0, stop_bits = 1;
    long long speed = 0;
    int flow = 0;               // item 8: 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both
    int driver_mode = 1;        // item 9: 1 inherited connection, other: serial device
};
// false: the driver did not take the port (driver mode 1, stdin/stdout not
// usable). A serial device that cannot be opened throws run_time_error.
bool port_open(const port_config& config);
void port_close();
bool port_in_use();
void port_discard_input();
bool port_input_waiting();
int port_read_char();           // only after port_input_waiting() said yes
// port_carrier_lost asks the line (on a serial device, one ioctl); port_send
// goes by what the last look found, so the program checks before each text.
void port_send(const std::string& bytes);
bool port_carrier_lost();
void port_set_watch(int level); // 0, 1 or 2
