// MODEM.CFG as arbitrary bytes. A configuration that reads has a caller name
// free of line ends and Ctrl-Z and a speed inside the bounds of its field;
// written back out as nine items it reads again to the same values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "addon/frame/port_config.h"
#include "platform/platform.h"
#include "tests/support/fuzz_support.h"

namespace {

bool same_config(const modem_config& a, const modem_config& b) {
    const port_config &p = a.port, &q = b.port;
    return a.caller_name == b.caller_name && p.port == q.port && p.irq == q.irq && p.data_bits == q.data_bits &&
           p.parity == q.parity && p.stop_bits == q.stop_bits && p.speed == q.speed && p.flow == q.flow &&
           p.driver_mode == q.driver_mode;
}

std::string config_text(const modem_config& c) {
    const port_config& p = c.port;
    return "\"" + c.caller_name + "\"\r\n" + std::to_string(p.port) + "\r\n" + std::to_string(p.irq) + "\r\n" +
           std::to_string(p.data_bits) + "," + std::to_string(p.parity) + "," + std::to_string(p.stop_bits) + "\r\n" +
           std::to_string(p.speed) + "\r\n" + std::to_string(p.flow) + "\r\n" + std::to_string(p.driver_mode) + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    const fuzz_node_dir node_dir;
    fuzz_put("MODEM.CFG", std::string(reinterpret_cast<const char*>(data), size));
    modem_config first;
    try {
        first = read_modem_config(0);
    } catch (const run_time_error&) {
        return 0;
    }
    FUZZ_CHECK(first.caller_name.find('\n') == std::string::npos, first.caller_name);
    FUZZ_CHECK(first.caller_name.find('\x1a') == std::string::npos, first.caller_name);
    FUZZ_CHECK(first.port.speed >= -9000000000000000LL && first.port.speed <= 9000000000000000LL, "");
    if (first.caller_name.find('"') != std::string::npos) return 0;

    const std::string again = config_text(first);
    fuzz_put("MODEM.CFG", again);
    FUZZ_CHECK(same_config(read_modem_config(0), first), again);
    return 0;
}
