// The sysop's install tool.
#include <string>
#include <vector>

#include "setup/setup.h"

int main(int argc, char** argv) {
    return setup_main(std::vector<std::string>(argv + 1, argv + argc));
}
