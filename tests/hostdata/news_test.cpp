// The news file: appended lines and the separator, byte for byte, and the
// placeholder filler.
#include <gtest/gtest.h>

#include <string>

#include "addon/hostdata/host_config.h"
#include "addon/hostdata/news.h"
#include "tests/support/hostdata_fixture.h"

namespace {
// Spelled out here and not taken from news_separator, so a change to that constant shows up as a
// difference. It is 29 blanks, the two characters of `8 and 15 bytes C4, 46 in all, then CR LF.
const std::string separator_line = std::string(29, ' ') + "`8" + std::string(15, '\xC4') + "\r\n";
}

class news_file : public hostdata_test {
protected:
    void SetUp() override {
        hostdata_test::SetUp();
        host_files.news_path = dir + "News Today.txt";  // used as stored, not under the data directory
        // Were the data directory put in front of news_path, the file would end up somewhere else
        // and the checks at news_path would fail.
        host_files.data_dir = dir + "elsewhere/";
    }
};

TEST_F(news_file, appends_lines_and_separators) {
    // An empty line adds no blank line: with flag 1 the file gets the separator alone, with flag 0
    // nothing, yet it is created. The flag counts only when above zero, so -1 acts like 0 and 2
    // like 1.
    struct row {
        const char* name;
        std::string before;
        bool exists;
        std::string line;
        int separator;
        std::string after;
    } rows[] = {
        {"line and separator", "old\r\n", true, "`!Sam `3found `!gold", 1, "old\r\n`!Sam `3found `!gold\r\n" + separator_line},
        {"line only", "", false, "plain", 0, "plain\r\n"},
        {"negative flag: no separator", "x\r\n", true, "y", -1, "x\r\ny\r\n"},
        {"flag above 1 still one separator", "", true, "", 2, separator_line},
        {"empty line, separator", "", false, "", 1, separator_line},
        {"empty line, no separator creates the file", "", false, "", 0, ""},
        {"bytes above 127 as they are", "", false, "\xB0\xDB `# \x01", 0, "\xB0\xDB `# \x01\r\n"},
    };
    for (const auto& r : rows) {
        // `before` is written only for rows with `exists` set; the others must start with no file
        // at all.
        std::filesystem::remove(host_files.news_path);
        if (r.exists) write_bytes(host_files.news_path, r.before);
        add_news(r.line, r.separator);
        EXPECT_TRUE(std::filesystem::exists(host_files.news_path)) << r.name;
        EXPECT_EQ(read_bytes(host_files.news_path), r.after) << r.name;
    }
    EXPECT_EQ(news_separator.size(), 46u);
    EXPECT_EQ(news_separator + "\r\n", separator_line);
}

TEST_F(news_file, unwritable_path_is_a_run_time_error) {
    // One path is empty and the other lies in a directory that does not exist, which add_news is
    // not to create.
    for (const std::string& path : {std::string(), dir + "no such dir/NEWS.TXT"}) {
        host_files.news_path = path;
        EXPECT_THROW(add_news("line", 1), run_time_error) << path;
    }
}

TEST(news_placeholders, fills_the_first_of_each) {
    // *1 is filled first and *2 is then looked for in the result: "name: *1!" becomes "name:
    // Sly*2!" and then "name: SlyFox!". The digit decides which value goes in, not the position,
    // as "*2 before *1" shows. A second mark of the same kind stays as it is.
    struct row {
        const char* tmpl;
        const char* first;
        const char* second;
        const char* filled;
    } rows[] = {
        {"`#*1 `5caught `#*2 `5digging through a trash can.", "Dr. Rudeve", "Sam",
         "`#Dr. Rudeve `5caught `#Sam `5digging through a trash can."},
        {"*1 is here", "Ann", "x", "Ann is here"},
        {"*1 and *1", "A", "B", "A and *1"},
        {"no marks", "A", "B", "no marks"},
        {"name: *1!", "Sly*2", "Fox", "name: SlyFox!"},   // the filled value's *2 is the first one now
        {"*1 then *2 *2", "a", "b", "a then b *2"},
        {"*2 before *1", "one", "two", "two before one"},
        {"`0*1 `2was a nuisance", "Zed", " ", "`0Zed `2was a nuisance"},
        {"*", "A", "B", "*"},
    };
    for (const auto& r : rows) EXPECT_EQ(fill_placeholders(r.tmpl, r.first, r.second), r.filled) << r.tmpl;
}
