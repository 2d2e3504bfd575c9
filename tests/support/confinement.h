// What a node started by a test says about its confinement: the kernel's
// Landlock ABI as the test process finds it, and the line on standard error.
#pragma once

#include <string>

// The running kernel's Landlock ABI, or 0 without Landlock.
long landlock_abi();

inline const char* const confined_prefix = "Confined to the node, data and news directories (Landlock ABI ";
inline const char* const confine_off_line = "Not confined: turned off by QUILLANE_CONFINE=off";

// The report line of a node started with this process's environment, with its line end.
std::string node_confinement_line();
