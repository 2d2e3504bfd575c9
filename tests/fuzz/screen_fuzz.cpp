// The local screen interpreter fed arbitrary caller-bound bytes, in up to
// three calls (a sequence cut between calls is dropped, never carried).
// Nothing may reach the status row, the cursor stays in the text area and
// every colour stays a PC colour.
#include <cstddef>
#include <cstdint>

#include "addon/terminal/screen_emulator.h"
#include "platform/screen.h"
#include "tests/support/fuzz_support.h"

namespace {

bool sgr_state_valid(const sgr_state& s) {
    return (s.intensity == -1 || s.intensity == 0 || s.intensity == 1) && (s.fg == -1 || (s.fg >= 30 && s.fg <= 39)) &&
           (s.bg == -1 || s.bg >= 40);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    fuzz_mark_status_row();
    for (const std::string& part : fuzz_parts(data, size, 3)) {
        local_screen_write(part);
        fuzz_check_screen("local_screen_write");
        FUZZ_CHECK(sgr_state_valid(emu.last), part);
    }
    return 0;
}
