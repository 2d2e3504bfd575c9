// quillane-console: the sysop's screen and keyboard for any running node.
#include <string>
#include <vector>

#include "platform/console_viewer.h"

int main(int argc, char** argv) {
    return console_viewer_program(std::vector<std::string>(argv + 1, argv + argc));
}
