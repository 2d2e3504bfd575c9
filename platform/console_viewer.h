// What quillane-console, the sysop's viewer of running nodes, takes from
// the platform: the node sockets of a directory, asking their nodes at
// once with the listener's user checked, the users --trust names, the
// sysop's terminal with the display the local console draws with, and
// what the viewer confines itself to. The program itself (its arguments,
// --list, attach and the watch loop) is in console/.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "platform/console_link.h"

// One node socket asked for its node's screen. Every probe runs at the same
// time in one poll loop, so one stuck node holds up nobody.
struct probe {
    std::string dir;        // the directory as the sysop named it
    std::string name;       // the socket's name in it
    int node = -1;          // the number in that name
    bool numbered = false;  // false: the first link's name, without one
    enum class state {
        connecting,         // the node's backlog was full: tried again soon
        talking,            // connected, waiting for the hello and a screen
        answered,           // a screen came (`served` says whether we may stay)
        no_node,            // nothing listens there (no socket, or a stale one)
        not_allowed,        // the socket's mode keeps us out
        impostor,           // another user listens there
        refused,            // the node closed the connection without a screen
        other_version,      // its link is of another version, in `version`
        silent,             // connected, but nothing came in time
    } now = state::connecting;
    int fd = -1;
    double retry_at = 0;
    double deadline = 0;    // when a node that has not answered is taken for silent
    link_reader reader;
    bool greeted = false, served = true;
    std::uint32_t version = link_version;
    std::uint32_t asked = link_version;   // the version our hello gave
    screen_snapshot snapshot;
    bool have_screen = false;    // a screen came, and the node said it does not serve us
    bool refusal_known = false;  // the node said why
    link_refusal refusal;
    uid_t listener_uid = 0, dir_uid = 0;   // impostor: who listens, whose the directory is
};

// The node sockets in `dir`, in the order of their numbers; `error` says
// why the directory could not be read.
std::vector<probe> node_sockets(const std::string& dir, std::error_code& error);

// Asks every probe's node at once and waits until each has answered or a
// second has passed. A listener is taken for a node only when it runs as
// root, as us, as the node directory's owner or as one of `trusted`.
// An answered probe keeps its connection open in `fd`.
void ask_all(std::vector<probe>& probes, const std::vector<uid_t>& trusted);

// The same one step at a time, for a program that waits on more than the
// nodes (the board): probe_begin starts asking (the connect and the hello,
// without waiting), probe_step takes what has come without waiting, tries
// again the connects whose time has come and ends as silent those that did
// not answer within a second; probe_wait says what to wait on until the
// next step is due: the descriptors of those still talking, and `wake`
// lowered to the soonest retry or deadline.
void probe_begin(probe& p, const std::vector<uid_t>& trusted);
bool probe_pending(const probe& p);
void probe_step(std::vector<probe*>& probes, const std::vector<uid_t>& trusted);
void probe_wait(const std::vector<probe*>& probes, std::vector<int>& fds, double& wake);

// Closes a probe's connection if it is open.
void close_probe(probe& p);

// A user's name, or its number when it has none.
std::string user_name(uid_t uid);
// A user as --trust names it: a login name, or a number.
bool user_id(const std::string& text, uid_t& uid);

// The sysop's terminal, driven by ncurses directly (the display the local
// console draws with): the viewer has nothing else to do, so it may wait
// for its own terminal.
struct viewer_terminal;

// Why the sysop's terminal cannot show a node: standard input and output
// not a terminal, or a terminal type that cannot move the cursor. "" when
// it can (an unknown type is left to newterm, which refuses it).
std::string unusable_terminal();
// The terminal taken over, or none when it cannot be used.
viewer_terminal* open_terminal();
// Gives the terminal back as it was.
void close_terminal(viewer_terminal* t);
// What the sysop's keys are read from, to wait on.
int terminal_input_fd(const viewer_terminal* t);
// Draws the node's screen with `footer` on the line below it, or, in a
// terminal too small for both, `small_keys` and what is not shown.
void draw_node_screen(viewer_terminal* t, const screen_snapshot& shown, const std::string& footer,
                      const std::string& small_keys);
// The terminal's keys since the last call, as the node's keyboard takes them.
void read_terminal_keys(viewer_terminal* t, std::vector<std::string>& keys);

// The board's lines, drawn from the top of the terminal (those that do not
// fit are cut off), each cut to the terminal's width; UTF-8 that holds
// glyphs only. A heading and a chosen line are drawn in reverse across
// the whole width, a quiet one dim. The cursor is hidden while the
// board shows and comes back with the next node screen.
struct board_line {
    std::string text;
    enum class look { plain, heading, chosen, quiet } style = look::plain;
};
void draw_board(viewer_terminal* t, const std::vector<board_line>& lines);
// The terminal's size now (it follows a resize once its key has been read).
int terminal_rows(const viewer_terminal* t);
int terminal_columns(const viewer_terminal* t);

// What the viewer confines itself to (platform_confine): the directories it
// was given, to read and to connect to the nodes' sockets there, and, to
// read, the terminal descriptions and the locale its display loads.
// Nothing when it was given no directory.
struct confine_path;
std::vector<confine_path> viewer_confinement(const std::vector<std::string>& args);
