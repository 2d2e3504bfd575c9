// quillane-console, the sysop's viewer of running nodes:
//   quillane-console NODEDIR        attach to the node running in NODEDIR
//   quillane-console --node N NODEDIR   attach to node N there, where
//                                   several nodes share the directory
//   quillane-console --list DIR...  one line per node running in each DIR
//                                   or in a directory directly under it
//   quillane-console --board DIR... the same nodes on one full screen, live,
//                                   with their last visits; attaches to one
// What the program's files share between them.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "platform/console_viewer.h"

// The whole program: `args` without the program's name; returns the exit
// status.
int console_viewer_program(const std::vector<std::string>& args);

// The text of node `node`'s history file in `dir` (history_file_name),
// read without waiting on it and through no link but root's, ours or the
// directory owner's; false when there is none to read.
bool read_history_file(const std::string& dir, int node, std::string& text);

// Each DIR, and the directories directly under it, sorted: where --list
// and --board look for nodes. `error` says why DIR could not be read.
std::vector<std::string> list_candidates(const std::string& dir, std::error_code& error);

// --list DIR...: the nodes running in each DIR and directly under it; with
// --json one JSON object a node.
int list_nodes(const std::vector<std::string>& dirs, const std::vector<uid_t>& trusted, bool json = false);

// --board DIR...: the nodes there on one screen until the sysop quits.
int board(const std::vector<std::string>& dirs, const std::vector<uid_t>& trusted);

// How watching a node ended.
enum class attach_end { detached, node_ended, stopped, failed };
// Blocks the signals that end the viewer (SIGINT, SIGTERM, SIGHUP) and
// catches them; returns the mask to wait with, so that they arrive only
// inside ppoll() and the terminal is always given back.
sigset_t catch_stop_signals();
// One of them has come.
bool stop_requested();
// Shows the node on `fd` (its screens read through `reader` into `shown`)
// and sends it the sysop's keys, `first_keys` (one key) before any, until the sysop
// detaches (Ctrl-] or Ctrl-C), the node goes or a signal ends the viewer.
attach_end watch(viewer_terminal* t, int fd, const std::string& dir, link_reader& reader, screen_snapshot& shown,
                 const std::string& first_keys = std::string());

// The lines the viewer writes, each on a line of its own.
extern const char* const viewer_program_name;
void say(FILE* to, const std::string& line);
// "quillane-console: DIR: what".
std::string line_about(const std::string& dir, const std::string& what);
// The same about the node a probe asked: "node N in DIR", or the directory
// alone for a socket without a number.
std::string line_about(const probe& p, const std::string& what);
// Why a probe gave no screen to show, or "" when there is nothing to say
// (no node there, for --list).
std::string why_not(const probe& p, bool attaching);
// The line for a directory that cannot be read, with the system's reason.
std::string unreadable_line(const std::string& dir, const std::error_code& error);
