// UTF-8 from a caller's terminal as arbitrary bytes, and CP437 text going
// out to one.
//
// Decoding gives the same CP437 text in one read or a byte at a time, never
// more bytes than came in; and any CP437 text sent as UTF-8 decodes back to
// itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/charset.h"
#include "tests/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    utf8_reader whole;
    std::string text;
    utf8_to_cp437(whole, bytes, text);
    FUZZ_CHECK(text.size() <= bytes.size(), text);

    utf8_reader split;
    std::string split_text;
    for (char c : bytes) utf8_to_cp437(split, std::string(1, c), split_text);
    FUZZ_CHECK(split_text == text, split_text);

    utf8_reader back;
    std::string decoded;
    utf8_to_cp437(back, cp437_to_utf8(bytes), decoded);
    FUZZ_CHECK(decoded == bytes, decoded);
    return 0;
}
