// The visit history's lines: texts with every byte that needs escaping come
// back as they went, the file keeps its newest visits, and lines that are
// not visits are passed over and dropped at the next rewrite.
#include <gtest/gtest.h>

#include <string>

#include "platform/visit_history.h"

namespace {

visit_record sample(int n) {
    visit_record v;
    v.started = "2026-12-25 08:00:00";
    v.ended = "2026-12-25 08:12:59";
    v.node = n;
    v.caller = "Caller " + std::to_string(n);
    v.player = "Player";
    v.minutes = 12;
    v.ending = "left";
    v.signal = "";
    v.money = 120;
    v.experience = -5;
    v.hit_points = 0;
    return v;
}

void expect_same(const visit_record& a, const visit_record& b) {
    EXPECT_EQ(a.started, b.started);
    EXPECT_EQ(a.ended, b.ended);
    EXPECT_EQ(a.node, b.node);
    EXPECT_EQ(a.caller, b.caller);
    EXPECT_EQ(a.player, b.player);
    EXPECT_EQ(a.minutes, b.minutes);
    EXPECT_EQ(a.ending, b.ending);
    EXPECT_EQ(a.message, b.message);
    EXPECT_EQ(a.signal, b.signal);
    EXPECT_EQ(a.money, b.money);
    EXPECT_EQ(a.experience, b.experience);
    EXPECT_EQ(a.hit_points, b.hit_points);
    EXPECT_EQ(a.trash_can, b.trash_can);
}

TEST(visit_history, texts_of_any_bytes_come_back_whole) {
    const std::string texts[] = {"", "-", "--", "a\tb", "line\nfeed", "cr\r", "back\\slash", "\\t",
                                 std::string("nul\0and\x1b[2J", 12), "\xb0\xdb\xff"};
    for (const std::string& t : texts) {
        visit_record v = sample(3);
        v.caller = t;
        v.player = t;
        v.trash_can = t;
        const std::string line = history_encode(v);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        visit_record back;
        ASSERT_TRUE(history_decode(line, back)) << line;
        expect_same(back, v);
    }
}

TEST(visit_history, the_header_names_the_fields_and_is_no_visit) {
    EXPECT_EQ(history_header(),
              "started\tended\tnode\tcaller\tplayer\tminutes\tending\tmessage\tsignal\tmoney\t"
              "experience\thit_points\ttrash_can");
    visit_record v;
    EXPECT_FALSE(history_decode(history_header(), v));
    EXPECT_EQ(history_encode(sample(2)),
              "2026-12-25 08:00:00\t2026-12-25 08:12:59\t2\tCaller 2\tPlayer\t12\tleft\t0\t-\t+120\t-5\t0\t-");
}

TEST(visit_history, a_history_file_is_known_by_its_exact_name) {
    struct name_case {
        const char* name;
        bool is_one;
        int node;
    } cases[] = {
        {"quillane-visits.0", true, 0},    {"quillane-visits.12", true, 12}, {"quillane-visits.-5", true, -5},
        {"quillane-visits.", false, 0},    {"quillane-visits.012", false, 0}, {"quillane-visits.-0", false, 0},
        {"quillane-visits.+3", false, 0},  {"quillane-visits.1x", false, 0}, {"quillane-visits.1234567", false, 0},
        {"Quillane-visits.1", false, 0},   {".quillane-visits.1.123.abcdef", false, 0}, {"quillane-visit", false, 0},
    };
    for (const name_case& c : cases) {
        int node = 99;
        EXPECT_EQ(history_file_node(c.name, node), c.is_one) << c.name;
        if (c.is_one) {
            EXPECT_EQ(node, c.node) << c.name;
            EXPECT_EQ(history_file_name(node), c.name);
        }
    }
}

TEST(visit_history, broken_lines_are_not_visits) {
    const std::string good = history_encode(sample(1));
    const std::string broken[] = {
        "", "garbage", good + "\textra", good.substr(0, good.rfind('\t')),
        "2026-12-25 8:00:00" + good.substr(19),            // a time not of the form
        good.substr(0, 40) + "x" + good.substr(41),         // the node not a number
        "2026-12-25 08:00:00\t2026-12-25 08:12:59\t1\tbad\\q\tP\t1\tleft\t0\t-\t0\t0\t0\t-",
        "2026-12-25 08:00:00\t2026-12-25 08:12:59\t1\tend\\\tP\t1\tleft\t0\t-\t0\t0\t0\t-",
        "2026-12-25 08:00:00\t2026-12-25 08:12:59\t1\tC\tP\t1\tleft\t0\t-\t99999999999999999999\t0\t0\t-",
        // Forms the encoder never writes: a number with a needless sign or
        // zero, a raw CR, an empty text, a dash escaped inside a text.
        "2026-12-25 08:00:00\t2026-12-25 08:12:59\t1\tC\tP\t1\tleft\t0\t-\t-0\t0\t0\t-",
        "2026-12-25 08:00:00\t2026-12-25 08:12:59\t1\tC\tP\t1\tleft\t0\t-\t5\t0\t0\t-",
        "2026-12-25 08:00:00\t2026-12-25 08:12:59\t01\tC\tP\t1\tleft\t0\t-\t0\t0\t0\t-",
        "2026-12-25 08:00:00\t2026-12-25 08:12:59\t1\tC\r\tP\t1\tleft\t0\t-\t0\t0\t0\t-",
        "2026-12-25 08:00:00\t2026-12-25 08:12:59\t1\t\tP\t1\tleft\t0\t-\t0\t0\t0\t-",
        "2026-12-25 08:00:00\t2026-12-25 08:12:59\t1\ta\\-\tP\t1\tleft\t0\t-\t0\t0\t0\t-",
    };
    for (const std::string& line : broken) {
        visit_record v;
        EXPECT_FALSE(history_decode(line, v)) << line;
    }
}

TEST(visit_history, the_file_keeps_the_newest_visits) {
    std::string text;
    for (int n = 1; n <= 150; ++n) text = history_append(text, sample(n));
    EXPECT_EQ(text.substr(0, text.find('\n')), history_header());
    const std::vector<visit_record> visits = history_read(text);
    ASSERT_EQ(visits.size(), history_keep);
    EXPECT_EQ(visits.front().node, 51);
    EXPECT_EQ(visits.back().node, 150);
    // Lines that are not visits (a cut last line, a stray text) do not count
    // against the hundred and are gone after the next rewrite.
    std::string damaged = "stray\n" + history_append("", sample(1)) + "2026-12-25 08:0";
    const std::string after = history_append(damaged, sample(2));
    EXPECT_EQ(after, history_header() + "\n" + history_encode(sample(1)) + "\n" + history_encode(sample(2)) + "\n");
}

}  // namespace
