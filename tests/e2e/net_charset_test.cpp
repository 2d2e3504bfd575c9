// The caller's character set chosen by asking the caller's terminal: a
// telnet peer that answers the question in every way a terminal may (or not
// at all), a pseudo-terminal caller, and a stock telnet client in a UTF-8
// terminal (a tmux pane).
#include <gtest/gtest.h>

#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/confinement.h"
#include "tests/support/e2e_support.h"
#include "tests/support/telnet_bytes.h"

namespace {

using namespace e2e;

const std::string agreement = wire_bytes({IAC, DO, ECHO_, IAC, DO, SGA});
// CR, a letter that is one column in UTF-8 and three in CP437, and the
// request for the cursor's position.
const std::string question = "\r\xE1\xBA\xA0\x1b[6n";
const std::string wipe = "\r       \r";
const std::string hallway_marker = "Somewhere in the Hall";

// A visit's bytes with the time left it shows (minutes and seconds, which
// depend on when the screen was drawn) blanked out.
// Scanned by hand: GCC 12's <regex> under the sanitizers trips
// -Wmaybe-uninitialized inside std::function.
std::string without_time_left(const std::string& bytes) {
    const std::string label = "Time Remaining: ";
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = bytes.find(label, from)) != std::string::npos;) {
        std::size_t i = at + label.size();
        out.append(bytes, from, i - from);
        from = i;
        // ESC [ digits and semicolons m, then minutes : seconds.
        if (i + 1 >= bytes.size() || bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
        std::size_t j = i + 2;
        while (j < bytes.size() && (is_digit(bytes[j]) || bytes[j] == ';')) ++j;
        if (j >= bytes.size() || bytes[j] != 'm') continue;
        std::size_t k = j + 1, minutes = k;
        while (k < bytes.size() && is_digit(bytes[k])) ++k;
        if (k == minutes || k >= bytes.size() || bytes[k] != ':') continue;
        std::size_t seconds = ++k;
        while (k < bytes.size() && is_digit(bytes[k])) ++k;
        if (k == seconds) continue;
        out.append(bytes, i, j + 1 - i);
        out += "--:--";
        from = k;
    }
    out.append(bytes, from, std::string::npos);
    return out;
}

// Reads what the program sends for `seconds`, as a terminal that answers
// late does meanwhile.
void read_for(caller_line& line, double seconds) {
    double until = now_seconds() + seconds;
    for (double left = seconds; left > 0; left = until - now_seconds())
        if (!line.read_some(static_cast<int>(left * 1000) + 1)) return;
}

// The visit after the keys "x" (for the any-key) and "W" (west from the
// hall): the hallway, back to the hall, and out.
void walk_on_after_x_and_w(caller_line& line) {
    ASSERT_TRUE(line.wait_for(any_key_marker)) << line.transcript;
    ASSERT_TRUE(line.wait_for(hall_marker)) << line.transcript;
    ASSERT_TRUE(line.wait_for(hallway_marker)) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    back_to_hall_and_leave(line);
}

struct answer_case {
    const char* name;
    const char* setting;               // QUILLANE_CHARSET, "" for none
    std::vector<std::string> answer;   // the terminal's answer, sent in these pieces
    double answer_after;               // seconds between the question and the answer
    const char* charset;               // what the visit must then be like
    const char* report;                // the sysop's line on standard error
};

void PrintTo(const answer_case& c, std::ostream* os) { *os << c.name; }

class terminal_answer : public door_host, public ::testing::WithParamInterface<answer_case> {};

// The question goes out first; the caller types "x" before the answer and
// "W" after it. The keys arrive once each and in order (the any-key takes
// x, the hall takes W), the answer never counts as keys (it would be taken
// as commands at the hall, each with a prompt of its own), the choice is on
// standard error, and after the question and its wipe the caller gets the
// very bytes a visit with the chosen setting forced gets.
TEST_P(terminal_answer, choice_keys_and_bytes) {
    const answer_case& c = GetParam();
    if (*c.setting) line.env.emplace_back("QUILLANE_CHARSET", c.setting);
    ASSERT_TRUE(line.start(dir.path, line_kind::socket));
    ASSERT_TRUE(line.wait_for(question)) << line.transcript;
    line.send(agreement);
    line.send("x");
    if (c.answer_after > 0) read_for(line, c.answer_after);
    for (const std::string& piece : c.answer) {
        line.send(piece);
        read_for(line, 0.05);
    }
    line.send("W");
    walk_on_after_x_and_w(line);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_EQ(count_of(line.transcript, prompt_marker), 3) << line.transcript;
    EXPECT_EQ(read_bytes(dir.path + "stderr.txt"), std::string(c.report) + "\n" + node_confinement_line() + end_line("left") + "\n");
    expect_record_saved_and_left();

    const std::string opening = telnet_offers + question + wipe;
    ASSERT_EQ(line.transcript.substr(0, opening.size()), opening) << line.transcript;
    std::string after_probe = line.transcript.substr(opening.size());

    caller_line forced;
    forced.env.emplace_back("QUILLANE_CHARSET", c.charset);
    ASSERT_TRUE(forced.start(dir.path, line_kind::socket));
    forced.send(agreement + "xW");
    walk_on_after_x_and_w(forced);
    if (HasFatalFailure()) return;
    ASSERT_EQ(forced.transcript.substr(0, telnet_offers.size()), telnet_offers);
    std::string forced_after = forced.transcript.substr(telnet_offers.size());
    ASSERT_NE(without_time_left(after_probe), after_probe) << "no time left shown";
    EXPECT_EQ(without_time_left(after_probe), without_time_left(forced_after));
}

const std::string utf8_report = "Caller's character set: UTF-8 (terminal answered)";
const std::string cp437_report = "Caller's character set: CP437 (terminal answered)";
const std::string silent_report = "Caller's character set: CP437 (no answer)";
const std::string garbage_report = "Caller's character set: CP437 (answer not understood)";

INSTANTIATE_TEST_SUITE_P(
    answers, terminal_answer,
    ::testing::Values(
        answer_case{"utf8_column_2", "", {"\x1b[24;2R"}, 0, "utf8", utf8_report.c_str()},
        answer_case{"cp437_column_4", "", {"\x1b[24;4R"}, 0, "cp437", cp437_report.c_str()},
        answer_case{"asked_for_by_name", "AUTO", {"\x1b[1;2R"}, 0, "utf8", utf8_report.c_str()},
        answer_case{"no_answer", "", {}, 0, "cp437", silent_report.c_str()},
        answer_case{"garbage", "", {"\x1b[?1;2c"}, 0, "cp437", garbage_report.c_str()},
        answer_case{"late_within_the_second", "", {"\x1b[3;2R"}, 0.9, "utf8", utf8_report.c_str()},
        answer_case{"too_late", "", {"\x1b[3;2R"}, 1.5, "cp437", silent_report.c_str()},
        // Every report within the second is the terminal's, however many.
        answer_case{"two_reports", "", {"\x1b[24;2R", "\x1b[24;2R"}, 0, "utf8", utf8_report.c_str()},
        answer_case{"ten_reports", "", std::vector<std::string>(10, "\x1b[1;4R"), 0, "cp437",
                    cp437_report.c_str()},
        // Split over two segments with a telnet command inside.
        answer_case{"split_around_a_command", "", {"\x1b[2", wire_bytes({IAC, NOP}) + "4;2R"}, 0, "utf8",
                    utf8_report.c_str()}),
    [](const auto& instance) { return std::string(instance.param.name); });

struct asking_case {
    const char* name;
    line_kind kind;
    const char* telnet;    // QUILLANE_TELNET, "" for none
    const char* charset;   // QUILLANE_CHARSET, "" for none
    bool asks;
};

void PrintTo(const asking_case& c, std::ostream* os) { *os << c.name; }

class asking_connections : public door_host, public ::testing::WithParamInterface<asking_case> {};

// Wherever a terminal may be at the other end (telnet, a socket, a
// pseudo-terminal, a serial line) the terminal is asked unless a character
// set is set; pipes only when `auto` is set. A connection that is not asked
// starts with the clear screen as before.
TEST_P(asking_connections, ask_only_where_expected) {
    const asking_case& c = GetParam();
    if (*c.telnet) line.env.emplace_back("QUILLANE_TELNET", c.telnet);
    if (*c.charset) line.env.emplace_back("QUILLANE_CHARSET", c.charset);
    if (c.kind == line_kind::serial)
        write_bytes(dir.path + "MODEM.CFG", crlf_lines({"Sam Sysop", "1", "0", "8", "0", "1", "0", "0", "0"}));
    ASSERT_TRUE(line.start(dir.path, c.kind));
    ASSERT_TRUE(line.wait_for(any_key_marker)) << line.transcript;
    EXPECT_EQ(line.transcript.find(question) != std::string::npos, c.asks) << line.transcript;
    bool telnet = line.transcript.compare(0, telnet_offers.size(), telnet_offers) == 0;
    std::string sent = line.transcript.substr(telnet ? telnet_offers.size() : 0);
    EXPECT_EQ(sent.substr(0, 4), c.asks ? question.substr(0, 4) : "\x1b[2J");
    line.hang_up();
    ASSERT_TRUE(line.wait_exit(hangup_deadline));
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
}

INSTANTIATE_TEST_SUITE_P(
    connections, asking_connections,
    ::testing::Values(asking_case{"socket", line_kind::socket, "", "", true},
                      asking_case{"socket_cp437", line_kind::socket, "", "cp437", false},
                      asking_case{"socket_utf8", line_kind::socket, "", "utf8", false},
                      asking_case{"socket_other_word", line_kind::socket, "", "latin1", true},
                      asking_case{"socket_telnet_off", line_kind::socket, "off", "", true},
                      asking_case{"socket_telnet_off_cp437", line_kind::socket, "off", "cp437", false},
                      asking_case{"socket_telnet_off_auto", line_kind::socket, "off", "auto", true},
                      asking_case{"pipes", line_kind::pipes, "", "", false},
                      asking_case{"pipes_telnet_on", line_kind::pipes, "on", "", true},
                      asking_case{"pipes_auto", line_kind::pipes, "", "auto", true},
                      asking_case{"pty", line_kind::pty, "", "", true},
                      asking_case{"pty_cp437", line_kind::pty, "", "cp437", false},
                      asking_case{"serial", line_kind::serial, "", "", true},
                      asking_case{"serial_cp437", line_kind::serial, "", "cp437", false},
                      asking_case{"serial_auto", line_kind::serial, "", "auto", true}),
    [](const auto& instance) { return std::string(instance.param.name); });

struct pty_case {
    const char* name;
    const char* setting;       // QUILLANE_CHARSET, "" for none
    std::string answer;        // the terminal's answer, "" for none
    std::string prompt_left;   // the any-key prompt's first « as the caller gets it
};

void PrintTo(const pty_case& c, std::ostream* os) { *os << c.name; }

class pty_answer : public door_host, public ::testing::WithParamInterface<pty_case> {};

// A caller on a pseudo-terminal (a telnet server's, a BBS's, an ssh
// session's), with `auto` set or nothing: the terminal is raw while it
// answers, so the answer and the keys around it come through unchanged and
// are told apart as on a socket. A terminal that never answers gets CP437
// once the second is over, and the keys typed meanwhile are kept.
TEST_P(pty_answer, answer_decides_on_a_terminal) {
    const pty_case& c = GetParam();
    if (*c.setting) line.env.emplace_back("QUILLANE_CHARSET", c.setting);
    ASSERT_TRUE(line.start(dir.path, line_kind::pty));
    ASSERT_TRUE(line.wait_for(question)) << line.transcript;
    const double asked = now_seconds();
    line.send("x" + c.answer + "W");
    // The wipe of the question follows its end: at once after an answer,
    // after the second when there is none.
    ASSERT_TRUE(line.wait_for(wipe)) << line.transcript;
    const double waited = now_seconds() - asked;
    if (c.answer.empty()) {
        EXPECT_GE(waited, 0.9);
    }
    walk_on_after_x_and_w(line);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_EQ(count_of(line.transcript, prompt_marker), 3) << line.transcript;
    EXPECT_NE(line.transcript.find(c.prompt_left + "PresS"), std::string::npos) << line.transcript;
    expect_record_saved_and_left();
    expect_terminal_given_back(line.caller_keep);
}

INSTANTIATE_TEST_SUITE_P(terminals, pty_answer,
                         ::testing::Values(pty_case{"utf8_auto", "auto", "\x1b[7;2R", "\xC2\xAB"},
                                           pty_case{"cp437_auto", "auto", "\x1b[7;4R", "\xAE"},
                                           pty_case{"utf8_unset", "", "\x1b[7;2R", "\xC2\xAB"},
                                           pty_case{"cp437_unset", "", "\x1b[7;4R", "\xAE"},
                                           pty_case{"silent_unset", "", "", "\xAE"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

struct cut_case {
    const char* name;
    int how;   // 0 the line closed, else the signal
};

void PrintTo(const cut_case& c, std::ostream* os) { *os << c.name; }

class cut_during_question : public door_host, public ::testing::WithParamInterface<cut_case> {};

// The caller goes away, or the BBS ends the door, while the answer is
// awaited: the visit ends with status 0 and leaves the files as they were.
TEST_P(cut_during_question, ends_cleanly) {
    const cut_case& c = GetParam();
    ASSERT_TRUE(line.start(dir.path, line_kind::socket));
    ASSERT_TRUE(line.wait_for(question)) << line.transcript;
    if (c.how == 0) line.hang_up();
    else ::kill(line.pid, c.how);
    ASSERT_TRUE(line.wait_exit(hangup_deadline)) << line.transcript;
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_EQ(read_bytes(data + "PLAYERS.DAT"), players_before);
    EXPECT_EQ(time_left(), original_time_left);
}

INSTANTIATE_TEST_SUITE_P(ends, cut_during_question,
                         ::testing::Values(cut_case{"line_closed", 0}, cut_case{"sighup", SIGHUP},
                                           cut_case{"sigterm", SIGTERM}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A stock telnet client in a UTF-8 terminal with nothing set: the terminal
// answers for itself, so the any-key prompt's « and » show as they should
// and the conversation's field shows all that is typed into it, with the
// field's half-block cursor after it.
TEST_F(door_host, stock_telnet_client_in_a_utf8_terminal) {
    ASSERT_TRUE(line.start(dir.path, line_kind::tmux_telnet)) << "are tmux and telnet installed? (make deps)";
    ASSERT_TRUE(line.pane_wait_for("\u00AB\u00AB\u00ABPresS AnY KeY To ContinuE\u00BB\u00BB\u00BB")) << line.pane();
    line.pane_type("x");
    ASSERT_TRUE(line.pane_wait_for(prompt_marker)) << line.pane();
    line.pane_type("W");
    ASSERT_TRUE(line.pane_wait_for(hallway_marker)) << line.pane();
    line.pane_type("W");
    ASSERT_TRUE(line.pane_wait_for("End of the Hall")) << line.pane();
    line.pane_type("T");
    ASSERT_TRUE(line.pane_wait_for("Say Something:")) << line.pane();
    line.pane_type("hello there");
    ASSERT_TRUE(line.pane_wait_for("Say Something: hello there\u2590")) << line.pane();
    line.hang_up();
    ::kill(line.pid, SIGHUP);
    ASSERT_TRUE(line.wait_exit(hangup_deadline));
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    // The line's end and the signal race each other: either may be seen first.
    const std::string reports = read_bytes(dir.path + "stderr.txt");
    const std::string before_end = utf8_report + "\n" + node_confinement_line();
    EXPECT_TRUE(reports == before_end + end_line("signal SIGHUP (hang-up)") + "\n" ||
                reports == before_end + end_line("hang-up or dropped line") + "\n")
        << reports;
}

}  // namespace
