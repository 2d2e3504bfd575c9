// What a node started by a test says about its confinement: the kernel's
// Landlock ABI as the test process finds it, and the line on standard error.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

// The running kernel's Landlock ABI, or 0 without Landlock.
inline long landlock_abi() {
    long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u);
    return abi > 0 ? abi : 0;
}

inline const char* const confined_prefix = "Confined to the node, data and news directories (Landlock ABI ";
inline const char* const confine_off_line = "Not confined: turned off by QUILLANE_CONFINE=off";

// The report line of a node started with this process's environment, with its line end.
inline std::string node_confinement_line() {
    const char* setting = std::getenv("QUILLANE_CONFINE");
    if (setting && std::strcmp(setting, "off") == 0) return std::string(confine_off_line) + "\n";
    const long abi = landlock_abi();
    if (abi == 0) return "Not confined: this kernel has no Landlock\n";
    return confined_prefix + std::to_string(abi) + ")\n";
}
