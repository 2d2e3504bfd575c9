// TimeLeft.<n> as arbitrary bytes. A file that reads gives two whole
// numbers; written back by write_time_left it reads again to the same two.
//
// The input is also read as a recipe for a file whose numbers are known: two
// whole numbers of any size a 32-bit field holds, with blanks and leading
// zeros around them, separated by a line end or a comma, the file perhaps
// ended by Ctrl-Z. It must read as exactly those numbers, and be written
// back as the host writes it: each number after a blank (a minus sign when
// negative) and before a blank, on a line of its own ended by CR LF.
#include <cstddef>
#include <cstdint>
#include <string>

#include "addon/frame/status.h"
#include "platform/platform.h"
#include "tests/support/fuzz_support.h"

namespace {

std::int32_t some_number(fuzz_recipe& r) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = (bits << 8) | r.next();
    // Small numbers, the usual case, as often as large ones.
    if (r.next() & 1) bits %= 200;
    return static_cast<std::int32_t>(bits);
}

std::string as_typed(fuzz_recipe& r, std::int32_t value) {
    const long long v = value;
    std::string text(r.next() % 3, ' ');
    if (v < 0) text += '-';
    text += std::string(r.next() % 3, '0') + std::to_string(v < 0 ? -v : v);
    text += std::string(r.next() % 3, ' ');
    return text;
}

std::string as_written(std::int32_t value) {
    const long long v = value;
    return (v < 0 ? "-" + std::to_string(-v) : " " + std::to_string(v)) + " ";
}

void check_known_numbers(const std::uint8_t* data, std::size_t size) {
    fuzz_recipe r{data, size};
    const std::int32_t minutes = some_number(r), seconds = some_number(r);
    static const char* const separators[] = {"\r\n", "\n", ",", "\r\n\r\n"};
    static const char* const endings[] = {"\r\n", "", "\r\n\x1a", "\x1a junk\r\n"};
    const std::string file = as_typed(r, minutes) + separators[r.next() % 4] + as_typed(r, seconds) +
                             endings[r.next() % 4];
    fuzz_put(time_left_file_name(), file);
    clk.minutes_left = clk.seconds_left = 12345;
    read_time_left();
    FUZZ_CHECK(clk.minutes_left == minutes && clk.seconds_left == seconds, file);
    write_time_left();
    const std::string written = fuzz_get(time_left_file_name());
    FUZZ_CHECK(written == as_written(minutes) + "\r\n" + as_written(seconds) + "\r\n", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    const fuzz_node_dir node_dir;
    check_known_numbers(data, size);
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
