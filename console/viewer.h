// quillane-console, the sysop's viewer of running nodes:
//   quillane-console NODEDIR        attach to the node running in NODEDIR
//   quillane-console --node N NODEDIR   attach to node N there, where
//                                   several nodes share the directory
//   quillane-console --list DIR...  one line per node running in each DIR
//                                   or in a directory directly under it
// What the program's files share between them.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "platform/console_viewer.h"

// The whole program: `args` without the program's name; returns the exit
// status.
int console_viewer_program(const std::vector<std::string>& args);

// --list DIR...: the nodes running in each DIR and directly under it; with
// --json one JSON object a node.
int list_nodes(const std::vector<std::string>& dirs, const std::vector<uid_t>& trusted, bool json = false);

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
