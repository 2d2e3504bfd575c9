// TimeLeft.<n> as arbitrary bytes. A file that reads gives two whole
// numbers; written back by write_time_left it reads again to the same two.
#include <cstddef>
#include <cstdint>
#include <string>

#include "addon/frame/status.h"
#include "platform/platform.h"
#include "tests/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    const fuzz_node_dir node_dir;
    fuzz_put(time_left_file_name(), std::string(reinterpret_cast<const char*>(data), size));
    try {
        read_time_left();
    } catch (const run_time_error&) {
        return 0;
    }
    const int minutes = clk.minutes_left, seconds = clk.seconds_left;
    write_time_left();
    const std::string written = fuzz_get(time_left_file_name());
    clk.minutes_left = clk.seconds_left = 12345;
    read_time_left();
    FUZZ_CHECK(clk.minutes_left == minutes && clk.seconds_left == seconds, written);
    return 0;
}
