// The UTF-8 form of the caller's text: the code page out and back.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/charset.h"

namespace {

TEST(charset, output_keeps_control_bytes_and_maps_the_page) {
    EXPECT_EQ(cp437_to_utf8("\x1b[1;31mA\r\n\b\x07\x7f"), "\x1b[1;31mA\r\n\b\x07\x7f");
    EXPECT_EQ(cp437_to_utf8("\xDB\xB0\x82\xE1\xFF"),
              "\xE2\x96\x88"    // full block
              "\xE2\x96\x91"    // light shade
              "\xC3\xA9"        // e acute
              "\xC3\x9F"        // sharp s
              "\xC2\xA0");      // no-break space
}

// The upper half of the page goes out and comes back as the same byte, so
// no two of its characters share a code point.
TEST(charset, upper_half_round_trip) {
    std::string page;
    for (int c = 0x80; c < 0x100; ++c) page += static_cast<char>(c);
    page += "plain text";
    std::string utf8 = cp437_to_utf8(page);
    utf8_reader r;
    std::string back;
    utf8_to_cp437(r, utf8, back);
    EXPECT_EQ(back, page);
    // Split after every byte: a character cut between reads still arrives.
    utf8_reader r2;
    std::string split;
    for (char c : utf8) utf8_to_cp437(r2, std::string(1, c), split);
    EXPECT_EQ(split, page);
}

struct input_case {
    const char* name;
    std::string utf8;
    std::string cp437;
};

void PrintTo(const input_case& c, std::ostream* os) { *os << c.name; }

class charset_input : public ::testing::TestWithParam<input_case> {};

TEST_P(charset_input, read_back_into_cp437) {
    utf8_reader r;
    std::string out;
    utf8_to_cp437(r, GetParam().utf8, out);
    EXPECT_EQ(out, GetParam().cp437);
}

INSTANTIATE_TEST_SUITE_P(
    cases, charset_input,
    ::testing::Values(input_case{"ascii_and_controls", "ab\r\x1b[A\b", "ab\r\x1b[A\b"},
                      input_case{"letters_of_the_page", "\xC3\xA9\xC3\xB1\xE2\x96\x88", "\x82\xA4\xDB"},
                      // Smileys and arrows look like CP437's glyphs for control
                      // bytes; typed, they must not become Ctrl keys.
                      input_case{"glyphs_of_control_bytes_dropped", "\xE2\x98\xBA" "a" "\xE2\x86\x90", "a"},
                      input_case{"outside_the_page_dropped", "\xE4\xB8\xAD" "a" "\xF0\x9F\x98\x80" "b", "ab"},
                      input_case{"overlong_forms_dropped", "\xC1\xA1" "\xE0\x81\xA1" "\xC0\x80" "x", "x"},
                      input_case{"stray_continuation_dropped", "\x80\xBF" "y", "y"},
                      input_case{"broken_sequence_then_ascii", "\xE2\x96" "z", "z"},
                      input_case{"broken_sequence_then_lead", "\xC3" "\xC3\xA9", "\x82"},
                      input_case{"invalid_leads_dropped", "\xF8\x88\x80\x80\x80\xFF" "q", "q"}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
