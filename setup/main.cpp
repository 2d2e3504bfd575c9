// The install tool's main.
#include <string>
#include <vector>

#include "setup/setup.h"

// Confines a scripted install or uninstall to its directories before setup_main touches IGM.DAT.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::vector<confine_path> allowed = setup_confinement(args);
    // The list is empty for the menu and --uninstall-all, whose directories are not in the
    // arguments.
    if (!allowed.empty()) platform_confine(allowed, "the host, add-on and state directories");
    return setup_main(args);
}
