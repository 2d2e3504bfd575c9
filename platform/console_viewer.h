// quillane-console, the sysop's viewer of running nodes:
//   quillane-console NODEDIR        attach to the node running in NODEDIR
//   quillane-console --node N NODEDIR   attach to node N there, where
//                                   several nodes share the directory
//   quillane-console --list DIR...  one line per node running in each DIR
//                                   or in a directory directly under it
// Returns the exit status.
#pragma once

#include <string>
#include <vector>

int console_viewer_program(const std::vector<std::string>& args);

// What the viewer confines itself to (platform_confine): the directories it
// was given, to read and to connect to the nodes' sockets there, and, to
// read, the terminal descriptions and the locale its display loads.
// Nothing when it was given no directory.
struct confine_path;
std::vector<confine_path> viewer_confinement(const std::vector<std::string>& args);
