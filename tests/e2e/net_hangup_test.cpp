// Hang-ups at different points of a visit, on different connections: the
// caller dropping the line, SIGHUP from the BBS, SIGTERM. Each time the
// program ends at once through the return to the host: the player record is
// written once more, with the in-area mark cleared and nothing else changed,
// the time-left file keeps what the host wrote, the exit status is 0, and
// the sysop's log has one line saying which of them it was.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/confinement.h"
#include "tests/support/e2e_support.h"

namespace {

using namespace e2e;

enum class visit_point {
    output,       // held inside a long output the caller does not take
    prompt,       // waiting at the command prompt
    input_line,   // half a line typed into the nuisance deed
    chat,         // the sysop has broken in to chat
};
enum class line_end { close, sighup, sigterm };

struct hangup_case {
    std::string name;
    line_kind kind;
    visit_point at;
    line_end how;
};

void PrintTo(const hangup_case& c, std::ostream* os) { *os << c.name; }

std::vector<hangup_case> hangup_cases() {
    struct point_kinds {
        visit_point at;
        const char* point_name;
        std::vector<std::pair<line_kind, const char*>> kinds;
    };
    const std::vector<point_kinds> points = {
        {visit_point::output, "output", {{line_kind::pipes, "pipes"}, {line_kind::socket, "telnet"}}},
        {visit_point::prompt, "prompt", {{line_kind::socket, "telnet"}, {line_kind::serial, "serial"}}},
        {visit_point::input_line, "input_line", {{line_kind::socket, "telnet"}, {line_kind::serial, "serial"}}},
        {visit_point::chat, "chat", {{line_kind::pipes, "pipes"}, {line_kind::serial, "serial"}}},
    };
    const std::pair<line_end, const char*> ends[] = {
        {line_end::close, "close"}, {line_end::sighup, "sighup"}, {line_end::sigterm, "sigterm"}};
    std::vector<hangup_case> cases;
    for (const point_kinds& p : points)
        for (const auto& [kind, kind_name] : p.kinds)
            for (const auto& [how, end_name] : ends)
                cases.push_back({std::string(p.point_name) + "_" + kind_name + "_" + end_name, kind, p.at, how});
    // A stock telnet client whose terminal goes away, and one whose door is
    // told to end while a line is being typed.
    cases.push_back({"prompt_telnet_client_close", line_kind::telnet_client, visit_point::prompt, line_end::close});
    cases.push_back(
        {"input_line_telnet_client_sigterm", line_kind::telnet_client, visit_point::input_line, line_end::sigterm});
    return cases;
}

class line_drop : public door_host, public ::testing::WithParamInterface<hangup_case> {};

TEST_P(line_drop, ends_at_once_with_the_record_saved_once) {
    const hangup_case& c = GetParam();
    write_counter saves(data + "PLAYERS.DAT");
    ASSERT_GE(saves.fd, 0);
    if (c.kind == line_kind::serial)
        write_bytes(dir.path + "MODEM.CFG", crlf_lines({"Sam Sysop", "1", "0", "8", "0", "1", "0", "0", "0"}));
    // The input field's cursor is looked for as its CP437 byte.
    line.env.emplace_back("QUILLANE_CHARSET", "cp437");
    line.small_buffers = c.at == visit_point::output;
    ASSERT_TRUE(line.start(dir.path, c.kind,
                           c.at == visit_point::chat ? input_mode::sysop_console : input_mode::normal));
    // A telnet peer agrees to the offers, as clients do.
    if (c.kind == line_kind::socket) line.send("\xff\xfd\x01\xff\xfd\x03");

    switch (c.at) {
    case visit_point::output:
        // The any-key and a long run of redraws typed ahead; the caller reads
        // nothing, so the program is soon held inside a display.
        ASSERT_TRUE(line.wait_for(any_key_marker)) << line.transcript;
        line.send("x" + std::string(60, '?'));
        ASSERT_TRUE(line.wait_output_held()) << "the program's output was never held";
        // Let it settle in its wait for room, so no write of the file is
        // still under way when the count is taken.
        ::poll(nullptr, 0, 100);
        break;
    case visit_point::prompt:
        reach_hall("x");
        break;
    case visit_point::input_line:
        reach_hall("x");
        line.send("W");
        ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
        line.send("B");
        ASSERT_TRUE(line.wait_for("So what will you do?")) << line.transcript;
        ASSERT_TRUE(line.wait_for("\xDE\b")) << line.transcript;   // the field's cursor
        line.send("ab");
        ASSERT_TRUE(line.wait_for("b")) << line.transcript;
        break;
    case visit_point::chat:
        reach_hall("x");
        sysop_types("\x14");
        ASSERT_TRUE(line.wait_for("has broken in to ")) << line.transcript;
        line.send("hi");
        ASSERT_TRUE(line.wait_for("i")) << line.transcript;
        break;
    }
    ASSERT_EQ(in_area_mark(), '+') << "the visit had not marked the record";
    saves.take();

    switch (c.how) {
    case line_end::close: line.hang_up(); break;
    case line_end::sighup: ::kill(line.pid, SIGHUP); break;
    case line_end::sigterm: ::kill(line.pid, SIGTERM); break;
    }
    // A caller held inside an output stays stalled: the program must end
    // without ever getting rid of the rest.
    ASSERT_TRUE(line.wait_exit(hangup_deadline, c.at != visit_point::output))
        << "still running after " << hangup_deadline << " s\n" << line.transcript;
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_EQ(saves.take(), 1) << "the record was not written exactly once at the end";
    // The mark cleared, and no other byte of any record changed.
    expect_record_saved_and_left();
    EXPECT_EQ(time_left(), original_time_left);
    // The sysop's log says how the visit ended (in a chat the program's
    // standard error is the sysop's terminal, not a log).
    if (c.at != visit_point::chat) {
        const char* way = c.how == line_end::close    ? "hang-up or dropped line"
                          : c.how == line_end::sighup ? "signal SIGHUP (hang-up)"
                                                      : "signal SIGTERM";
        EXPECT_EQ(read_bytes(dir.path + "stderr.txt"), node_confinement_line() + end_line(way) + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(points, line_drop, ::testing::ValuesIn(hangup_cases()),
                         [](const auto& instance) { return instance.param.name; });

}  // namespace
