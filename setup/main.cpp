// The sysop's install tool.
#include <cstdio>

int main() {
    std::puts("setup: not built yet");
    return 0;
}
