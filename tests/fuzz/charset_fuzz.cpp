// UTF-8 from a caller's terminal as arbitrary bytes, and CP437 text going
// out to one.
//
// Decoding gives the same CP437 text in one read or a byte at a time, never
// more bytes than came in; and any CP437 text sent as UTF-8 decodes back to
// itself.
//
// The input is also read as a recipe for what a UTF-8 terminal sends: any
// Unicode characters, each written out by a small reference encoder, with
// broken pieces between them (a character cut short, a byte that can never
// start one). The decoder must give exactly the characters of the code page,
// in order, in one read and byte by byte: ASCII as it is, a character of the
// page's upper half as its byte, and nothing for a broken piece or for a
// character the page has not got (its glyphs for control bytes included, so
// a typed smiley never becomes a Ctrl key).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/charset.h"
#include "tests/support/fuzz_support.h"

namespace {

std::string utf8_of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The CP437 byte a typed character stands for, or -1: ASCII is itself, the
// house (U+2302) is 127, and the upper half is looked up in the page.
int page_byte(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    if (c == 0x2302) return 0x7F;
    for (int b = 0x80; b < 0x100; ++b)
        if (cp437_to_unicode[b] == c) return b;
    return -1;
}

// Any scalar value; the page's own characters come up often, since random
// code points would almost never hit one.
char32_t some_character(fuzz_recipe& r) {
    const unsigned char kind = r.next();
    const char32_t low = r.next(), high = r.next();
    switch (kind % 4) {
    case 0:
        return low & 0x7F;
    case 1:
        return cp437_to_unicode[0x80 | low];
    case 2:
        return cp437_to_unicode[low & 0x1F];   // a control byte's glyph
    default: {
        char32_t c = (static_cast<char32_t>(r.next() % 0x11) << 16) | (high << 8) | low;
        if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;   // no surrogates in UTF-8
        return c;
    }
    }
}

void build_stream(fuzz_recipe& r, std::string& wire, std::string& expected) {
    while (r.more()) {
        const unsigned char what = r.next();
        const char32_t c = some_character(r);
        const std::string encoded = utf8_of(c);
        if (what % 5 == 3 && encoded.size() > 1) {
            // Cut short: the next character (or the end) breaks it off.
            wire += encoded.substr(0, 1 + r.next() % (encoded.size() - 1));
            continue;
        }
        if (what % 5 == 4) {
            wire += static_cast<char>(0xF8 | (r.next() & 0x07));   // never a lead byte
            continue;
        }
        wire += encoded;
        const int b = page_byte(c);
        if (b >= 0) expected += static_cast<char>(b);
    }
}

}  // namespace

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

    fuzz_recipe r{data, size};
    std::string wire, expected;
    build_stream(r, wire, expected);
    utf8_reader reference;
    std::string got;
    utf8_to_cp437(reference, wire, got);
    FUZZ_CHECK(got == expected, wire);
    utf8_reader reference_split;
    std::string got_split;
    for (char c : wire) utf8_to_cp437(reference_split, std::string(1, c), got_split);
    FUZZ_CHECK(got_split == expected, wire);
    return 0;
}
