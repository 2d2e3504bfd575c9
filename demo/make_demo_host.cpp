// Lays out a demo host directory for `make demo`.
#include <cstdio>
#include <string>

#include "demo/host_writer.h"

namespace {

const char* const usage = "usage: make_demo_host DIRECTORY   lays out a demo host in DIRECTORY\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(usage, stdout);
        return 0;
    }
    // One directory, and nothing that looks like an option: "--hlep" is a
    // mistake, not a directory to make.
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
        std::fputs(usage, stderr);
        return 2;
    }
    host_options options;
    options.minutes = 120;
    std::string data = write_host(argv[1], options);
    std::printf("demo host in %s (data %s), caller \"%s\"\n", argv[1], data.c_str(), options.caller.c_str());
    return 0;
}
