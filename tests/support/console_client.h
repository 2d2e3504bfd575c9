// A bare viewer for measurements: connects to a node's console socket and
// takes the screens it sends, as quillane-console does, without drawing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console_link.h"

struct console_client {
    int fd = -1;
    link_reader reader;
    int screens = 0;   // whole screens received
    std::vector<link_message> hellos;   // the node's hellos received
    std::string last_screen;            // the payload of the newest screen

    // Connects to node `node` from inside its directory, by the socket's
    // short name, and says hello in link version `hello_version` (0: no
    // hello, the caller writes its own).
    bool connect_to(const std::string& node_dir, int node, std::uint32_t hello_version = link_version);

    // Takes what arrived within `ms`; false once the node closed the link.
    bool take(int ms);

    ~console_client();
};
