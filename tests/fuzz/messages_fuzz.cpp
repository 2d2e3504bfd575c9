// Modulex.dat as arbitrary bytes. Every message text is at most 75
// characters without trailing blanks, whatever record is asked for, and
// printing one keeps the local screen's status row and cursor in place.
#include <cstddef>
#include <cstdint>
#include <string>

#include "addon/frame/messages.h"
#include "platform/platform.h"
#include "tests/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_run();
    fuzz_open_port();
    const std::string file(reinterpret_cast<const char*>(data), size);
    fuzz_put("Modulex.dat", file);
    open_message_texts();
    fuzz_mark_status_row();
    const int last = static_cast<int>(size / 80) + 1;
    for (int n : {-1, 0, 1, 2, last - 1, last, last + 1, 226, 2147483647}) {
        const std::string text = message_text(n);
        FUZZ_CHECK(text.size() <= 75, text);
        FUZZ_CHECK(text.empty() || text.back() != ' ', text);
        print_message(n);
        fuzz_check_screen("print_message");
    }
    return 0;
}
