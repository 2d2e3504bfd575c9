// The node's modem configuration and the opening of the caller connection.
#pragma once

#include <string>
#include "platform/platform.h"

struct modem_config {
    std::string caller_name;   // item 1
    port_config port;          // items 2 to 9
};

// Reads "MODEM.CFG" (node 0) or "MODEM.<n>" from the current directory.
// Missing file or fewer than nine items: run_time_error.
modem_config read_modem_config(int node);

// Reads the configuration, sets the caller name and opens the port. Ends the
// program (visit_over) after the port-driver message when the driver does
// not take the port.
void open_communications();
