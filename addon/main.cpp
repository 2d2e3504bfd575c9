// The add-on program: started by the host game as QUILLANE.EXE N<node>.
#include <string>
#include "addon/frame/startup.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    // Asked by the sysop at a shell, never by the host: the host's command
    // line is N and the node number.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        platform_print_plain(std::string("quillane ") + QUILLANE_VERSION + "\n");
        return 0;
    }
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_line += ' ';
        command_line += argv[i];
    }
    return quillane_program(command_line);
}
