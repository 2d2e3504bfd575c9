// The add-on program: started by the host game as QUILLANE.EXE N<node>.
#include <string>
#include "addon/frame/startup.h"

int main(int argc, char** argv) {
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_line += ' ';
        command_line += argv[i];
    }
    return quillane_program(command_line);
}
