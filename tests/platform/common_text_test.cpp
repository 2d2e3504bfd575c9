// The text readers: items and lines as the host's files hold them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform.h"

namespace {

std::string thrown_what(const std::function<void()>& f) {
    try {
        f();
    } catch (const run_time_error& e) {
        return e.what.empty() ? "(empty what)" : e.what;
    }
    return "";
}

}  // namespace

TEST(text_items, read_like_basic_input) {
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
        std::vector<std::string> got;
        while (!text_eof(r)) got.push_back(text_read_item(r));
        EXPECT_EQ(got, c.items);
    }
}

TEST(text_items, reading_past_the_end_is_an_error) {
    text_reader r = text_from("1,2\r\n");
    EXPECT_EQ(text_read_item(r), "1");
    EXPECT_EQ(text_read_item(r), "2");
    EXPECT_TRUE(text_eof(r));
    EXPECT_EQ(thrown_what([&] { text_read_item(r); }), "input past end of file");
    EXPECT_EQ(thrown_what([&] { text_read_line(r); }), "input past end of file");
    text_reader empty = text_from("");
    EXPECT_TRUE(text_eof(empty));
    EXPECT_NE(thrown_what([&] { text_read_item(empty); }), "");
}

TEST(text_lines, line_ends_and_commas) {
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
        SCOPED_TRACE(::testing::PrintToString(c.data));
        EXPECT_EQ(text_split_lines(c.data), c.lines);
        text_reader r = text_from(c.data);
        std::vector<std::string> got;
        while (!text_eof(r)) got.push_back(text_read_line(r));
        EXPECT_EQ(got, c.lines);
    }
}

TEST(text_lines, lines_and_items_mix_on_one_reader) {
    text_reader r = text_from("Doe, John\r\n 12 , 30\r\nlast\n");
    EXPECT_EQ(text_read_line(r), "Doe, John");
    EXPECT_EQ(text_read_item(r), "12");
    EXPECT_EQ(text_read_item(r), "30");
    EXPECT_EQ(text_read_line(r), "last");
    EXPECT_TRUE(text_eof(r));
}
