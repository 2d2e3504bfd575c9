/*
 * Asks the kernel for its Landlock version and builds from it, and from one environment variable,
 * the confinement line a test can expect.
 */
#include "tests/support/confinement.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

long landlock_abi() {
    // A null attribute, size 0 and flag 1 ask for the ABI version; no ruleset is created, so there
    // is no descriptor to close.
    long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u);
    return abi > 0 ? abi : 0;
}

std::string node_confinement_line() {
    const char* setting = std::getenv("QUILLANE_CONFINE");
    if (setting && std::strcmp(setting, "off") == 0) return std::string(confine_off_line) + "\n";
    const long abi = landlock_abi();
    if (abi == 0) return "Not confined: this kernel has no Landlock\n";
    return confined_prefix + std::to_string(abi) + ")\n";
}

