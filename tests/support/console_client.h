// A bare viewer for measurements: connects to a node's console socket and
// takes the screens it sends, as quillane-console does, without drawing.
#pragma once

#include <string>

#include "platform/console_link.h"

struct console_client {
    int fd = -1;
    link_reader reader;
    int screens = 0;   // whole screens received

    // Connects to node `node` from inside its directory, by the socket's
    // short name.
    bool connect_to(const std::string& node_dir, int node);

    // Takes what arrived within `ms`; false once the node closed the link.
    bool take(int ms);

    ~console_client();
};
