// The node's modem configuration and the opening of the caller connection.
//
// MODEM.CFG / MODEM.<n>: nine items separated by commas or line ends:
//   1 caller name   2 port   3 interrupt line   4 data bits   5 parity
//   6 stop bits     7 speed  8 flow control     9 driver mode
// Items 2 to 9 are decimal numbers, taken as their value rounded to whole.
#include "addon/frame/port_config.h"

#include <algorithm>
#include <climits>

#include "addon/frame/frame.h"
#include "addon/hostdata/host_config.h"
#include "platform/screen.h"
#include "platform/text.h"

namespace {

const char* const driver_refused = " SYSOP: Fossil was not initialized correctly.";

// A configured number, held inside the range the field can take so that an
// absurd value in the file cannot overflow the conversion.
long long whole_item(text_reader& r, long long low, long long high) {
    return whole_value_within(text_read_item(r), low, high);
}

int int_item(text_reader& r) { return static_cast<int>(whole_item(r, INT_MIN, INT_MAX)); }

}  // namespace

modem_config read_modem_config(int node) {
    text_reader r = text_open(node_file_name("MODEM", node));
    modem_config config;
    config.caller_name = text_read_item(r);
    config.port.port = int_item(r);
    config.port.irq = int_item(r);
    config.port.data_bits = int_item(r);
    config.port.parity = int_item(r);
    config.port.stop_bits = int_item(r);
    config.port.speed = whole_item(r, -9'000'000'000'000'000, 9'000'000'000'000'000);
    config.port.flow = int_item(r);
    config.port.driver_mode = int_item(r);
    return config;
}

void open_communications() {
    modem_config config = read_modem_config(run.node);
    run.caller_name = config.caller_name;
    // The line was set up by the host: the port is opened without a speed, so
    // data bits, parity, stop bits and speed are left as they are.
    port_config open_with = config.port;
    open_with.speed = 0;
    bool taken = port_open(open_with);
    if (config.port.driver_mode == 1 && config.port.port > 0 && !taken) {
        // For the sysop only; nothing has been written to any file yet.
        note_visit_end(visit_end::driver_refused);
        screen_put(std::string(driver_refused) + "\r");
        platform_report(driver_refused);
        display_refresh();
        throw visit_over{};
    }
    if (config.port.port > 0) run.port_open = true;
}
