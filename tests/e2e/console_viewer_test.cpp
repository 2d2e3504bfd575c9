// The sysop's viewer, quillane-console, against real nodes whose callers are
// on pipes (no local console at all): it shows the node's local screen,
// takes the sysop's keys as local keys (the chat), and whatever happens to
// it the node and its caller go on exactly as without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console_link.h"
#include "platform/screen.h"
#include "tests/support/console_client.h"
#include "tests/support/console_support.h"
#include "tests/support/ansi_text.h"
#include "tests/support/e2e_support.h"
#include "tests/support/status_row.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace e2e;


class console_viewer : public door_host {
protected:
    std::string socket_path() const { return dir.path + socket_name; }

    void start_at_hall() {
        ASSERT_TRUE(line.start(dir.path, line_kind::pipes));
        reach_hall("\r");
    }

    // The pane's rows 1-24 are the node's text area, row 25 its status row.
    void expect_pane_shows_local_screen(const tmux_viewers& t, const std::string& pane) {
        ASSERT_TRUE(t.wait_for(pane, "Your Command? [WD*]:")) << t.text(pane);
        expect_text_area_as_local_screen(t, pane);
        expect_status_row(t, pane, 24, 80);
    }

    // Pane line `at` (0-based) shows the node's status row, its first
    // `columns` columns.
    void expect_status_row(const tmux_viewers& t, const std::string& pane, std::size_t at, int columns) {
        std::vector<std::string> shown = t.rows(pane);
        ASSERT_GT(shown.size(), at) << t.text(pane);
        std::vector<std::vector<pane_cell>> cells = t.cells(pane);
        ASSERT_GT(cells.size(), at);
        ASSERT_EQ(cells[at].size(), static_cast<std::size_t>(columns)) << shown[at];
        // The clock is not compared: it counts down while the pane is read.
        ::expect_status_row(status_row_fields("Samwise         ", "Sam Sysop             ", ""), columns,
                          [&](int column) {
                              const pane_cell& c = cells[at][static_cast<std::size_t>(column - 1)];
                              return status_cell{utf8_of(c.ch), c.fg, c.bg};
                          });
    }

    // Rows 1-24 (or the first `rows`, each cut to `columns`) of the pane are
    // the node's text area as its caller's bytes drew it; the last of those
    // bytes may still be on their way.
    void expect_text_area_as_local_screen(const tmux_viewers& t, const std::string& pane, std::size_t rows = 24,
                                          std::size_t columns = 80) {
        std::vector<std::string> expected, shown;
        double deadline = now_seconds() + marker_deadline;
        for (;;) {
            line.read_some(0);
            expected = local_text_rows(line.transcript);
            expected.resize(rows);
            for (std::string& row : expected) row = trim_right(cut_to_columns(row, columns));
            shown = t.rows(pane);
            if (shown.size() >= rows && std::equal(expected.begin(), expected.end(), shown.begin())) return;
            if (now_seconds() > deadline) break;
            ::poll(nullptr, 0, 50);
        }
        ASSERT_GE(shown.size(), rows) << t.text(pane);
        for (std::size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(shown[r], expected[r]) << "row " << r + 1;
    }

    // The first `columns` characters of a UTF-8 row.
    static std::string cut_to_columns(const std::string& row, std::size_t columns) {
        std::size_t at = 0;
        for (std::size_t taken = 0; at < row.size() && taken < columns; ++taken) {
            ++at;
            while (at < row.size() && (static_cast<unsigned char>(row[at]) & 0xC0) == 0x80) ++at;
        }
        return row.substr(0, at);
    }

    static std::string clock_of(const tmux_viewers& t, const std::string& pane) {
        std::vector<std::string> shown = t.rows(pane);
        if (shown.size() < 25) return "";
        // Columns 55-63 of the status row; the row starts with four
        // three-byte characters, and one more sits in each separator.
        std::size_t at = shown[24].find("Mins: ");
        return at == std::string::npos ? "" : trim_right(shown[24].substr(at + 6, 9));
    }

    bool wait_clock_moves(const tmux_viewers& t, const std::string& pane) {
        std::string first = clock_of(t, pane);
        double deadline = now_seconds() + 5;
        while (now_seconds() < deadline) {
            std::string now = clock_of(t, pane);
            if (!now.empty() && now != first) return true;
            ::poll(nullptr, 0, 100);
        }
        return false;
    }

    // The visit without anyone watching, for the caller's bytes to compare.
    std::string reference_walk(int round_trips) {
        caller_line quiet;
        temp_dir other;
        host_options options;
        options.node = 0;
        options.port = 1;
        options.driver_mode = 1;
        write_host(other.path, options);
        write_bytes(other.path + "TimeLeft.0", original_time_left);
        if (!quiet.start(other.path, line_kind::pipes)) return "";
        if (!quiet.wait_for(any_key_marker)) return "";
        quiet.send("\r");
        if (!quiet.wait_for(prompt_marker)) return "";
        walk(quiet, round_trips);
        quiet.wait_exit(marker_deadline);
        return quiet.transcript;
    }

    static void walk(caller_line& l, int round_trips) {
        for (int i = 0; i < round_trips; ++i) {
            l.send("W");
            ASSERT_TRUE(l.wait_for(prompt_marker)) << l.transcript;
            l.send("R");
            ASSERT_TRUE(l.wait_for(hall_marker)) << l.transcript;
            ASSERT_TRUE(l.wait_for(prompt_marker)) << l.transcript;
        }
        l.send("*");
    }
};

TEST_F(console_viewer, attached_mid_visit_shows_the_local_screen_and_its_clock) {
    start_at_hall();
    ASSERT_TRUE(is_socket_0600(socket_path())) << "the console socket is made with mode 0600";
    tmux_viewers t(dir.path);
    ASSERT_TRUE(t.attach("first", dir.path));
    expect_pane_shows_local_screen(t, "first");
    EXPECT_TRUE(wait_clock_moves(t, "first")) << "the clock on the status row stands still";

    // A second viewer sees the same screen.
    ASSERT_TRUE(t.attach("second", dir.path));
    expect_pane_shows_local_screen(t, "second");
    EXPECT_TRUE(wait_clock_moves(t, "second"));

    // Both may type: west from the second viewer, back east from the first,
    // and both see where the caller went.
    t.keys("second", {"W"});
    ASSERT_TRUE(line.wait_for("Somewhere in the Hall")) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    for (const char* pane : {"first", "second"}) EXPECT_TRUE(t.wait_for(pane, "Somewhere in the Hall")) << pane;
    t.keys("first", {"R"});
    ASSERT_TRUE(line.wait_for(hall_marker)) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    for (const char* pane : {"first", "second"}) {
        EXPECT_TRUE(t.wait_for(pane, "Hall in the Quillane")) << pane;
        expect_text_area_as_local_screen(t, pane);
    }

    walk_west_back_and_leave();
    EXPECT_TRUE(line.exited_with_zero());
    for (const char* pane : {"first", "second"}) {
        SCOPED_TRACE(pane);
        ASSERT_TRUE(t.wait_ended(pane)) << t.text(pane);
        EXPECT_EQ(t.exit_status(pane), 0);
        EXPECT_NE(t.history(pane).find("quillane-console: node 0 in " + dir.path + " has ended\n"),
                  std::string::npos)
            << t.history(pane);
    }
    EXPECT_FALSE(exists(socket_path())) << "a node that ends removes its socket";
    expect_record_saved_and_left();
}

// In a terminal smaller than the node's screen the viewer keeps the status
// row on its bottom line and a notice of the size it needs above it; the
// text area loses its bottom rows. Resized to 26 rows it shows everything.
TEST_F(console_viewer, a_small_terminal_keeps_the_status_row) {
    struct size_case {
        const char* name;
        int columns, lines;
        std::size_t text_rows;
        const char* notice;
    } cases[] = {
        {"80x24", 80, 24, 22, "Ctrl-] detaches  -  terminal 80x24, needs 80x26: rows 23-24 not shown"},
        {"79x25", 79, 25, 23, "Ctrl-] detaches  -  terminal 79x25, needs 80x26: row 24, column 80 not shown"},
    };
    start_at_hall();
    tmux_viewers t(dir.path);
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(t.attach_sized(c.name, dir.path, c.columns, c.lines));
        ASSERT_TRUE(t.wait_for(c.name, "Hall in the Quillane")) << t.text(c.name);
        ASSERT_TRUE(t.wait_for(c.name, "Samwise")) << t.text(c.name);
        expect_text_area_as_local_screen(t, c.name, c.text_rows, static_cast<std::size_t>(c.columns));
        std::vector<std::string> shown = t.rows(c.name);
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(c.lines)) << t.text(c.name);
        EXPECT_EQ(shown[static_cast<std::size_t>(c.lines) - 2], c.notice);
        expect_status_row(t, c.name, static_cast<std::size_t>(c.lines) - 1, c.columns);
    }
    // Dragged to 26 rows and full width: the whole screen and the viewer's
    // own line.
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(t.resize(c.name, tmux_viewers::columns_for(dir.path), 26));
        ASSERT_TRUE(t.wait_for(c.name, "node 0 in " + dir.path + "  -  Ctrl-] detaches")) << t.text(c.name);
        expect_pane_shows_local_screen(t, c.name);
        std::vector<std::string> shown = t.rows(c.name);
        ASSERT_EQ(shown.size(), 26u);
        EXPECT_EQ(shown[25], "node 0 in " + dir.path + "  -  Ctrl-] detaches");
    }
    line.send("*");
    ASSERT_TRUE(line.wait_exit(marker_deadline));
    EXPECT_TRUE(line.exited_with_zero());
}

// Attaching needs a terminal that can move the cursor: without one (a
// script, ssh without -t) or with TERM=dumb the viewer says so in one line,
// points at --list, and exits 2 without drawing anything; the node goes on.
TEST_F(console_viewer, no_terminal_or_a_dumb_one_is_refused_in_one_line) {
    start_at_hall();
    const std::string hint = "; --list DIR shows the nodes without one\n";
    program_result piped = run_program({QUILLANE_CONSOLE_BIN, dir.path});
    EXPECT_EQ(piped.status, 2);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err,
              "quillane-console: attaching needs a terminal, and standard input and output are not one" + hint);
    terminal_run dumb = run_on_terminal({dir.path}, "", 80, 26, marker_deadline, "dumb");
    EXPECT_EQ(dumb.status, 2);
    // Standard error is the terminal too; the terminal adds its CR.
    std::string said = dumb.bytes;
    std::erase(said, '\r');
    EXPECT_EQ(said, "quillane-console: attaching needs a terminal that can move the cursor, and TERM dumb cannot" +
                        hint);
    // A terminal type terminfo does not know is refused the same way.
    terminal_run unknown = run_on_terminal({dir.path}, "", 80, 26, marker_deadline, "no-such-terminal-type");
    EXPECT_EQ(unknown.status, 2);
    said = unknown.bytes;
    std::erase(said, '\r');
    EXPECT_EQ(said,
              "quillane-console: attaching needs a terminal type known here, and TERM no-such-terminal-type is not one" +
                  hint);
    // --list needs no terminal.
    program_result listed = run_program({QUILLANE_CONSOLE_BIN, "--list", dir.path});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("  node 0  Samwise"), std::string::npos) << listed.out;
    walk_west_back_and_leave();
    EXPECT_TRUE(line.exited_with_zero());
    expect_record_saved_and_left();
}

TEST_F(console_viewer, chat_from_the_viewer) {
    start_at_hall();
    tmux_viewers t(dir.path);
    ASSERT_TRUE(t.attach("sysop", dir.path));
    ASSERT_TRUE(t.wait_for("sysop", "Your Command?")) << t.text("sysop");

    t.keys("sysop", {"C-t"});
    ASSERT_TRUE(line.wait_for("has broken in to")) << line.transcript;
    ASSERT_TRUE(line.wait_for("with you!\r\n\r\n")) << line.transcript;
    ASSERT_TRUE(t.wait_for("sysop", "Doctor Rudeve has broken in to chat with you!")) << t.text("sysop");

    line.send("hi");
    ASSERT_TRUE(line.wait_for("\x1b[1;32;40mi")) << "the caller's keys in light green";
    t.keys("sysop", {"-l", "yo"});
    ASSERT_TRUE(line.wait_for("\x1b[1;31;40mo")) << "the sysop's keys in light red";
    EXPECT_NE(line.transcript.find("\x1b[1;32;40mh"), std::string::npos);
    EXPECT_NE(line.transcript.find("\x1b[1;31;40my"), std::string::npos);

    // Both sides' keys on the sysop's screen, in their colours.
    ASSERT_TRUE(t.wait_for("sysop", "hiyo")) << t.text("sysop");
    std::vector<std::vector<pane_cell>> cells = t.cells("sysop");
    bool found = false;
    for (const auto& row : cells) {
        std::string text;
        for (const pane_cell& c : row) text += utf8_of(c.ch);
        std::size_t at = text.find("hiyo");
        if (at == std::string::npos) continue;
        found = true;
        // Cells, not bytes: the row before "hiyo" is plain ASCII.
        EXPECT_EQ(row[at].fg, 10);
        EXPECT_EQ(row[at + 1].fg, 10);
        EXPECT_EQ(row[at + 2].fg, 12);
        EXPECT_EQ(row[at + 3].fg, 12);
    }
    EXPECT_TRUE(found);

    // Ctrl-T again: the chat ends and the prompt gets "?", which redraws
    // the hall.
    std::size_t before = line.transcript.size();
    t.keys("sysop", {"C-t"});
    ASSERT_TRUE(line.wait_for(hall_marker)) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    EXPECT_NE(line.transcript.find("\x1b[2J", before), std::string::npos);
    line.send("*");
    ASSERT_TRUE(line.wait_exit(marker_deadline));
    EXPECT_TRUE(line.exited_with_zero());
    expect_record_saved_and_left();
}

struct chat_left_case {
    const char* name;
    enum { keys, kill } how;
    const char* key;        // for keys: what the sysop types in the viewer
    bool watcher;           // a second viewer that only watches stays attached
};
void PrintTo(const chat_left_case& c, std::ostream* os) { *os << c.name; }

class chat_left : public console_viewer, public ::testing::WithParamInterface<chat_left_case> {};

// A chat cannot outlive its sysop: when the viewer that broke in leaves, the
// chat ends as a second Ctrl-T would (the hall is drawn again) and the
// caller's next keys are commands. Ctrl-C detaches as Ctrl-] does and never
// reaches the caller.
TEST_P(chat_left, the_caller_gets_the_prompt_back) {
    const chat_left_case& c = GetParam();
    start_at_hall();
    tmux_viewers t(dir.path);
    if (c.watcher) {
        ASSERT_TRUE(t.attach("watcher", dir.path));
        ASSERT_TRUE(t.wait_for("watcher", "Your Command?")) << t.text("watcher");
    }
    ASSERT_TRUE(t.attach("sysop", dir.path));
    ASSERT_TRUE(t.wait_for("sysop", "Your Command?")) << t.text("sysop");
    t.keys("sysop", {"C-t"});
    ASSERT_TRUE(line.wait_for("with you!\r\n\r\n")) << line.transcript;
    t.keys("sysop", {"-l", "bye"});
    ASSERT_TRUE(line.wait_for("\x1b[1;31;40me")) << line.transcript;
    line.send("x");
    ASSERT_TRUE(line.wait_for("\x1b[1;32;40mx")) << "the caller's key is chat text while the sysop is there";

    std::size_t before = line.transcript.size();
    if (c.how == chat_left_case::keys) {
        t.keys("sysop", {c.key});
        ASSERT_TRUE(t.wait_ended("sysop")) << t.text("sysop");
        EXPECT_EQ(t.exit_status("sysop"), 0);
        EXPECT_NE(t.history("sysop").find("quillane-console: detached from node 0 in " + dir.path + "\n"),
                  std::string::npos)
            << t.history("sysop");
    } else {
        int viewer = t.pid("sysop");
        ASSERT_GT(viewer, 0);
        ASSERT_EQ(::kill(viewer, SIGKILL), 0);
        ASSERT_TRUE(t.wait_ended("sysop"));
    }
    ASSERT_TRUE(line.wait_for(hall_marker)) << line.transcript.substr(before);
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript.substr(before);
    std::size_t cleared = line.transcript.find("\x1b[2J", before);
    ASSERT_NE(cleared, std::string::npos);
    // Nothing of the sysop's leaving reached the chat as a key of the sysop's.
    EXPECT_EQ(line.transcript.substr(before, cleared - before).find("\x1b[1;31;40m"), std::string::npos)
        << line.transcript.substr(before);

    line.send("W");
    ASSERT_TRUE(line.wait_for("Somewhere in the Hall")) << line.transcript.substr(before);
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    if (c.watcher) {
        EXPECT_TRUE(t.wait_for("watcher", "Somewhere in the Hall")) << t.text("watcher");
    }
    line.send("R");
    ASSERT_TRUE(line.wait_for(hall_marker)) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    line.send("*");
    ASSERT_TRUE(line.wait_exit(marker_deadline));
    EXPECT_TRUE(line.exited_with_zero());
    expect_record_saved_and_left();
}

const chat_left_case chat_left_cases[] = {
    {"detached_with_ctrl_bracket", chat_left_case::keys, "C-]", false},
    {"detached_with_ctrl_c", chat_left_case::keys, "C-c", false},
    {"killed", chat_left_case::kill, "", false},
    {"detached_with_a_watcher_left", chat_left_case::keys, "C-]", true},
};
INSTANTIATE_TEST_SUITE_P(viewers, chat_left, ::testing::ValuesIn(chat_left_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The viewer leaves the sysop's keypad numeric: its Enter under
// tmux-256color reaches the node as one key, never as ESC O M, whose letters
// would reach the caller.
TEST_F(console_viewer, the_keypad_stays_numeric) {
    start_at_hall();
    tmux_viewers t(dir.path);
    ASSERT_TRUE(t.attach("sysop", dir.path));
    ASSERT_TRUE(t.wait_for("sysop", "Your Command?")) << t.text("sysop");
    t.keys("sysop", {"C-t"});
    // The Ctrl-T that starts the chat is a key of the sysop's too: its colour
    // follows the banner, in a write of its own that may come a moment later.
    ASSERT_TRUE(line.wait_for("with you!\r\n\r\n\x1b[1;31;40m")) << line.transcript;
    EXPECT_EQ(t.pane_value("sysop", "#{keypad_flag}"), 0) << "the keypad was left in its application mode";
    std::size_t before = line.transcript.size();
    t.keys("sysop", {"a", "KPEnter", "b"});
    ASSERT_TRUE(line.wait_for("\x1b[1;31;40mb")) << line.transcript.substr(before);
    // Between the echoes of a and b: the sysop's colour for the keypad's
    // Enter (tmux sends it as LF in the numeric mode), no letter at all.
    const std::string light_red = "\x1b[1;31;40m", block = "\xDE\b";
    const std::string got = line.transcript.substr(before);
    ASSERT_EQ(got.substr(0, light_red.size() + 3), light_red + "a" + block) << testing::PrintToString(got);
    const std::string between = got.substr(light_red.size() + 3, got.rfind(light_red + "b") - light_red.size() - 3);
    EXPECT_EQ(between.find_first_of("OM"), std::string::npos) << testing::PrintToString(got);
    EXPECT_NE(between.find(light_red), std::string::npos) << "the keypad's Enter reached the node as a key";
    t.keys("sysop", {"C-t"});
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    line.send("*");
    ASSERT_TRUE(line.wait_exit(marker_deadline));
    EXPECT_TRUE(line.exited_with_zero());
}

// A sysop's paste into the viewer, far longer than the node's key queue,
// reaches the chat whole and in order: the node stops reading the viewer
// while the queue is full instead of dropping keys.
TEST_F(console_viewer, a_paste_reaches_the_chat_whole) {
    start_at_hall();
    tmux_viewers t(dir.path);
    ASSERT_TRUE(t.attach("sysop", dir.path));
    ASSERT_TRUE(t.wait_for("sysop", "Your Command?")) << t.text("sysop");
    t.keys("sysop", {"C-t"});
    ASSERT_TRUE(line.wait_for("with you!\r\n\r\n")) << line.transcript;
    std::size_t from = line.transcript.size();
    std::string paste;
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::size_t i = 0; i < 500; ++i) paste += letters[(i * 7) % letters.size()];
    t.keys("sysop", {"-l", paste});
    // The echo of the sysop's keys: each in the sysop's colour and followed
    // by the block cursor, with a line break where the chat wraps.
    auto echoed = [&] {
        std::string got;
        for (char c : without_ansi(line.transcript.substr(from)))
            if (std::isalnum(static_cast<unsigned char>(c))) got += c;
        return got;
    };
    for (double until = now_seconds() + marker_deadline; echoed().size() < paste.size() && now_seconds() < until;)
        line.read_some(100);
    line.read_some(300);
    EXPECT_EQ(echoed(), paste);
    t.keys("sysop", {"C-t"});
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    line.send("*");
    ASSERT_TRUE(line.wait_exit(marker_deadline));
    EXPECT_TRUE(line.exited_with_zero());
}

struct gone_case {
    const char* name;
    enum { detach, kill, stop } how;
};
void PrintTo(const gone_case& c, std::ostream* os) { *os << c.name; }

class viewer_gone : public console_viewer, public ::testing::WithParamInterface<gone_case> {};

// Whatever becomes of the viewer, the visit goes on, the caller's bytes are
// those of a visit nobody watched, and the record is saved at the end. A
// stopped viewer misses screens while the node runs on, and once it reads
// again it shows the newest one.
TEST_P(viewer_gone, the_visit_goes_on_unchanged) {
    const gone_case& c = GetParam();
    constexpr int round_trips = 12;   // far more screens than a stopped viewer's buffers hold
    std::string reference = reference_walk(round_trips);
    ASSERT_FALSE(reference.empty());

    start_at_hall();
    tmux_viewers t(dir.path);
    ASSERT_TRUE(t.attach("sysop", dir.path));
    ASSERT_TRUE(t.wait_for("sysop", "Your Command?")) << t.text("sysop");
    int viewer = t.pid("sysop");
    ASSERT_GT(viewer, 0);
    if (c.how == gone_case::detach) {
        t.keys("sysop", {"C-]"});
        ASSERT_TRUE(t.wait_ended("sysop"));
        EXPECT_EQ(t.exit_status("sysop"), 0);
        EXPECT_NE(t.history("sysop").find("quillane-console: detached from node 0 in " + dir.path + "\n"),
                  std::string::npos)
            << t.history("sysop");
    } else if (c.how == gone_case::kill) {
        ASSERT_EQ(::kill(viewer, SIGKILL), 0);
        ASSERT_TRUE(t.wait_ended("sysop"));
    } else {
        ASSERT_EQ(::kill(viewer, SIGSTOP), 0);
    }

    // The walk goes on in full at the usual pace.
    for (int i = 0; i < round_trips; ++i) {
        line.send("W");
        ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
        line.send("R");
        ASSERT_TRUE(line.wait_for(hall_marker)) << line.transcript;
        ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    }
    if (c.how == gone_case::stop) {
        ASSERT_EQ(::kill(viewer, SIGCONT), 0);
        // The newest screen arrives whole: the hall with its prompt, as the
        // node's local screen holds it now.
        expect_text_area_as_local_screen(t, "sysop");
    }
    line.send("*");
    ASSERT_TRUE(line.wait_exit(marker_deadline)) << line.transcript;
    EXPECT_TRUE(line.exited_with_zero());
    EXPECT_EQ(without_nurse(line.transcript), without_nurse(reference));
    expect_record_saved_and_left();
    if (c.how == gone_case::stop) {
        ASSERT_TRUE(t.wait_ended("sysop"));
        EXPECT_EQ(t.exit_status("sysop"), 0);
    }
}

const gone_case gone_cases[] = {
    {"detached", gone_case::detach},
    {"killed", gone_case::kill},
    {"stopped", gone_case::stop},
};
INSTANTIATE_TEST_SUITE_P(viewers, viewer_gone, ::testing::ValuesIn(gone_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct mode_case {
    const char* name;
    int port;            // MODEM.CFG item 2: 0 local mode
    line_kind kind;
    input_mode mode;
};
void PrintTo(const mode_case& c, std::ostream* os) { *os << c.name; }

class served_in_mode : public console_viewer, public ::testing::WithParamInterface<mode_case> {};

// Every node serves its console, whatever its own local console is: the
// terminal it runs on (local mode), a sysop's terminal beside a caller, or
// none at all. The whole visit is walked with the viewer's keys alone.
TEST_P(served_in_mode, the_viewer_walks_the_visit) {
    const mode_case& c = GetParam();
    write_bytes(dir.path + "MODEM.CFG", modem_cfg_text("Sam Sysop", c.port, 1));
    ASSERT_TRUE(line.start(dir.path, c.kind, c.mode));
    tmux_viewers t(dir.path);
    // The node may not have made its socket yet.
    double deadline = now_seconds() + marker_deadline;
    while (!exists(socket_path()) && now_seconds() < deadline) line.read_some(20);
    ASSERT_TRUE(t.attach("sysop", dir.path));
    ASSERT_TRUE(t.wait_for("sysop", "PresS AnY KeY")) << t.text("sysop");
    const struct {
        const char* key;
        const char* shows;
    } steps[] = {{"Enter", "Hall in the Quillane"}, {"W", "Somewhere in the Hall"}, {"R", "Hall in the Quillane"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        t.keys("sysop", {step.key});
        ASSERT_TRUE(t.wait_for("sysop", step.shows)) << t.text("sysop");
        ASSERT_TRUE(t.wait_for("sysop", "Your Command?")) << t.text("sysop");
        line.read_some(0);
    }
    t.keys("sysop", {"*"});
    ASSERT_TRUE(line.wait_exit(marker_deadline)) << line.transcript;
    EXPECT_TRUE(line.exited_with_zero());
    expect_record_saved_and_left();
    ASSERT_TRUE(t.wait_ended("sysop"));
    EXPECT_EQ(t.exit_status("sysop"), 0);
}

const mode_case mode_cases[] = {
    {"local_mode_at_a_terminal", 0, line_kind::pty, input_mode::normal},
    {"caller_beside_a_sysop_terminal", 1, line_kind::pipes, input_mode::sysop_console},
    {"caller_and_no_terminal", 1, line_kind::pipes, input_mode::normal},
};
INSTANTIATE_TEST_SUITE_P(modes, served_in_mode, ::testing::ValuesIn(mode_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Another user is refused twice over: the socket's mode keeps them from
// connecting at all, and with the mode opened up the node itself closes
// the connection before sending anything.
TEST_F(console_viewer, another_user_is_refused_and_sees_nothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a viewer as another user needs root";
    std::optional<other_user> nobody = user_named("nobody");
    if (!nobody) GTEST_SKIP() << "no user 'nobody' on this machine";
    reachable_copy copy(QUILLANE_CONSOLE_BIN);
    ASSERT_FALSE(copy.path.empty());
    const std::string& viewer = copy.path;
    // The node directory must be reachable too, for the refusal to be the
    // socket's and the node's, not the path's.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    program_result reach = run_program({"/bin/sh", "-c", "test -x '" + viewer + "' && cd '" + dir.path + "'"},
                                       "/", nobody);
    if (reach.status != 0) GTEST_SKIP() << "the temporary directory is out of reach of other users";

    start_at_hall();
    ASSERT_TRUE(is_socket_0600(socket_path()));
    struct row {
        const char* what;
        mode_t mode;
        const char* says;
    } rows[] = {
        {"socket as the node made it", 0600, "not allowed to attach"},
        {"socket opened to everyone", 0666, "did not let this viewer attach"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(::chmod(socket_path().c_str(), r.mode), 0);
        program_result got = run_program({viewer, dir.path}, dir.path, nobody);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "") << "nothing of the screen";
        EXPECT_NE(got.err.find(r.says), std::string::npos) << got.err;
        EXPECT_EQ(count_of(got.err, "\n"), 1) << got.err;
        got = run_program({viewer, "--list", dir.path}, dir.path, nobody);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.out, "") << "--list shows nothing of a node it may not watch";
    }
    ASSERT_EQ(::chmod(socket_path().c_str(), 0600), 0);
    walk_west_back_and_leave();
    EXPECT_TRUE(line.exited_with_zero());
    expect_record_saved_and_left();
}

// In a node directory others may write to, another user can listen under
// the node socket's name and speak like a node. The viewer takes only a
// listener running as root, as itself or as the directory's owner for a
// node: it shows nothing of the other one and sends it no key, and --list
// names the directory as refused.
TEST_F(console_viewer, a_listener_of_another_user_is_not_taken_for_a_node) {
    if (::geteuid() != 0) GTEST_SKIP() << "listening as another user needs root";
    made_user impostor("lis");
    if (!impostor.user) GTEST_SKIP() << "useradd could not make a user";
    std::optional<other_user> nobody = impostor.user;
    temp_dir shared("quillane-e2e");
    ASSERT_EQ(::chmod(shared.path.c_str(), 0777), 0);
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // What a node would send: a whole screen with its summary.
        node_summary fake;
        fake.node = 7;
        fake.player = "Impostor";
        std::string screen_message = link_encode_screen(local_screen{}, fake);
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::snprintf(at.sun_path, sizeof at.sun_path, "%s", socket_name);
        if (!become(*nobody) || ::chdir(shared.path.c_str()) != 0 || s < 0 ||
            ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(s, 8) != 0)
            ::_exit(126);
        ::signal(SIGPIPE, SIG_IGN);   // a viewer may close before the screen is written
        (void)!::write(told[1], "r", 1);
        // Serves every viewer that comes, and says how many key bytes came.
        std::size_t got = 0;
        for (;;) {
            pollfd p{s, POLLIN, 0};
            if (::poll(&p, 1, 3000) <= 0) break;
            int c = ::accept(s, nullptr, nullptr);
            if (c < 0) break;
            (void)!::write(c, screen_message.data(), screen_message.size());
            char buffer[256];
            for (pollfd q{c, POLLIN, 0}; ::poll(&q, 1, 300) > 0;) {
                ssize_t n = ::read(c, buffer, sizeof buffer);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            ::close(c);
        }
        std::string count = std::to_string(got);
        (void)!::write(told[1], count.data(), count.size());
        ::_exit(0);
    }
    ::close(told[1]);
    char ready = 0;
    ASSERT_EQ(::read(told[0], &ready, 1), 1) << "the other user could not listen there";

    program_result listed = run_program({QUILLANE_CONSOLE_BIN, "--list", shared.path});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "") << "a listener of another user was listed as a node";
    const std::string why = "not taken for a node: its listener runs as " + impostor.name +
                            " and the directory belongs to root; to watch it, run quillane-console as " +
                            impostor.name + ", or with --trust " + impostor.name + "\n";
    EXPECT_EQ(listed.err, "quillane-console: node 0 in " + shared.path + ": refused: " + why);
    program_result attached = run_program({QUILLANE_CONSOLE_BIN, shared.path});
    EXPECT_EQ(attached.status, 1);
    EXPECT_EQ(attached.out, "");
    EXPECT_EQ(attached.err, "quillane-console: node 0 in " + shared.path + ": " + why);

    std::string count;
    char buffer[32];
    for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) > 0;) count.append(buffer, static_cast<std::size_t>(n));
    ::close(told[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(count, "0") << "key bytes reached the other user's listener";
}

// Root watching a node that runs as the BBS user in a group directory of
// root's: the listener is not root's, ours or the directory owner's, so the
// viewer names both and says how to watch it; with --trust that user it
// attaches and lists the node.
TEST_F(console_viewer, trust_lets_root_watch_a_node_of_another_user) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a node as another user needs root";
    made_user bbs("bbs");
    if (!bbs.user) GTEST_SKIP() << "useradd could not make a user";
    reachable_copy addon(QUILLANE_BIN);
    ASSERT_FALSE(addon.path.empty());
    // The node starts as the BBS user, the way the host game would start it.
    const std::string as_bbs = addon.dir.path + "as-bbs";
    write_bytes(as_bbs, "#!/bin/sh\nexec /usr/bin/setpriv --reuid=" + std::to_string(bbs.user->uid) +
                            " --regid=" + std::to_string(bbs.user->gid) + " --clear-groups '" + addon.path +
                            "' \"$@\"\n");
    ASSERT_EQ(::chmod(as_bbs.c_str(), 0755), 0);
    // The node directory: root's, writable by the BBS user's group; the
    // host files the BBS user's.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path))
        ASSERT_EQ(::lchown(entry.path().c_str(), bbs.user->uid, bbs.user->gid), 0);
    ASSERT_EQ(::chown(dir.path.c_str(), 0, bbs.user->gid), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0770), 0);
    program_result reach =
        run_program({"/bin/sh", "-c", "test -x '" + addon.path + "' && cd '" + dir.path + "'"}, "/", bbs.user);
    if (reach.status != 0) GTEST_SKIP() << "the temporary directory is out of reach of other users";

    line.program = as_bbs;
    start_at_hall();
    for (double until = now_seconds() + marker_deadline; !exists(socket_path()) && now_seconds() < until;)
        line.read_some(20);
    struct stat st {};
    ASSERT_EQ(::lstat(socket_path().c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, bbs.user->uid) << "the node runs as the BBS user";

    const std::string why = "not taken for a node: its listener runs as " + bbs.name +
                            " and the directory belongs to root; to watch it, run quillane-console as " + bbs.name +
                            ", or with --trust " + bbs.name + "\n";
    program_result attached = run_program({QUILLANE_CONSOLE_BIN, dir.path});
    EXPECT_EQ(attached.status, 1);
    EXPECT_EQ(attached.out, "");
    EXPECT_EQ(attached.err, "quillane-console: node 0 in " + dir.path + ": " + why);
    program_result listed = run_program({QUILLANE_CONSOLE_BIN, "--list", dir.path});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "quillane-console: node 0 in " + dir.path + ": refused: " + why);

    listed = run_program({QUILLANE_CONSOLE_BIN, "--list", "--trust", bbs.name, dir.path});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.err, "");
    EXPECT_NE(listed.out.find("  node 0  Samwise"), std::string::npos) << listed.out;
    tmux_viewers t(dir.path);
    ASSERT_TRUE(t.attach("sysop", dir.path, {"--trust", bbs.name}));
    expect_pane_shows_local_screen(t, "sysop");
    t.keys("sysop", {"W"});
    ASSERT_TRUE(line.wait_for("Somewhere in the Hall")) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    line.send("R");
    ASSERT_TRUE(line.wait_for(hall_marker)) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    line.send("*");
    ASSERT_TRUE(line.wait_exit(marker_deadline));
    EXPECT_TRUE(line.exited_with_zero());
    ASSERT_TRUE(t.wait_ended("sysop"));
    EXPECT_EQ(t.exit_status("sysop"), 0);
}

// A directory --list may not read is named with the system's reason, and
// --list then exits 1; the nodes it can read are listed all the same. The
// viewer attaching there says the same.
TEST_F(console_viewer, a_directory_list_cannot_read_is_named_with_the_reason) {
    std::optional<made_user> lister;
    std::optional<reachable_copy> copy;
    std::string viewer = QUILLANE_CONSOLE_BIN;
    std::optional<other_user> as;
    temp_dir closed_parent("quillane-e2e");
    ASSERT_FALSE(closed_parent.path.empty());
    const std::string closed = closed_parent.path + "closed";
    ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);
    if (::geteuid() == 0) {
        // Root reads every directory: the lister is a user of its own.
        lister.emplace("lst");
        if (!lister->user) GTEST_SKIP() << "useradd could not make a user";
        copy.emplace(QUILLANE_CONSOLE_BIN);
        ASSERT_FALSE(copy->path.empty());
        viewer = copy->path;
        as = lister->user;
        ASSERT_EQ(::chmod(closed_parent.path.c_str(), 0755), 0);
        program_result reach = run_program({"/bin/sh", "-c", "test -x '" + viewer + "' && cd '" +
                                                              closed_parent.path + "'"}, "/", as);
        if (reach.status != 0) GTEST_SKIP() << "the temporary directory is out of reach of other users";
    } else {
        ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
    }
    program_result listed = run_program({viewer, "--list", closed}, "/", as);
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "quillane-console: " + closed + ": cannot read the directory: Permission denied\n");
    // Under a DIR that can be read.
    listed = run_program({viewer, "--list", closed_parent.path}, "/", as);
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err, "quillane-console: " + closed + ": cannot read the directory: Permission denied\n");
    program_result attached = run_program({viewer, closed}, "/", as);
    EXPECT_EQ(attached.status, 1);
    EXPECT_EQ(attached.err, "quillane-console: " + closed + ": cannot read the directory: Permission denied\n");
    ::chmod(closed.c_str(), 0700);
}

// A viewer meets a node of another link version (a package upgraded while
// nodes ran): a newer one's hello, or the first link's screen without any
// hello. Attached, it says so in one line and exits 1; --list says so on
// standard error and lists the node it can read.
TEST_F(console_viewer, a_node_of_another_link_version_is_named_as_such) {
    node_summary summary;
    summary.node = 5;
    summary.player = "Old Tobias";
    const std::string screen_message = link_encode_screen(local_screen{}, summary);
    struct row {
        const char* what;
        std::string socket, bytes;
        std::string about, says;   // the line names `about` in the directory
    } rows[] = {
        {"a newer link", console_socket_name(5), link_encode_hello(link_hello{99, true}, true) + screen_message,
         "node 5 in ",
         "the node runs another version of the add-on (console link version 99; this viewer speaks version " +
             std::to_string(link_version) + ")\n"},
        {"the first link, without a hello", console_socket_stem, screen_message, "",
         "the node runs another version of the add-on (an older one, whose console link has no version)\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        temp_dir node_dir;
        fake_node node;
        ASSERT_TRUE(node.start(node_dir.path, r.socket, r.bytes));
        program_result attached = run_program({QUILLANE_CONSOLE_BIN, node_dir.path});
        EXPECT_EQ(attached.status, 1);
        EXPECT_EQ(attached.out, "");
        EXPECT_EQ(attached.err, "quillane-console: " + r.about + node_dir.path + ": " + r.says);
        program_result listed = run_program({QUILLANE_CONSOLE_BIN, "--list", node_dir.path});
        EXPECT_EQ(listed.out, "");
        EXPECT_EQ(listed.err, "quillane-console: " + r.about + node_dir.path + ": " + r.says);
    }
}

// A viewer of another link version is let go by the node at its hello; its
// keys are not taken, and the visit and the viewers of this version go on.
TEST_F(console_viewer, the_node_lets_a_viewer_of_another_version_go) {
    start_at_hall();
    console_client other;
    ASSERT_TRUE(other.connect_to(dir.path, 0, 0));
    const std::string hello = link_encode_hello(link_hello{99, true}, false) + link_encode_key("W");
    ASSERT_EQ(::write(other.fd, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
    bool closed = false;
    for (double until = now_seconds() + marker_deadline; !closed && now_seconds() < until;) closed = !other.take(100);
    EXPECT_TRUE(closed) << "the node kept a viewer of another version";
    line.read_some(300);
    EXPECT_EQ(line.transcript.find("Somewhere in the Hall"), std::string::npos) << "its key was taken";

    tmux_viewers t(dir.path);
    ASSERT_TRUE(t.attach("sysop", dir.path));
    ASSERT_TRUE(t.wait_for("sysop", "Your Command?")) << t.text("sysop");
    t.keys("sysop", {"W"});
    ASSERT_TRUE(line.wait_for("Somewhere in the Hall")) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    back_to_hall_and_leave(line);
    EXPECT_TRUE(line.exited_with_zero());
    expect_record_saved_and_left();
}

// A viewer of the first link says no hello and waits for a screen. The node
// tells it its version after a few seconds and lets it go, so its sysop
// reads why instead of a blank screen, and its place goes to the next.
TEST_F(console_viewer, a_viewer_that_says_no_hello_is_told_the_version_and_let_go) {
    start_at_hall();
    std::vector<console_client> silent(8);
    for (console_client& c : silent) ASSERT_TRUE(c.connect_to(dir.path, 0, 0));
    for (console_client& c : silent) {
        bool closed = false;
        for (double until = now_seconds() + marker_deadline; !closed && now_seconds() < until;) closed = !c.take(100);
        EXPECT_TRUE(closed) << "the node kept a viewer that said no hello";
        ASSERT_EQ(c.hellos.size(), 1u);
        link_hello told;
        ASSERT_TRUE(link_decode_hello(c.hellos[0].payload, true, told));
        EXPECT_EQ(told.version, link_version);
        EXPECT_EQ(c.screens, 0);
    }
    tmux_viewers t(dir.path);
    ASSERT_TRUE(t.attach("sysop", dir.path));
    ASSERT_TRUE(t.wait_for("sysop", "Your Command?")) << t.text("sysop");
    walk_west_back_and_leave();
    EXPECT_TRUE(line.exited_with_zero());
}

// A listener under the node socket's name that never accepts, its backlog
// filled by connections nobody serves: a node stuck before its next wait.
struct stalled_listener {
    int fd = -1;
    std::vector<int> queued;

    // Bound and filled from inside `dir`, by the socket's short name.
    stalled_listener(const std::string& dir, const std::string& name) {
        int here = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (here < 0) return;
        if (::chdir(dir.c_str()) == 0) {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un at{};
            at.sun_family = AF_UNIX;
            std::snprintf(at.sun_path, sizeof at.sun_path, "%s", name.c_str());
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(fd, 0) == 0) {
                for (int i = 0; i < 64; ++i) {
                    int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                    if (::connect(c, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
                        ::close(c);
                        break;
                    }
                    queued.push_back(c);
                }
            }
        }
        if (::fchdir(here) != 0) queued.clear();
        ::close(here);
    }
    ~stalled_listener() {
        for (int c : queued) ::close(c);
        if (fd >= 0) ::close(fd);
    }
};

// Node directories under one parent, each with the host's node files.
std::string node_dir_under(const std::string& host, const std::string& name) {
    std::string node_dir = host + name + "/";
    std::filesystem::create_directory(node_dir);
    for (const char* file : {"KRAZIUM.CFG", "MODEM.CFG", "TimeLeft.0"})
        write_bytes(node_dir + file, read_bytes(host + file));
    return node_dir;
}

// --list asks every node at once and gives each about a second: a stopped
// node and a stuck one (its backlog full) are named on standard error, and
// the two good nodes are listed, all within two seconds. A viewer attaching
// to a node that does not answer says so and exits 1.
TEST_F(console_viewer, nodes_that_do_not_answer_hold_up_nobody) {
    const std::string parent = dir.path + "nodes/";
    std::filesystem::create_directory(parent);
    std::vector<caller_line> nodes(3);
    const char* names[] = {"a-good", "b-stopped", "c-good"};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        ASSERT_TRUE(nodes[i].start(node_dir_under(dir.path, "nodes/" + std::string(names[i])), line_kind::pipes));
        ASSERT_TRUE(nodes[i].wait_for(any_key_marker)) << nodes[i].transcript;
    }
    const std::string stuck_dir = parent + "d-stuck/";
    std::filesystem::create_directory(stuck_dir);
    stalled_listener stuck(stuck_dir, socket_name);
    ASSERT_FALSE(stuck.queued.empty()) << "the backlog could not be filled";
    ASSERT_EQ(::kill(nodes[1].pid, SIGSTOP), 0);

    double started = now_seconds();
    program_result listed = run_program({QUILLANE_CONSOLE_BIN, "--list", parent});
    double took = now_seconds() - started;
    EXPECT_LT(took, 2.0) << "--list waited on the nodes that do not answer";
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(count_of(listed.out, "\n"), 2) << listed.out;
    EXPECT_EQ(listed.out.rfind(parent + "a-good  node 0  ", 0), 0u) << listed.out;
    EXPECT_NE(listed.out.find("\n" + parent + "c-good  node 0  "), std::string::npos) << listed.out;
    EXPECT_EQ(listed.err, "quillane-console: node 0 in " + parent + "b-stopped: does not answer\n"
                          "quillane-console: node 0 in " + parent + "d-stuck: does not answer\n");

    for (const std::string& silent : {parent + "b-stopped/", stuck_dir}) {
        SCOPED_TRACE(silent);
        started = now_seconds();
        program_result attached = run_program({QUILLANE_CONSOLE_BIN, silent});
        EXPECT_LT(now_seconds() - started, 2.0);
        EXPECT_EQ(attached.status, 1);
        EXPECT_EQ(attached.err, "quillane-console: node 0 in " + silent + ": does not answer\n");
    }

    ASSERT_EQ(::kill(nodes[1].pid, SIGCONT), 0);
    for (caller_line& node : nodes) {
        node.send("\r");
        ASSERT_TRUE(node.wait_for(prompt_marker)) << node.transcript;
        node.send("*");
        ASSERT_TRUE(node.wait_exit(marker_deadline)) << node.transcript;
        EXPECT_TRUE(node.exited_with_zero());
    }
}

// A node that serves all the viewers it takes still answers --list; the
// next viewer to attach is told it was not let in.
TEST_F(console_viewer, a_node_with_all_its_viewers_still_answers_list) {
    start_at_hall();
    std::vector<console_client> watching(8);
    for (console_client& c : watching) ASSERT_TRUE(c.connect_to(dir.path, 0));
    for (console_client& c : watching)
        for (double until = now_seconds() + marker_deadline; c.screens == 0 && now_seconds() < until;)
            ASSERT_TRUE(c.take(100)) << "the node dropped one of its eight viewers";
    program_result listed = run_program({QUILLANE_CONSOLE_BIN, "--list", dir.path});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(count_of(listed.out, "\n"), 1) << listed.out << listed.err;
    EXPECT_NE(listed.out.find("  node 0  Samwise"), std::string::npos) << listed.out;
    program_result ninth = run_program({QUILLANE_CONSOLE_BIN, dir.path});
    EXPECT_EQ(ninth.status, 1);
    EXPECT_EQ(ninth.err, "quillane-console: node 0 in " + dir.path +
                             ": the node did not let this viewer attach: 8 viewers watch it already, as many as "
                             "it serves\n");
    walk_west_back_and_leave();
    EXPECT_TRUE(line.exited_with_zero());
}

// Nodes that share a directory (their files are numbered) each have a
// socket named for their number: both are listed, the viewer asks which one
// to attach to, and --node N attaches to that one.
TEST_F(console_viewer, nodes_sharing_a_directory_are_each_listed_and_watched) {
    host_options options;
    options.node = 1;
    options.port = 1;
    options.driver_mode = 1;
    options.caller = "Morwenna Vale";
    write_host(dir.path, options);
    // The host starts node 1 with "N1".
    const std::string node1 = dir.path + "node1.sh";
    write_bytes(node1, std::string("#!/bin/sh\nexec '") + QUILLANE_BIN + "' N1\n");
    ASSERT_EQ(::chmod(node1.c_str(), 0755), 0);
    start_at_hall();
    caller_line second;
    second.program = node1;
    ASSERT_TRUE(second.start(dir.path, line_kind::pipes));
    ASSERT_TRUE(second.wait_for(any_key_marker)) << second.transcript;
    second.send("\r");
    ASSERT_TRUE(second.wait_for(prompt_marker)) << second.transcript;
    EXPECT_TRUE(is_socket_0600(dir.path + ".quillane-console.0"));
    EXPECT_TRUE(is_socket_0600(dir.path + ".quillane-console.1"));

    const std::string dir_name = dir.path;
    program_result listed = run_program({QUILLANE_CONSOLE_BIN, "--list", dir.path});
    EXPECT_EQ(listed.status, 0);
    ASSERT_EQ(count_of(listed.out, "\n"), 2) << listed.out;
    EXPECT_EQ(listed.out.rfind(dir_name + "  node 0  Samwise  ", 0), 0u) << listed.out;
    EXPECT_NE(listed.out.find("\n" + dir_name + "  node 1  Morwenna  "), std::string::npos) << listed.out;

    program_result which = run_program({QUILLANE_CONSOLE_BIN, dir.path});
    EXPECT_EQ(which.status, 1);
    EXPECT_EQ(which.out, listed.out);
    EXPECT_EQ(which.err, "quillane-console: " + dir_name + ": several nodes run there; choose one with --node N\n");

    tmux_viewers t(dir.path);
    ASSERT_TRUE(t.attach("one", dir.path, {"--node", "1"}));
    ASSERT_TRUE(t.wait_for("one", "Morwenna")) << t.text("one");
    ASSERT_TRUE(t.wait_for("one", "node 1 in " + dir_name)) << t.text("one");
    ASSERT_TRUE(t.attach("zero", dir.path, {"--node", "0"}));
    ASSERT_TRUE(t.wait_for("zero", "Samwise")) << t.text("zero");
    t.keys("one", {"W"});
    ASSERT_TRUE(second.wait_for("Somewhere in the Hall")) << second.transcript;
    ASSERT_TRUE(second.wait_for(prompt_marker)) << second.transcript;
    t.keys("zero", {"W"});
    ASSERT_TRUE(line.wait_for("Somewhere in the Hall")) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    back_to_hall_and_leave(second);
    EXPECT_TRUE(second.exited_with_zero());
    back_to_hall_and_leave(line);
    EXPECT_TRUE(line.exited_with_zero());
    EXPECT_FALSE(exists(dir.path + ".quillane-console.0"));
    EXPECT_FALSE(exists(dir.path + ".quillane-console.1"));
    for (const char* pane : {"one", "zero"}) {
        ASSERT_TRUE(t.wait_ended(pane)) << pane;
        EXPECT_EQ(t.exit_status(pane), 0) << pane;
    }
}

// The final name only ever appears by a rename of a socket that already
// listens, so a viewer or a starting node never meets it refusing.
TEST_F(console_viewer, the_socket_appears_only_once_it_listens) {
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.path.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    start_at_hall();
    std::vector<std::pair<std::string, std::uint32_t>> events;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(at);
            if (e->len) events.emplace_back(e->name, e->mask & (IN_CREATE | IN_MOVED_TO));
            at += sizeof(inotify_event) + e->len;
        }
    ::close(watch);
    int moved = 0, created = 0;
    for (const auto& [name, mask] : events)
        if (name == socket_name) (mask & IN_MOVED_TO ? moved : created) += 1;
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(created, 0) << "the socket was made under its final name";
    EXPECT_TRUE(is_socket_0600(socket_path()));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(entry.path().filename().string().find(".quillane-console.0."), std::string::npos)
            << "left behind: " << entry.path();
    walk_west_back_and_leave();
    EXPECT_TRUE(line.exited_with_zero());
}

// A starting node replaces only a stale socket of its number: a socket
// whose node is alive (here one stuck with a full backlog) and anything
// that is not a socket stay as they are, and the visit runs unwatched.
TEST_F(console_viewer, a_starting_node_leaves_a_live_socket_and_other_files_alone) {
    struct row {
        const char* what;
        bool live_socket;
    } rows[] = {{"a live socket", true}, {"a plain file", false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::optional<stalled_listener> live;
        if (r.live_socket) {
            live.emplace(dir.path, socket_name);
            ASSERT_FALSE(live->queued.empty());
        } else {
            write_bytes(socket_path(), "not a socket");
        }
        struct stat before {};
        ASSERT_EQ(::lstat(socket_path().c_str(), &before), 0);
        caller_line node;
        ASSERT_TRUE(node.start(dir.path, line_kind::pipes));
        ASSERT_TRUE(node.wait_for(any_key_marker)) << node.transcript;
        node.send("\r");
        ASSERT_TRUE(node.wait_for(prompt_marker)) << node.transcript;
        struct stat during {};
        ASSERT_EQ(::lstat(socket_path().c_str(), &during), 0);
        EXPECT_EQ(during.st_ino, before.st_ino) << "the node replaced it";
        node.send("*");
        ASSERT_TRUE(node.wait_exit(marker_deadline)) << node.transcript;
        EXPECT_TRUE(node.exited_with_zero());
        struct stat after {};
        ASSERT_EQ(::lstat(socket_path().c_str(), &after), 0) << "the node removed it";
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (!r.live_socket) {
            EXPECT_EQ(read_bytes(socket_path()), "not a socket");
        }
        live.reset();
        ::unlink(socket_path().c_str());
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            EXPECT_EQ(entry.path().filename().string().find(".quillane-console.0."), std::string::npos)
                << "left behind: " << entry.path();
    }
}

// A node killed outright leaves its socket behind. --list passes over it,
// a viewer says no node runs there, and the next node in the directory
// replaces it and serves normally.
TEST_F(console_viewer, a_killed_node_leaves_a_stale_socket_that_the_next_one_replaces) {
    start_at_hall();
    program_result listed = run_program({QUILLANE_CONSOLE_BIN, "--list", dir.path});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(count_of(listed.out, "\n"), 1) << listed.out;
    // Directory, node, player (16 wide), caller (22), time left (9), location.
    ASSERT_EQ(listed.out.rfind(dir.path + "  ", 0), 0u) << listed.out;
    const std::string row = listed.out.substr(dir.path.size());
    const std::string before = "  node 0  Samwise" + std::string(9, ' ') + "  Sam Sysop" + std::string(13, ' ') + "  ";
    const std::string after = std::string(4, ' ') + "  Hall in the Quillane\n";
    ASSERT_EQ(row.size(), before.size() + 5 + after.size()) << listed.out;
    EXPECT_EQ(row.substr(0, before.size()), before) << listed.out;
    EXPECT_EQ(row.substr(before.size() + 5), after) << listed.out;
    const std::string clock = row.substr(before.size(), 5);   // 59:ss or 60:00
    EXPECT_TRUE((clock.substr(0, 3) == "59:" || clock == "60:00") && clock[3] >= '0' && clock[3] <= '5' &&
                clock[4] >= '0' && clock[4] <= '9')
        << listed.out;

    ASSERT_EQ(::kill(line.pid, SIGKILL), 0);
    ASSERT_TRUE(line.wait_exit(marker_deadline));
    ASSERT_TRUE(exists(socket_path())) << "a killed node cannot remove its socket";

    listed = run_program({QUILLANE_CONSOLE_BIN, "--list", dir.path});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "");
    program_result attached = run_program({QUILLANE_CONSOLE_BIN, dir.path});
    EXPECT_EQ(attached.status, 1);
    EXPECT_EQ(attached.out, "");
    EXPECT_EQ(attached.err, "quillane-console: " + dir.path + ": no node is running there\n");

    // The next node: the killed one's mark is still set, which is the host's
    // business; this visit only has to run and be watched.
    caller_line next;
    ASSERT_TRUE(next.start(dir.path, line_kind::pipes));
    ASSERT_TRUE(next.wait_for(any_key_marker)) << next.transcript;
    next.send("\r");
    ASSERT_TRUE(next.wait_for(prompt_marker)) << next.transcript;
    ASSERT_TRUE(is_socket_0600(socket_path()));
    tmux_viewers t(dir.path);
    ASSERT_TRUE(t.attach("sysop", dir.path));
    ASSERT_TRUE(t.wait_for("sysop", "Your Command?")) << t.text("sysop");
    listed = run_program({QUILLANE_CONSOLE_BIN, "--list", dir.path});
    EXPECT_EQ(count_of(listed.out, "\n"), 1) << listed.out;
    next.send("*");
    ASSERT_TRUE(next.wait_exit(marker_deadline));
    EXPECT_TRUE(next.exited_with_zero());
    EXPECT_FALSE(exists(socket_path()));
}

// The reports meant for the sysop only reach the viewer, not the caller: a
// trash list that cannot be written as the dig starts ends the visit with
// the run-time error report on the local screen.
TEST_F(console_viewer, the_sysops_reports_reach_the_viewer) {
    start_at_hall();
    tmux_viewers t(dir.path);
    ASSERT_TRUE(t.attach("sysop", dir.path));
    ASSERT_TRUE(t.wait_for("sysop", "Your Command?")) << t.text("sysop");
    line.send("D");
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    std::filesystem::remove(data + "Quillane.Trs");
    std::filesystem::create_directory(data + "Quillane.Trs");
    line.send("1");
    EXPECT_TRUE(t.wait_for("sysop", "SYSOP: A run-time error ended this visit.")) << t.text("sysop");
    EXPECT_TRUE(t.wait_for("sysop", "Possible: Unknown")) << t.text("sysop");
    ASSERT_TRUE(line.wait_exit(marker_deadline));
    EXPECT_TRUE(line.exited_with_zero());
    EXPECT_EQ(line.transcript.find("run-time error"), std::string::npos) << "the report reached the caller";
    ASSERT_TRUE(t.wait_ended("sysop"));
    EXPECT_EQ(t.exit_status("sysop"), 0);
}

// A node that ends removes the socket only while it is still the one it
// made: when its socket was taken away and the next node in the directory
// made a new one, that one stays, and its node is still served.
TEST_F(console_viewer, a_node_removes_only_its_own_socket) {
    start_at_hall();
    ASSERT_EQ(::unlink(socket_path().c_str()), 0);
    caller_line next;
    ASSERT_TRUE(next.start(dir.path, line_kind::pipes));
    ASSERT_TRUE(next.wait_for(any_key_marker)) << next.transcript;
    struct stat made {};
    ASSERT_EQ(::lstat(socket_path().c_str(), &made), 0) << "the next node made no socket";

    line.send("*");
    ASSERT_TRUE(line.wait_exit(marker_deadline));
    EXPECT_TRUE(line.exited_with_zero());
    struct stat after {};
    ASSERT_EQ(::lstat(socket_path().c_str(), &after), 0) << "the first node removed the next one's socket";
    EXPECT_EQ(after.st_ino, made.st_ino);
    program_result listed = run_program({QUILLANE_CONSOLE_BIN, "--list", dir.path});
    EXPECT_EQ(count_of(listed.out, "\n"), 1) << listed.out;

    next.send("\r");
    ASSERT_TRUE(next.wait_for(prompt_marker)) << next.transcript;
    next.send("*");
    ASSERT_TRUE(next.wait_exit(marker_deadline));
    EXPECT_TRUE(next.exited_with_zero());
    EXPECT_FALSE(exists(socket_path()));
}

// The socket is bound by a short relative name, so a node directory far
// longer than a socket address can hold is served like any other; --list
// finds nodes in the directories directly under the one it is given.
TEST_F(console_viewer, a_long_node_directory_is_served_and_listed) {
    std::string deep = dir.path + std::string(70, 'a') + "/" + std::string(70, 'b') + "/";
    std::filesystem::create_directories(deep);
    // The node's files; the data directory stays where its short name fits
    // the host configuration's record.
    for (const char* name : {"KRAZIUM.CFG", "MODEM.CFG", "TimeLeft.0"})
        write_bytes(deep + name, read_bytes(dir.path + name));
    ASSERT_GT(deep.size(), 108u);
    caller_line far;
    ASSERT_TRUE(far.start(deep, line_kind::pipes));
    ASSERT_TRUE(far.wait_for(any_key_marker)) << far.transcript;
    ASSERT_TRUE(is_socket_0600(deep + socket_name));

    std::string parent = dir.path + std::string(70, 'a');
    program_result listed = run_program({QUILLANE_CONSOLE_BIN, "--list", parent});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(count_of(listed.out, "\n"), 1) << listed.out;
    EXPECT_EQ(listed.out.rfind(parent + "/" + std::string(70, 'b') + "  node 0  ", 0), 0u) << listed.out;

    tmux_viewers t(dir.path);
    ASSERT_TRUE(t.attach("sysop", deep));
    ASSERT_TRUE(t.wait_for("sysop", "PresS AnY KeY")) << t.text("sysop");
    // A key from the viewer is a key of the local keyboard; a special key
    // is byte 0 and its scan code, which no command letter equals.
    t.keys("sysop", {"Enter"});
    ASSERT_TRUE(far.wait_for(prompt_marker)) << far.transcript;
    t.keys("sysop", {"Up"});
    ASSERT_TRUE(far.wait_for("That is not something you can do here.")) << far.transcript;
    ASSERT_TRUE(far.wait_for(prompt_marker)) << far.transcript;
    far.send("W");
    ASSERT_TRUE(far.wait_for("Somewhere in the Hall")) << far.transcript;
    ASSERT_TRUE(far.wait_for(prompt_marker)) << far.transcript;
    EXPECT_EQ(count_of(far.transcript, "That is not something you can do here."), 1)
        << "the Up key came as more than one key";
    far.send("R");
    ASSERT_TRUE(far.wait_for(hall_marker)) << far.transcript;
    ASSERT_TRUE(far.wait_for(prompt_marker)) << far.transcript;
    far.send("*");
    ASSERT_TRUE(far.wait_exit(marker_deadline));
    EXPECT_TRUE(far.exited_with_zero());
    EXPECT_FALSE(exists(deep + socket_name));
}

// Names that carry terminal controls (a window title, a device control
// string, a cursor-position query, a bell, C1 codes, DEL) in the caller's
// name, the player's name and the node directory: --list, the attached
// viewer and its one-line reports write them as glyphs only. A node
// directory named in UTF-8 is listed as itself.
TEST_F(console_viewer, names_reach_the_sysops_terminal_as_glyphs_only) {
    const std::string caller = "Eve\x1b]2;PWNED\x07\x9b" "6n";
    const std::string player = "Mal\x1bP1$q\x1b\\\x1b[6n\x90\x7f";
    host_options options;
    options.node = 0;
    options.port = 1;
    options.driver_mode = 1;
    options.caller = caller;
    options.players = demo_players();
    options.players[0].name = player;
    options.namelist = {caller + "~" + player};
    write_host(dir.path, options);
    const std::string hostile_dir = dir.path + "n\x1b]2;DIR\x07\x9b\x7f" "d/";
    const std::string utf8_dir = dir.path + "n\u0153ud-\u00e9/";
    std::vector<caller_line> nodes(2);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& node_dir = i == 0 ? hostile_dir : utf8_dir;
        std::filesystem::create_directory(node_dir);
        for (const char* name : {"KRAZIUM.CFG", "MODEM.CFG", "TimeLeft.0"})
            write_bytes(node_dir + name, read_bytes(dir.path + name));
        ASSERT_TRUE(nodes[i].start(node_dir, line_kind::pipes));
        ASSERT_TRUE(nodes[i].wait_for(any_key_marker)) << nodes[i].transcript;
        nodes[i].send("\r");
        ASSERT_TRUE(nodes[i].wait_for(prompt_marker)) << nodes[i].transcript;
    }

    program_result listed = run_program({QUILLANE_CONSOLE_BIN, "--list", dir.path});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(count_of(listed.out, "\n"), 2) << listed.out;
    EXPECT_EQ(listed.out.find('\x1b'), std::string::npos) << testing::PrintToString(listed.out);
    EXPECT_EQ(terminal_hazard(listed.out + listed.err), "") << testing::PrintToString(listed.out);
    EXPECT_NE(listed.out.find("PWNED"), std::string::npos) << "the name is shown, as glyphs";
    EXPECT_NE(listed.out.find("\n" + utf8_dir.substr(0, utf8_dir.size() - 1) + "  node 0  "), std::string::npos)
        << listed.out;

    terminal_run shown = run_on_terminal({hostile_dir}, "\x1d");
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(terminal_hazard(shown.bytes), "") << testing::PrintToString(shown.bytes);
    EXPECT_NE(shown.bytes.find("quillane-console: detached from node 0 in "), std::string::npos)
        << testing::PrintToString(shown.bytes);

    for (caller_line& node : nodes) {
        node.send("*");
        ASSERT_TRUE(node.wait_exit(marker_deadline)) << node.transcript;
        EXPECT_TRUE(node.exited_with_zero());
    }
    program_result gone = run_program({QUILLANE_CONSOLE_BIN, hostile_dir});
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.err.find('\x1b'), std::string::npos) << testing::PrintToString(gone.err);
    EXPECT_EQ(terminal_hazard(gone.err), "") << testing::PrintToString(gone.err);
    EXPECT_NE(gone.err.find("no node is running there"), std::string::npos) << gone.err;
}

// The add-on's reports repeated on standard error name a path in UTF-8 as
// the path it is: a trash list that cannot be written, in a host directory
// named in UTF-8.
TEST_F(console_viewer, a_report_names_a_utf8_path_as_itself) {
    const std::string root = dir.path + "h\u00f4te-\u6771/";
    std::filesystem::create_directory(root);
    host_options options;
    options.node = 0;
    options.port = 1;
    options.driver_mode = 1;
    const std::string data_dir = write_host(root, options);
    write_bytes(root + "TimeLeft.0", original_time_left);
    caller_line node;
    ASSERT_TRUE(node.start(root, line_kind::pipes));
    ASSERT_TRUE(node.wait_for(any_key_marker)) << node.transcript;
    node.send("\r");
    ASSERT_TRUE(node.wait_for(prompt_marker)) << node.transcript;
    node.send("D");
    ASSERT_TRUE(node.wait_for(prompt_marker)) << node.transcript;
    std::filesystem::remove(data_dir + "Quillane.Trs");
    std::filesystem::create_directory(data_dir + "Quillane.Trs");
    node.send("1");
    ASSERT_TRUE(node.wait_exit(marker_deadline)) << node.transcript;
    const std::string err = read_bytes(root + "stderr.txt");
    EXPECT_NE(err.find(data_dir + "Quillane.Trs"), std::string::npos) << testing::PrintToString(err);
}

TEST(console_viewer_usage, wrong_arguments_and_missing_directories) {
    struct row {
        std::vector<std::string> args;
        int status;
        const char* err;
    } rows[] = {
        {{}, 2, "usage: quillane-console [--trust USER] NODEDIR"},
        {{"--list"}, 2, "usage: quillane-console [--trust USER] NODEDIR"},
        {{"a", "b"}, 2, "usage: quillane-console [--trust USER] NODEDIR"},
        {{"--trust"}, 2, "usage: quillane-console [--trust USER] NODEDIR"},
        {{"--trust", "qv-no-such-user", "--list", "/"}, 2, "quillane-console: --trust qv-no-such-user: no such user\n"},
        {{"--list", "/nonexistent-quillane-dir"}, 1, "quillane-console: /nonexistent-quillane-dir: no such directory\n"},
        {{"/nonexistent-quillane-dir"}, 1, "quillane-console: /nonexistent-quillane-dir: no node is running there\n"},
    };
    for (const row& r : rows) {
        std::vector<std::string> argv = {QUILLANE_CONSOLE_BIN};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        program_result got = run_program(argv);
        EXPECT_EQ(got.status, r.status) << got.err;
        EXPECT_EQ(got.out, "");
        EXPECT_NE(got.err.find(r.err), std::string::npos) << got.err;
    }
}

// --help and --version answer on standard output with status 0, wherever
// they stand among the arguments.
TEST(console_viewer_usage, help_and_version) {
    const std::string changelog = read_bytes(std::string(QUILLANE_SOURCE_DIR) + "/packaging/debian/changelog");
    std::size_t open = changelog.find('('), dash = changelog.find('-', open);
    ASSERT_NE(dash, std::string::npos);
    const std::string version = changelog.substr(open + 1, dash - open - 1);
    struct row {
        std::vector<std::string> args;
        std::string out;   // what standard output starts with
    } rows[] = {
        {{"--help"}, "usage: quillane-console [--trust USER] NODEDIR\n"},
        {{"--list", "/", "--help"}, "usage: quillane-console [--trust USER] NODEDIR\n"},
        {{"--version"}, "quillane-console " + version + "\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args[0]);
        std::vector<std::string> argv = {QUILLANE_CONSOLE_BIN};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        program_result got = run_program(argv);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.out.substr(0, r.out.size()), r.out) << got.out;
    }
    program_result help = run_program({QUILLANE_CONSOLE_BIN, "--help"});
    EXPECT_NE(help.out.find("except Ctrl-] and Ctrl-C, which\ndetach"), std::string::npos) << help.out;
}

// The link's little-endian number, as the tests write it by hand.
std::string le32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// The bytes of a screen's payload up to the end of its four texts.
std::size_t screen_bytes_without_minutes(const node_summary& s) {
    return 6 + 6000 + 4 + s.player.size() + s.caller.size() + s.time_left.size() + s.location.size();
}

// Viewers of both link versions spoken watch the same node at once (a
// package upgraded while the previous version's viewer stayed open): the
// node answers each in the version of its hello, sends each screen in that
// version's form, and takes the keys of both.
TEST_F(console_viewer, viewers_of_both_link_versions_watch_one_node) {
    const double began = now_seconds();
    start_at_hall();
    struct row {
        std::uint32_t version;
        bool minutes_sent;
    } rows[] = {{link_version_oldest, false}, {link_version, true}};
    std::vector<console_client> clients(2);
    for (std::size_t i = 0; i < 2; ++i) ASSERT_TRUE(clients[i].connect_to(dir.path, 0, rows[i].version));
    auto expect_screen_form = [&](const console_client& c, const row& r, const std::string& location) {
        SCOPED_TRACE(testing::Message() << "version " << r.version);
        ASSERT_FALSE(c.hellos.empty());
        EXPECT_EQ(c.hellos[0].payload, le32(r.version) + "\x01") << "the node answers in the viewer's version";
        screen_snapshot got;
        ASSERT_TRUE(link_decode_screen(c.last_screen, got));
        EXPECT_EQ(got.summary.player, "Samwise");
        EXPECT_EQ(got.summary.location, location);
        EXPECT_EQ(c.last_screen.size(), screen_bytes_without_minutes(got.summary) + (r.minutes_sent ? 4 : 0));
        if (r.minutes_sent) {
            EXPECT_GE(got.summary.minutes_in_area, 0);
            EXPECT_LE(got.summary.minutes_in_area, static_cast<int>((now_seconds() - began) / 60) + 1);
        } else {
            EXPECT_EQ(got.summary.minutes_in_area, -1);
        }
    };
    auto wait_for_location = [&](console_client& c, const std::string& location) {
        for (double until = now_seconds() + marker_deadline; now_seconds() < until;) {
            screen_snapshot got;
            if (c.screens > 0 && link_decode_screen(c.last_screen, got) && got.summary.location == location) return;
            ASSERT_TRUE(c.take(100)) << "the node let a viewer go";
        }
    };
    for (std::size_t i = 0; i < 2; ++i) {
        wait_for_location(clients[i], "Hall in the Quillane");
        expect_screen_form(clients[i], rows[i], "Hall in the Quillane");
    }
    // A key from the viewer of the previous version walks the visit, and
    // both see the hallway.
    const std::string key = link_encode_key("W");
    ASSERT_EQ(::write(clients[0].fd, key.data(), key.size()), static_cast<ssize_t>(key.size()));
    ASSERT_TRUE(line.wait_for("Somewhere in the Hall")) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    screen_snapshot hallway;
    for (std::size_t i = 0; i < 2; ++i) {
        for (double until = now_seconds() + marker_deadline; now_seconds() < until;) {
            screen_snapshot got;
            if (link_decode_screen(clients[i].last_screen, got) && got.summary.location != "Hall in the Quillane") {
                hallway = got;
                break;
            }
            ASSERT_TRUE(clients[i].take(100));
        }
        expect_screen_form(clients[i], rows[i], hallway.summary.location);
    }
    EXPECT_NE(hallway.summary.location, "Hall in the Quillane");
    back_to_hall_and_leave(line);
    EXPECT_TRUE(line.exited_with_zero());
}

// A node of the previous link version, as an upgrade leaves it running: its
// hello and a screen as soon as a viewer connects, and a viewer whose hello
// is not exactly its own let go at once. A viewer it keeps sees each of its
// keys on the screen's second row, in a screen sent again.
struct previous_version_node {
    fake_node node;
    static constexpr std::uint32_t version = 2;

    static std::string screen_with(const std::string& second_row) {
        local_screen s;
        const std::string first = "PREVIOUS LINK NODE";
        for (std::size_t c = 0; c < first.size(); ++c) s.cells[0][c].ch = static_cast<unsigned char>(first[c]);
        for (std::size_t c = 0; c < second_row.size(); ++c)
            s.cells[1][c].ch = static_cast<unsigned char>(second_row[c]);
        s.row = 3;
        s.column = 1;
        return link_encode_screen(s, summary(), version);
    }
    static node_summary summary() { return node_summary{5, "Old Tobias", "Tobias Sysop", "12:34", "Hall"}; }

    // Greets in version 2 and, once greeted in version 2, answers each key
    // with a screen that shows it.
    static void serve(int c) {
        std::string told = "H" + le32(5) + le32(version) + "\x01" + screen_with("");
        (void)!::write(c, told.data(), told.size());
        link_reader in;
        bool greeted = false, open = true;
        while (open) {
            pollfd q{c, POLLIN, 0};
            char buffer[256];
            ssize_t n = ::poll(&q, 1, 20000) > 0 ? ::read(c, buffer, sizeof buffer) : 0;
            if (n <= 0) break;
            link_feed(in, buffer, static_cast<std::size_t>(n));
            link_message m;
            while (open && link_next(in, m)) {
                if (!greeted) {
                    greeted = m.kind == link_kind::hello && m.payload == le32(version);
                    open = greeted;
                } else if (m.kind == link_kind::key && m.payload.size() == 1) {
                    std::string again = screen_with("KEY " + m.payload);
                    (void)!::write(c, again.data(), again.size());
                }
            }
        }
    }

    bool start(const std::string& dir) { return node.start_serving(dir, console_socket_name(5), 20.0, serve); }
};

// A viewer of this version lists and attaches to a node of the previous
// one: it asks again in the node's version, shows its screen and sends it
// keys; the minutes in the area are not known.
TEST(console_viewer_link, a_node_of_the_previous_link_version_is_listed_and_watched) {
    temp_dir node_dir("quillane-e2e");
    ASSERT_FALSE(node_dir.path.empty());
    previous_version_node old;
    ASSERT_TRUE(old.start(node_dir.path));
    program_result listed = run_program({QUILLANE_CONSOLE_BIN, "--list", node_dir.path});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.out, list_line(node_dir.path, previous_version_node::summary()) + "\n");
    // Its minutes in the area are not known: null for scripts.
    program_result json = run_program({QUILLANE_CONSOLE_BIN, "--list", "--json", node_dir.path});
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"player\":\"Old Tobias\",\"caller\":\"Tobias Sysop\",\"time_left\":\"12:34\","
                            "\"location\":\"Hall\",\"minutes_in_area\":null,"),
              std::string::npos)
        << json.out;
    tmux_viewers t(node_dir.path);
    ASSERT_TRUE(t.attach("sysop", node_dir.path));
    ASSERT_TRUE(t.wait_for("sysop", "PREVIOUS LINK NODE")) << t.history("sysop");
    t.keys("sysop", {"x"});
    ASSERT_TRUE(t.wait_for("sysop", "KEY x")) << t.history("sysop");
    t.keys("sysop", {"C-]"});
    ASSERT_TRUE(t.wait_ended("sysop")) << t.history("sysop");
    EXPECT_EQ(t.exit_status("sysop"), 0);
}

}  // namespace
