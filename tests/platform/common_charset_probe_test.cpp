// The question to the caller's terminal, as pure code: what the caller
// sends, at which time, against the choice, the report line and the keys.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/charset_probe.h"

namespace {

// `bytes` arrive at `at` seconds after the question; an empty delivery only
// lets the time pass.
struct delivery {
    double at;
    std::string bytes;
};

struct probe_case {
    const char* name;
    std::vector<delivery> deliveries;
    charset_choice choice;
    const char* report;
    std::string keys;       // the caller's keys, in order
    bool watching_after;    // still taking out a report that may come
};

void PrintTo(const probe_case& c, std::ostream* os) { *os << c.name; }

struct outcome {
    charset_choice choice;
    std::string report;
    std::string keys;
    bool watching;
};

// Runs the deliveries (each whole, or byte by byte at its time) and lets
// three seconds pass after the last.
outcome run(const std::vector<delivery>& deliveries, bool byte_by_byte) {
    charset_probe p;
    charset_probe_start(p, 100.0);
    std::string keys;
    double last = 0;
    for (const delivery& d : deliveries) {
        double now = 100.0 + d.at;
        keys += charset_probe_expire(p, now);
        if (byte_by_byte) {
            for (char c : d.bytes) keys += charset_probe_receive(p, std::string(1, c), now);
        } else {
            keys += charset_probe_receive(p, d.bytes, now);
        }
        last = d.at;
    }
    for (double t = last; t <= last + 3.0; t += 0.05) keys += charset_probe_expire(p, 100.0 + t);
    return {p.choice, charset_probe_report(p), keys, charset_probe_watching(p)};
}

class probe_answers : public ::testing::TestWithParam<probe_case> {};

// Ten position reports, column 4 first, each after `key`.
std::string ten_reports(const std::string& key = "") {
    std::string bytes;
    for (int i = 0; i < 10; ++i) bytes += key + "\x1b[" + std::to_string(i + 1) + ";" + std::to_string(4 - i % 3) + "R";
    return bytes;
}

TEST_P(probe_answers, choice_report_and_keys) {
    const probe_case& c = GetParam();
    for (bool split : {false, true}) {
        outcome o = run(c.deliveries, split);
        const char* how = split ? "byte by byte" : "whole";
        EXPECT_EQ(o.choice, c.choice) << how;
        EXPECT_EQ(o.report, c.report) << how;
        EXPECT_EQ(o.keys, c.keys) << how;
        EXPECT_EQ(o.watching, c.watching_after) << how;
    }
}

const auto utf8 = charset_choice::utf8;
const auto cp437 = charset_choice::cp437;
const char* const utf8_answered = "Caller's character set: UTF-8 (terminal answered)";
const char* const cp437_answered = "Caller's character set: CP437 (terminal answered)";
const char* const no_answer = "Caller's character set: CP437 (no answer)";
const char* const not_understood = "Caller's character set: CP437 (answer not understood)";

INSTANTIATE_TEST_SUITE_P(
    cases, probe_answers,
    ::testing::Values(
        // The column decides; the row does not matter.
        probe_case{"column_2_is_utf8", {{0.05, "\x1b[12;2R"}}, utf8, utf8_answered, "", false},
        probe_case{"column_4_is_cp437", {{0.05, "\x1b[12;4R"}}, cp437, cp437_answered, "", false},
        probe_case{"column_3_is_cp437", {{0.05, "\x1b[1;3R"}}, cp437, cp437_answered, "", false},
        probe_case{"column_12_is_cp437", {{0.05, "\x1b[1;12R"}}, cp437, cp437_answered, "", false},
        probe_case{"long_row", {{0.05, "\x1b[99999999999999;2R"}}, utf8, utf8_answered, "", false},
        probe_case{"row_left_out", {{0.05, "\x1b[;2R"}}, utf8, utf8_answered, "", false},
        probe_case{"column_left_out_is_1", {{0.05, "\x1b[5R"}}, cp437, cp437_answered, "", false},
        // Silence, and answers that are no position report.
        probe_case{"no_answer", {}, cp437, no_answer, "", true},
        probe_case{"device_attributes", {{0.1, "\x1b[?1;2c"}}, cp437, not_understood, "", true},
        probe_case{"three_numbers", {{0.1, "\x1b[2;2;2R"}}, cp437, not_understood, "", true},
        probe_case{"other_final_byte", {{0.1, "\x1b[2;2x"}}, cp437, not_understood, "", true},
        probe_case{"overlong", {{0.1, "\x1b[" + std::string(100, '1') + ";2R"}}, cp437, not_understood, "",
                   true},
        probe_case{"broken_off_by_a_control_byte", {{0.1, "\x1b[2;2\r"}}, cp437, not_understood, "\r", true},
        probe_case{"garbage_then_a_report", {{0.1, "\x1b[?1;2c"}, {0.2, "\x1b[3;2R"}}, utf8, utf8_answered, "",
                   false},
        // Late: just inside the second, just past it, begun inside and ended past it.
        probe_case{"at_0_9_seconds", {{0.9, "\x1b[3;2R"}}, utf8, utf8_answered, "", false},
        probe_case{"at_1_5_seconds_taken_out", {{1.5, "\x1b[3;2R"}}, cp437, no_answer, "", false},
        probe_case{"begun_in_time_ended_late", {{0.95, "\x1b[3;"}, {1.1, "2R"}}, cp437, no_answer, "", false},
        // The caller's keys, kept once each and in order.
        probe_case{"keys_before_and_after", {{0.1, "x"}, {0.2, "\x1b[3;2R"}, {0.3, "W"}}, utf8, utf8_answered,
                   "xW", false},
        probe_case{"keys_around_the_answer_in_one_read", {{0.1, "ab\x1b[3;2Rcd"}}, utf8, utf8_answered, "abcd",
                   false},
        probe_case{"utf8_key_bytes_kept_raw", {{0.1, "\xC3\xA9"}, {0.2, "\x1b[3;2R"}}, utf8, utf8_answered,
                   "\xC3\xA9", false},
        probe_case{"keys_and_no_answer", {{0.1, "x\r\n"}, {1.2, "W"}}, cp437, no_answer, "x\r\nW", true},
        probe_case{"escape_key_then_a_letter", {{0.1, "\x1b"}, {0.2, "q"}, {0.3, "\x1b[3;2R"}}, utf8,
                   utf8_answered, "\x1bq", false},
        probe_case{"escape_key_twice", {{0.1, "\x1b\x1b"}, {0.3, "\x1b[3;2R"}}, utf8, utf8_answered, "\x1b\x1b",
                   false},
        probe_case{"escape_key_alone", {{0.1, "\x1b"}}, cp437, no_answer, "\x1b", true},
        probe_case{"escape_key_then_the_report", {{0.1, "\x1b"}, {0.2, "\x1b[3;4R"}}, cp437, cp437_answered,
                   "\x1b", false},
        // During the wait every sequence is the terminal's; after it only a
        // report is taken out, and a cursor key or a report-like start that
        // breaks off is the caller's.
        probe_case{"cursor_key_during_the_wait", {{0.1, "\x1b[A"}, {0.2, "\x1b[3;2R"}}, utf8, utf8_answered, "",
                   false},
        probe_case{"cursor_key_after_a_silent_second", {{1.2, "\x1b[A"}}, cp437, no_answer, "\x1b[A", true},
        probe_case{"report_like_start_broken_off", {{1.2, "\x1b[12"}, {1.3, "x"}}, cp437, no_answer, "\x1b[12x",
                   true},
        probe_case{"report_like_start_left_alone", {{1.2, "\x1b[1;"}}, cp437, no_answer, "\x1b[1;", true},
        probe_case{"garbage_begun_in_the_wait_left_alone", {{0.5, "\x1b[?1"}}, cp437, no_answer, "", true},
        // Every report within the second is the terminal's, however many
        // come; the first one makes the choice, and keys between them stay
        // in order.
        probe_case{"two_reports_in_the_wait", {{0.1, "\x1b[3;2R"}, {0.2, "\x1b[1;2R"}}, utf8, utf8_answered, "",
                   false},
        probe_case{"ten_reports_in_the_wait", {{0.1, ten_reports()}}, cp437, cp437_answered, "", false},
        probe_case{"ten_reports_between_keys", {{0.1, ten_reports("k")}}, cp437, cp437_answered, "kkkkkkkkkk",
                   false},
        probe_case{"a_second_report_and_a_lone_escape", {{0.1, "\x1b[3;2R"}, {0.2, "\x1b[1;2R\x1b"}}, utf8,
                   utf8_answered, "\x1b", false},
        probe_case{"escape_key_held_across_the_end_of_the_wait",
                   {{0.1, "\x1b[3;2R"}, {0.95, "\x1b"}, {1.1, ";2"}}, utf8, utf8_answered, "\x1b;2", false},
        // After the second, once a report came, nothing is taken out any
        // more: the caller's bytes arrive as they are.
        probe_case{"after_the_wait_everything_passes", {{0.1, "\x1b[3;2R"}, {1.2, "\x1b[1;2R\x1b"}}, utf8,
                   utf8_answered, "\x1b[1;2R\x1b", false}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The wait's deadline, then a held sequence's, then nothing.
TEST(charset_probe, next_due) {
    charset_probe p;
    charset_probe_start(p, 10.0);
    EXPECT_DOUBLE_EQ(charset_probe_next_due(p), 10.0 + charset_probe_patience);
    EXPECT_EQ(charset_probe_expire(p, 10.5), "");
    EXPECT_EQ(p.choice, charset_choice::undecided);
    // An answer makes the choice, but the wait keeps its deadline.
    EXPECT_EQ(charset_probe_receive(p, "\x1b[1;2R", 10.6), "");
    EXPECT_EQ(p.choice, charset_choice::utf8);
    EXPECT_DOUBLE_EQ(charset_probe_next_due(p), 10.0 + charset_probe_patience);
    EXPECT_TRUE(charset_probe_watching(p));
    EXPECT_EQ(charset_probe_expire(p, 11.0), "");
    EXPECT_EQ(p.choice, charset_choice::utf8);
    EXPECT_EQ(charset_probe_next_due(p), -1);
    EXPECT_FALSE(charset_probe_watching(p));

    // Silence: a held sequence after the wait has a moment of its own.
    charset_probe_start(p, 20.0);
    EXPECT_EQ(charset_probe_expire(p, 21.0), "");
    EXPECT_EQ(p.choice, charset_choice::cp437);
    EXPECT_EQ(charset_probe_next_due(p), -1);
    EXPECT_EQ(charset_probe_receive(p, "\x1b[", 21.5), "");
    EXPECT_DOUBLE_EQ(charset_probe_next_due(p), 21.5 + held_sequence_patience);
    EXPECT_EQ(charset_probe_expire(p, 21.5 + held_sequence_patience), "\x1b[");
    EXPECT_EQ(charset_probe_next_due(p), -1);
}

}  // namespace
