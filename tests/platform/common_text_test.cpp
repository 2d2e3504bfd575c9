// The text readers (items and lines as the host's files hold them) and the
// text and number helpers of text.h.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/text.h"
#include "tests/support/thrown.h"

// Feeds short texts to the readers and helpers and compares what comes back with the value given
// in a table row. A reader made by text_from holds one position that item reads and line reads
// both move forward, so text_eof is asked before a read: a read at the end throws. The number
// tests go from reading the number a text begins with, through rounding, to holding the result
// within a field's width or range. The last tests cover padding, trimming and case, where only
// spaces are blanks and only ASCII letters have case.
TEST(text_items, read_like_basic_input) {
    // A comma or a line end closes an item, and a final line end adds no empty item after it. In
    // ",\r\n\r\nz" the comma closes one empty item, the first CR LF a second, the blank line a
    // third, and "z" needs no line end: four items.
    struct item_case {
        const char* label;
        std::string data;
        std::vector<std::string> items;
    } cases[] = {
        {"one per line, CR LF and LF", "JOHN DOE\r\n2\n0\r\n", {"JOHN DOE", "2", "0"}},
        {"several on a line", "a,b , c\r\nd", {"a", "b", "c", "d"}},
        {"leading and trailing blanks", "   x y  \t,\t z\r\n", {"x y", "z"}},
        {"quoted item holds commas", "\"Doe, John\",3\r\n", {"Doe, John", "3"}},
        {"text after the closing quote is dropped", "  \"ab\"cd , e\r\n", {"ab", "e"}},
        {"quotes keep blanks", "\"  pad  \"\r\n", {"  pad  "}},
        {"unclosed quote ends with its line", "\"open,\r\nnext\r\n", {"open,", "next"}},
        {"empty items", ",\r\n\r\nz", {"", "", "", "z"}},
        {"bare CR is data", "a\rb\r\n", {"a\rb"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        text_reader r = text_from(c.data);
        // The loop stops at text_eof and not after a known count, so an item too many fails the
        // comparison just as a missing one does.
        std::vector<std::string> got;
        while (!text_eof(r)) got.push_back(text_read_item(r));
        EXPECT_EQ(got, c.items);
    }
}

// The line end after "2" is taken together with the item, so the reader is at its end at once.
// Item and line reads then fail with the same message.
TEST(text_items, reading_past_the_end_is_an_error) {
    text_reader r = text_from("1,2\r\n");
    EXPECT_EQ(text_read_item(r), "1");
    EXPECT_EQ(text_read_item(r), "2");
    EXPECT_TRUE(text_eof(r));
    EXPECT_EQ(thrown_what([&] { text_read_item(r); }), "input past end of file");
    EXPECT_EQ(thrown_what([&] { text_read_line(r); }), "input past end of file");
    // An empty text is at its end before the first read, not a text with one empty item.
    text_reader empty = text_from("");
    EXPECT_TRUE(text_eof(empty));
    EXPECT_NE(thrown_what([&] { text_read_item(empty); }), "");
}

TEST(text_lines, line_ends_and_commas) {
    // Commas mean nothing to a line read. An empty text has no lines, while a lone CR LF is one
    // empty line. Only the CR directly before the LF belongs to the line end, so "x\r\r\n" keeps
    // its first CR.
    struct line_case {
        std::string data;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\r\n", {"a"}},
        {"a", {"a"}},
        {"a,b\nc\r\n\r\nd", {"a,b", "c", "", "d"}},
        {"\r\n", {""}},
        {"x\r\r\n", {"x\r"}},
    };
    for (auto& c : cases) {
        // PrintToString shows CR and LF as escapes, so rows that differ only in their line ends
        // can be told apart in a failure.
        SCOPED_TRACE(::testing::PrintToString(c.data));
        // Splitting at once and reading line by line are held to the same list, so the two must
        // agree on where a line ends.
        EXPECT_EQ(text_split_lines(c.data), c.lines);
        text_reader r = text_from(c.data);
        std::vector<std::string> got;
        while (!text_eof(r)) got.push_back(text_read_line(r));
        EXPECT_EQ(got, c.lines);
    }
}

// Reading "30" must also take the CR LF behind it. If the line end were left over, the next line
// read would give an empty text instead of "last".
TEST(text_lines, lines_and_items_mix_on_one_reader) {
    text_reader r = text_from("Doe, John\r\n 12 , 30\r\nlast\n");
    EXPECT_EQ(text_read_line(r), "Doe, John");
    EXPECT_EQ(text_read_item(r), "12");
    EXPECT_EQ(text_read_item(r), "30");
    EXPECT_EQ(text_read_line(r), "last");
    EXPECT_TRUE(text_eof(r));
}

TEST(text_numbers, numeric_value) {
    // The value is the longest number the text begins with, or 0 if there is none. "1e+" gives 1
    // because an exponent without digits is not taken, "0x1A" stops at the x, and "1,000" stops at
    // the comma. Leading spaces are skipped, but a tab is not, nor a space between sign and
    // digits.
    struct row {
        const char* text;
        double value;
    } rows[] = {
        {"  12abc", 12}, {"-3", -3},     {"+4.5", 4.5},  {"1e3", 1000}, {"2.5E-1x", 0.25}, {"", 0},
        {"abc", 0},      {"1e", 1},      {"1e+", 1},     {".5", 0.5},   {"5.", 5},         {"-", 0},
        {".", 0},        {" - 3", 0},    {"7 8", 7},     {"1,000", 1},  {"0x1A", 0},       {"\t5", 0},
        {"-0.75e2", -75},
    };
    for (const auto& r : rows) EXPECT_DOUBLE_EQ(numeric_value(r.text), r.value) << "'" << r.text << "'";
    // Infinity would pass this check, so the next line bounds the value from above as well.
    EXPECT_GT(numeric_value("1e999"), 1e300);  // huge, but a finite number
    EXPECT_LE(numeric_value("1e999"), std::numeric_limits<double>::max());
}

TEST(text_numbers, rounding_and_fitting) {
    // Halves go away from zero: 2.5 gives 3, where rounding to even would give 2. Values beyond
    // long long stop at its ends, since converting them directly is undefined in C++.
    struct round_row {
        double value;
        long long whole;
    } rounds[] = {{2.5, 3}, {-2.5, -3}, {2.4, 2}, {-0.4, 0}, {1e30, LLONG_MAX}, {-1e30, LLONG_MIN}};
    for (const auto& r : rounds) EXPECT_EQ(round_whole(r.value), r.whole) << r.value;

    // The width counts the minus sign too: width 8 runs from -9999999 to 99999999. Width 1 has no
    // room for a sign, so -1 becomes "0". LLONG_MIN has no positive counterpart in long long, so
    // it catches code that negates first.
    struct fit_row {
        long long value;
        int width;
        const char* text;
    } fits[] = {
        {7, 8, "7"},  {99999999, 8, "99999999"}, {100000000, 8, "99999999"}, {-9999999, 8, "-9999999"},
        {-10000000, 8, "-9999999"}, {10, 2, "10"}, {100, 2, "99"}, {-10, 2, "-9"}, {9, 1, "9"},
        {10, 1, "9"}, {-1, 1, "0"}, {LLONG_MIN, 8, "-9999999"}, {0, 1, "0"},
    };
    for (const auto& r : fits) EXPECT_EQ(fit_number(r.value, r.width), r.text) << r.value << "/" << r.width;

    // The field is read as a number and rounded, the amount is added, and the sum is fitted to the
    // width: "12.6" plus 0 gives 13, and "junk" counts as 0. The rows with 9223372036854775807
    // pass the ends of long long when 10 is added or taken away; the sum must stop at the width's
    // limit and not wrap to the other sign.
    struct add_row {
        const char* field;
        long long amount;
        int width;
        const char* text;
    } adds[] = {
        {"100", 50, 8, "150"},           {"99999990", 100, 8, "99999999"}, {"-9999990", -100, 8, "-9999999"},
        {"5", -10, 1, "0"},              {"5", 10, 1, "9"},                {"", 7, 8, "7"},
        {"junk", 3, 2, "3"},             {"12.6", 0, 8, "13"},             {"9223372036854775807", 10, 8, "99999999"},
        {"-9223372036854775807", -10, 8, "-9999999"},
    };
    for (const auto& r : adds) EXPECT_EQ(add_to_field(r.field, r.amount, r.width), r.text) << r.field;

    // A number read into a field of fixed size: rounded, then held to the
    // field's range (a 32-bit count, a 16-bit level).
    struct within_row {
        const char* text;
        // Rounding comes before the limits: -32767.6 becomes -32768 and just fits, while
        // 2147483647.6 becomes 2147483648 and is held back by one. "junk" reads as 0 and is raised
        // to the low limit 1. The limits of 9e15 lie below 2^53, so a double still holds them
        // exactly.
        long long low, high, whole;
    } withins[] = {
        {"12.5", INT_MIN, INT_MAX, 13},
        {"-12.5", INT_MIN, INT_MAX, -13},
        {"  7x", INT_MIN, INT_MAX, 7},
        {"", INT_MIN, INT_MAX, 0},
        {"junk", 1, 10, 1},
        {"2147483647.4", INT_MIN, INT_MAX, INT_MAX},
        {"2147483647.6", INT_MIN, INT_MAX, INT_MAX},
        {"-2147483648.5", INT_MIN, INT_MAX, INT_MIN},
        {"1e999", INT_MIN, INT_MAX, INT_MAX},
        {"-1e999", INT_MIN, INT_MAX, INT_MIN},
        {"32767.4", SHRT_MIN, SHRT_MAX, SHRT_MAX},
        {"40000", SHRT_MIN, SHRT_MAX, SHRT_MAX},
        {"-32768.6", SHRT_MIN, SHRT_MAX, SHRT_MIN},
        {"-32767.6", SHRT_MIN, SHRT_MAX, -32768},
        {"9e15", -9'000'000'000'000'000, 9'000'000'000'000'000, 9'000'000'000'000'000},
        {"9.5e15", -9'000'000'000'000'000, 9'000'000'000'000'000, 9'000'000'000'000'000},
    };
    for (const auto& r : withins)
        EXPECT_EQ(whole_value_within(r.text, r.low, r.high), r.whole) << "'" << r.text << "'";
    EXPECT_EQ(decimal_text(-42), "-42");
    EXPECT_EQ(decimal_text(0), "0");
}

TEST(text_blanks_and_case, pad_to_width) {
    // The result has exactly the given width: a short text is filled with spaces on the right, a
    // long one is cut. The characters "`!" count like any others, so "`!x" gets one space.
    struct row {
        const char* text;
        int width;
        const char* padded;
    } rows[] = {{"ab", 4, "ab  "}, {"abcdef", 4, "abcd"}, {"abc", 0, ""}, {"`!x", 4, "`!x "}, {"", 2, "  "}};
    for (const auto& r : rows) EXPECT_EQ(pad_to_width(r.text, r.width), r.padded) << r.text;
}

TEST(text_blanks_and_case, trim_and_ascii_case) {
    struct row {
        std::string text, both, left, upper;
    } rows[] = {
        {"  a b  ", "a b", "a b  ", "  A B  "},
        {"\tx ", "\tx", "\tx ", "\tX "},   // only spaces are blanks
        {"   ", "", "", "   "},
        {"z\xe4\xc4", "z\xe4\xc4", "z\xe4\xc4", "Z\xe4\xc4"},   // bytes above 127 keep their case
        {"`!ab", "`!ab", "`!ab", "`!AB"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(trim_blanks(r.text), r.both) << r.text;
        EXPECT_EQ(trim_left_blanks(r.text), r.left) << r.text;
        EXPECT_EQ(ascii_upper(r.text), r.upper) << r.text;
    }
    // Both texts hold NUL bytes and need their lengths spelled out; read as plain C strings they
    // would end at the first NUL. The trailing run mixes spaces and NULs, so removing one kind and
    // then the other once would not be enough.
    EXPECT_EQ(trim_right_of(std::string("ab \0 \0", 6), std::string_view(" \0", 2)), "ab");

    // Length counts, so "sam" and "Sam " differ. The characters "[" and "@" are the neighbours of
    // the capital letters on either side, where a range check that is off by one would show.
    struct same_row {
        const char* a;
        const char* b;
        bool same;
    } pairs[] = {
        {"Sam Sysop", "SAM SYSOP", true}, {"sam", "Sam ", false}, {"", "", true},
        {"\xe4", "\xc4", false},          // no case outside ASCII
        {"[", "{", false},                  // 0x5B and 0x7B differ by 32 but are no letters
        {"@", "`", false},
    };
    for (const auto& p : pairs) EXPECT_EQ(same_ignoring_case(p.a, p.b), p.same) << p.a << " / " << p.b;
}
