// The caller's arrow and function keys, as terminals send them, reaching the
// real add-on over each kind of line: at the hall and in the hallway every
// one is a single unrecognised command. None of their letters is taken as a
// command of its own, so Left digs nothing in the trash can and Down starts
// no nuisance.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/e2e_support.h"

namespace {

using namespace e2e;

struct keys_case {
    const char* name;
    line_kind kind;
};

void PrintTo(const keys_case& c, std::ostream* os) { *os << c.name; }

class caller_keys : public door_host, public ::testing::WithParamInterface<keys_case> {};

const char* const not_here = "That is not something you can do here.";

// Up, Down, Right, Left; F1-F4 as SS3 and F1 as a CSI with parameters.
const std::vector<std::string> terminal_keys = {
    "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[11~",
};

TEST_P(caller_keys, arrow_and_function_keys_are_no_commands) {
    const keys_case& c = GetParam();
    // No character-set question: the test's side is no terminal that answers it.
    line.env.emplace_back("QUILLANE_CHARSET", "cp437");
    ASSERT_TRUE(line.start(dir.path, c.kind));
    reach_hall("x");
    const std::string trash_before = read_bytes(data + "Quillane.Trs");

    // Each key, one at a time, answered before the next is sent; returns
    // what the program sent meanwhile.
    const auto press_each = [&]() -> std::string {
        const std::size_t from = line.seen;
        for (const std::string& key : terminal_keys) {
            line.send(key);
            if (!line.wait_for(not_here) || !line.wait_for(prompt_marker)) {
                ADD_FAILURE() << "no answer to " << ::testing::PrintToString(key) << "\n" << line.transcript;
                return "";
            }
        }
        return line.transcript.substr(from, line.seen - from);
    };

    const std::string at_hall = press_each();
    if (HasFailure()) return;
    line.send("W");
    ASSERT_TRUE(line.wait_for("Somewhere in the Hall")) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    const std::string in_hallway = press_each();
    if (HasFailure()) return;
    back_to_hall_and_leave(line);
    if (HasFatalFailure()) return;

    EXPECT_TRUE(line.exited_with_zero()) << line.transcript;
    const int pressed = static_cast<int>(terminal_keys.size());
    for (const auto& [where, shown] : {std::pair{"hall", at_hall}, std::pair{"hallway", in_hallway}}) {
        EXPECT_EQ(count_of(shown, not_here), pressed) << where << "\n" << shown;
        EXPECT_EQ(count_of(shown, prompt_marker), pressed) << where << "\n" << shown;
    }
    // One answer a key in the whole visit, nothing after the last.
    EXPECT_EQ(count_of(line.transcript, not_here), 2 * pressed) << line.transcript;
    EXPECT_EQ(line.transcript.find("Rummaging in Trash Can"), std::string::npos) << line.transcript;
    EXPECT_EQ(line.transcript.find("So what will you do?"), std::string::npos) << line.transcript;
    EXPECT_EQ(line.transcript.find("Colour codes are a backquote"), std::string::npos) << line.transcript;
    // No dig, no nuisance: the record is as it was (the marks included), and
    // the trash list holds nobody new.
    expect_record_saved_and_left();
    EXPECT_EQ(read_bytes(data + "Quillane.Trs"), trash_before);
}

INSTANTIATE_TEST_SUITE_P(lines, caller_keys,
                         ::testing::Values(keys_case{"pipes", line_kind::pipes},
                                           keys_case{"socket", line_kind::socket},
                                           keys_case{"pty", line_kind::pty}),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
