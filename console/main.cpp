// quillane-console: the sysop's screen and keyboard for any running node.
#include <string>
#include <vector>

#include "console/viewer.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::vector<confine_path> allowed = viewer_confinement(args);
    if (!allowed.empty()) platform_confine(allowed, "the directories given");
    return console_viewer_program(args);
}
