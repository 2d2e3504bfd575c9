// Lays out a demo host directory for `make demo`.
#include <cstdio>
#include "demo/host_writer.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_demo_host DIRECTORY\n");
        return 2;
    }
    host_options options;
    options.minutes = 120;
    std::string data = write_host(argv[1], options);
    std::printf("demo host in %s (data %s), caller \"%s\"\n", argv[1], data.c_str(), options.caller.c_str());
    return 0;
}
