// quillane-console --board against real nodes whose callers are on pipes,
// the board in a pane of a private tmux server: its rows and the last
// visits, the keys that attach and come back, the chat, and nodes that are
// killed or stopped under it.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/visit_history.h"
#include "tests/support/console_support.h"
#include "tests/support/e2e_support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace e2e;

// A time `seconds_ago` before now, as the history writes it (local time).
std::string history_time(long seconds_ago) {
    std::time_t when = std::time(nullptr) - seconds_ago;
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

struct past_visit {
    long ended_ago;   // seconds
    std::string caller, player;
    long minutes;
    std::string ending;
    std::string signal = "";
    int message = 0;
};

class console_board : public door_host {
protected:
    std::string parent;
    std::vector<caller_line> nodes{3};
    const std::vector<std::string> live_names = {"a-live", "b-live", "c-live"};

    void SetUp() override {
        door_host::SetUp();
        parent = dir.path + "nodes/";
        std::filesystem::create_directory(parent);
    }

    // A node directory under `parent` with the host's node files.
    std::string node_dir(const std::string& name) {
        std::string d = parent + name + "/";
        std::filesystem::create_directory(d);
        for (const char* file : {"KRAZIUM.CFG", "MODEM.CFG", "TimeLeft.0"})
            write_bytes(d + file, read_bytes(dir.path + file));
        return d;
    }

    // `count` nodes running, each at the hall's prompt.
    void start_nodes(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(nodes[i].start(node_dir(live_names[i]), line_kind::pipes));
            ASSERT_TRUE(nodes[i].wait_for(any_key_marker)) << nodes[i].transcript;
            nodes[i].send("\r");
            ASSERT_TRUE(nodes[i].wait_for(prompt_marker)) << nodes[i].transcript;
        }
    }

    void leave_all() {
        for (caller_line& n : nodes) {
            if (n.pid <= 0 || n.exited) continue;
            ::kill(n.pid, SIGCONT);
            n.send("*");
            EXPECT_TRUE(n.wait_exit(marker_deadline)) << n.transcript;
        }
    }

    // An idle node directory: no node runs, its history holds `visits`.
    void idle_dir(const std::string& name, int node, const std::vector<past_visit>& visits) {
        std::string d = parent + name + "/";
        std::filesystem::create_directory(d);
        std::string text;
        for (const past_visit& p : visits) {
            visit_record v;
            v.ended = history_time(p.ended_ago);
            v.started = history_time(p.ended_ago + p.minutes * 60);
            v.node = node;
            v.caller = p.caller;
            v.player = p.player;
            v.minutes = p.minutes;
            v.ending = p.ending;
            v.signal = p.signal;
            v.message = p.message;
            v.money = 25;
            text = history_append(text, v);
        }
        write_bytes(d + history_file_name(node), text);
    }

    // The board of `parent` in a pane of `columns` x `lines`.
    static bool open_board(tmux_viewers& t, const std::string& pane, const std::string& dir, int columns, int lines) {
        return t.attach_sized(pane, "--board", columns, lines, {dir});
    }

    // The pane's row that holds `what`, "" when none does.
    static std::string row_with(const tmux_viewers& t, const std::string& pane, const std::string& what) {
        for (const std::string& row : t.rows(pane))
            if (row.find(what) != std::string::npos) return row;
        return "";
    }

    // Waits until the row that holds `what` also holds `also`.
    static bool wait_row(const tmux_viewers& t, const std::string& pane, const std::string& what,
                         const std::string& also, double seconds = marker_deadline) {
        double deadline = now_seconds() + seconds;
        while (now_seconds() < deadline) {
            if (row_with(t, pane, what).find(also) != std::string::npos) return true;
            ::poll(nullptr, 0, 100);
        }
        return false;
    }

    // Waits until the row that holds `what` changes.
    static bool wait_row_changes(const tmux_viewers& t, const std::string& pane, const std::string& what,
                                 double seconds = 5) {
        std::string first = row_with(t, pane, what);
        double deadline = now_seconds() + seconds;
        while (now_seconds() < deadline) {
            std::string now = row_with(t, pane, what);
            if (!now.empty() && now != first) return true;
            ::poll(nullptr, 0, 100);
        }
        return false;
    }

    // The pane's rows below the "Last visits" heading that hold a visit.
    static std::vector<std::string> visit_rows(const tmux_viewers& t, const std::string& pane) {
        std::vector<std::string> rows = t.rows(pane), out;
        bool below = false;
        for (const std::string& row : rows) {
            if (row.rfind("Last visits", 0) == 0) {
                below = true;
            } else if (below && row.find("$+25") != std::string::npos) {
                out.push_back(row);
            }
        }
        return out;
    }
};

const std::vector<past_visit> d_visits = {
    {3 * 3600, "Old Caller", "Oldie", 12, "time-up"},
    {2 * 3600 + 60, "Dee Caller", "Deedee", 7, "left"},
};
const std::vector<past_visit> e_visits = {
    {2 * 3600 + 1800, "Mid Caller", "Middy", 3, "error", "", 226},
    {3600 + 300, "Eve Caller", "Evie", 20, "signal", "SIGTERM"},
};

// Three nodes in the area and two idle directories: one row each, the
// last visits newest first, the clock and the time left moving; the same
// board in a wide pane, and a narrow one made wide while it runs.
TEST_F(console_board, rows_and_last_visits_in_both_pane_sizes) {
    start_nodes(3);
    idle_dir("d-idle", 1, d_visits);
    idle_dir("e-idle", 2, e_visits);
    tmux_viewers t(dir.path);
    struct size_case {
        const char* pane;
        int columns, lines;
        const char* location;   // the location as the width lets it show
    };
    const size_case sizes[] = {
        {"narrow", 80, 24, "Hall in the"},
        {"wide", 132, 50, "Hall in the Quillane"},
    };
    for (const size_case& s : sizes) {
        SCOPED_TRACE(s.pane);
        ASSERT_TRUE(open_board(t, s.pane, parent, s.columns, s.lines));
        ASSERT_TRUE(t.wait_for(s.pane, "5 nodes")) << t.text(s.pane);
        for (const std::string& name : live_names) {
            ASSERT_TRUE(wait_row(t, s.pane, name, "in the area")) << t.text(s.pane);
            std::string row = row_with(t, s.pane, name);
            EXPECT_EQ(row.rfind("0    " + name, 0), 0u) << row;
            for (const char* shown : {"Samwise", "Sam Sysop", s.location}) EXPECT_NE(row.find(shown), std::string::npos) << row;
            if (s.columns == 80) {
                EXPECT_EQ(row.find("Hall in the Q"), std::string::npos) << "the location is cut to its column: " << row;
            }
        }
        std::vector<std::string> rows = t.rows(s.pane);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(s.lines));
        // Idle: how long since the last visit ended.
        EXPECT_NE(row_with(t, s.pane, "d-idle").find("idle 2h0"), std::string::npos) << t.text(s.pane);
        EXPECT_NE(row_with(t, s.pane, "e-idle").find("idle 1h0"), std::string::npos) << t.text(s.pane);
        EXPECT_EQ(row_with(t, s.pane, "d-idle").rfind("1    d-idle", 0), 0u);
        EXPECT_EQ(row_with(t, s.pane, "e-idle").rfind("2    e-idle", 0), 0u);
        // The visits of both histories, newest first.
        std::vector<std::string> visits = visit_rows(t, s.pane);
        const char* newest_first[][4] = {
            {"Eve Caller", "Evie", "20m", "SIGTERM"},   // a signal shows by its name
            {"Dee Caller", "Deedee", "7m", "left"},
            {"Mid Caller", "Middy", "3m", "error#226"},
            {"Old Caller", "Oldie", "12m", "time-up"},
        };
        ASSERT_EQ(visits.size(), 4u) << t.text(s.pane);
        for (std::size_t i = 0; i < visits.size(); ++i)
            for (const char* field : newest_first[i]) EXPECT_NE(visits[i].find(field), std::string::npos) << visits[i];
        EXPECT_NE(visits[0].find(history_time(3600 + 300).substr(5, 11)), std::string::npos) << visits[0];
        EXPECT_NE(visits[0].find(" 2   e-idle"), std::string::npos) << visits[0];
        // The board's clock and the nodes' time left move.
        EXPECT_TRUE(wait_row_changes(t, s.pane, " nodes ")) << "the board's clock stands still";
        EXPECT_TRUE(wait_row_changes(t, s.pane, "a-live")) << "the time left stands still";
    }
    // The narrow board made wide while it runs shows the whole location.
    ASSERT_TRUE(t.resize("narrow", 132, 50));
    EXPECT_TRUE(wait_row(t, "narrow", "b-live", "Hall in the Quillane")) << t.text("narrow");
    EXPECT_EQ(t.rows("narrow").size(), 50u);
    t.keys("narrow", {"q"});
    ASSERT_TRUE(t.wait_ended("narrow")) << t.text("narrow");
    EXPECT_EQ(t.exit_status("narrow"), 0);
    leave_all();
}

// Enter attaches to the chosen node (its screen and status row), Ctrl-]
// comes back to the board; j chooses the next row; c attaches and breaks
// in for a chat at once.
TEST_F(console_board, enter_attaches_ctrl_bracket_returns_and_c_chats) {
    start_nodes(2);
    tmux_viewers t(dir.path);
    // Wide enough for the node's own line below its screen, which names
    // the whole directory.
    ASSERT_TRUE(open_board(t, "board", parent, 132 + static_cast<int>(parent.size()), 50));
    ASSERT_TRUE(wait_row(t, "board", "b-live", "in the area")) << t.text("board");

    t.keys("board", {"Enter"});
    ASSERT_TRUE(t.wait_for("board", "Your Command? [WD*]:")) << t.text("board");
    std::vector<std::string> rows = t.rows("board");
    ASSERT_GE(rows.size(), 26u);
    EXPECT_NE(rows[24].find("Samwise"), std::string::npos) << "the node's status row: " << rows[24];
    EXPECT_NE(rows[24].find("^T = Chat"), std::string::npos) << rows[24];
    EXPECT_NE(rows[25].find("node 0 in " + parent + "a-live"), std::string::npos) << rows[25];
    // A key typed there goes to the node.
    t.keys("board", {"W"});
    ASSERT_TRUE(nodes[0].wait_for("Somewhere in the Hall")) << nodes[0].transcript;
    ASSERT_TRUE(nodes[0].wait_for(prompt_marker)) << nodes[0].transcript;

    t.keys("board", {"C-]"});
    ASSERT_TRUE(t.wait_for("board", "Last visits")) << t.text("board");
    EXPECT_TRUE(t.wait_for("board", "detached from node 0 in a-live")) << t.text("board");
    EXPECT_FALSE(t.ended("board")) << "Ctrl-] left the board";

    // The next row, and the chat straight away.
    t.keys("board", {"j"});
    t.keys("board", {"c"});
    ASSERT_TRUE(nodes[1].wait_for("has broken in to")) << t.text("board");
    ASSERT_TRUE(t.wait_for("board", "node 0 in " + parent + "b-live")) << t.text("board");
    EXPECT_EQ(nodes[0].transcript.find("has broken in to"), std::string::npos) << "the chat went to the other node";
    t.keys("board", {"-l", "hi"});
    ASSERT_TRUE(nodes[1].wait_for("\x1b[1;31;40mi")) << "the sysop's keys, in light red: " << nodes[1].transcript;
    t.keys("board", {"C-t"});
    t.keys("board", {"C-]"});
    ASSERT_TRUE(t.wait_for("board", "detached from node 0 in b-live")) << t.text("board");

    t.keys("board", {"q"});
    ASSERT_TRUE(t.wait_ended("board")) << t.text("board");
    EXPECT_EQ(t.exit_status("board"), 0);
    nodes[0].send("R");
    ASSERT_TRUE(nodes[0].wait_for(prompt_marker)) << nodes[0].transcript;
    leave_all();
    for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(nodes[i].exited_with_zero()) << i;
}

// A node killed outright turns into "ended without a word"; a stopped one
// shows as not answering while the board's clock, the other rows and its
// keys go on; once it goes on, it is in the area again; one that leaves is
// in the area no more.
TEST_F(console_board, killed_and_stopped_nodes) {
    start_nodes(3);
    tmux_viewers t(dir.path);
    ASSERT_TRUE(open_board(t, "board", parent, 80, 24));
    for (const std::string& name : live_names) ASSERT_TRUE(wait_row(t, "board", name, "in the area")) << t.text("board");

    ASSERT_EQ(::kill(nodes[0].pid, SIGKILL), 0);
    ASSERT_TRUE(nodes[0].wait_exit(marker_deadline));
    EXPECT_TRUE(wait_row(t, "board", "a-live", "ended without a word")) << t.text("board");

    ASSERT_EQ(::kill(nodes[1].pid, SIGSTOP), 0);
    EXPECT_TRUE(wait_row(t, "board", "b-live", "not answering")) << t.text("board");
    EXPECT_TRUE(wait_row_changes(t, "board", " nodes ")) << "the board's clock stands still";
    EXPECT_TRUE(wait_row_changes(t, "board", "c-live")) << "the other node's time left stands still";
    EXPECT_NE(row_with(t, "board", "c-live").find("in the area"), std::string::npos);
    // The keys still answer: Enter on the stopped node says it does not answer.
    t.keys("board", {"j"});
    t.keys("board", {"Enter"});
    EXPECT_TRUE(t.wait_for("board", "node 0 in b-live: does not answer")) << t.text("board");
    EXPECT_EQ(row_with(t, "board", "a-live").find("in the area"), std::string::npos);
    EXPECT_NE(row_with(t, "board", "a-live").find("ended without a word"), std::string::npos);

    ASSERT_EQ(::kill(nodes[1].pid, SIGCONT), 0);
    EXPECT_TRUE(wait_row(t, "board", "b-live", "in the area")) << t.text("board");
    // A node that leaves takes its socket with it: its row is no longer in
    // the area.
    nodes[2].send("*");
    ASSERT_TRUE(nodes[2].wait_exit(marker_deadline)) << nodes[2].transcript;
    bool gone = false;
    for (double until = now_seconds() + marker_deadline; !gone && now_seconds() < until; ::poll(nullptr, 0, 100)) {
        std::string row = row_with(t, "board", "c-live");
        gone = !row.empty() && row.find("in the area") == std::string::npos;
    }
    EXPECT_TRUE(gone) << t.text("board");
    t.keys("board", {"q"});
    ASSERT_TRUE(t.wait_ended("board")) << t.text("board");
    leave_all();
}

// Names that carry terminal controls, in a history and in a directory's
// name, reach the terminal as glyphs only: no window title set, nothing
// for the terminal to answer.
TEST_F(console_board, names_with_control_bytes_are_drawn_as_glyphs) {
    const std::string hostile = "n\x1b]2;DIR\x07\x9b\x7f";
    idle_dir(hostile, 3, {{600, "Eve\x1b]2;PWNED\x07\x9b" "6n", "Mal\x1bP1$q\x1b\\\x1b[6n\x90", 4, "left"}});
    tmux_viewers t(dir.path);
    ASSERT_TRUE(open_board(t, "board", parent, 132, 50));
    ASSERT_TRUE(t.wait_for("board", "PWNED")) << t.text("board");
    std::vector<std::string> visits = visit_rows(t, "board");
    ASSERT_EQ(visits.size(), 1u) << t.text("board");
    // ESC is the CP437 arrow, BEL the bullet, 0x9B the cent sign, 0x90 E acute.
    EXPECT_NE(visits[0].find("Eve\u2190]2;PWNED\u2022\u00a26n"), std::string::npos) << visits[0];
    EXPECT_NE(visits[0].find("Mal\u2190P1$q"), std::string::npos) << visits[0];
    EXPECT_NE(t.text("board").find("n\\x1B]2;DIR\\x07"), std::string::npos) << t.text("board");
    program_result title = t.tmux({"display-message", "-p", "-t", "board", "#{pane_title}"});
    EXPECT_EQ(title.out.find("PWNED"), std::string::npos) << title.out;
    EXPECT_EQ(title.out.find("DIR"), std::string::npos) << title.out;
    t.keys("board", {"q"});
    ASSERT_TRUE(t.wait_ended("board"));

    // Byte for byte, on a terminal of its own.
    terminal_run shown = run_on_terminal({"--board", parent}, "q", 80, 24);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(terminal_hazard(shown.bytes), "") << testing::PrintToString(shown.bytes);
    EXPECT_NE(shown.bytes.find("PWNED"), std::string::npos);
}

// A history file reached through a link is read as --list --json reads it:
// through a link of ours, but not through a link to a link, nor through a
// neighbour's link planted in a directory others may write to.
TEST_F(console_board, a_history_behind_a_link_follows_the_rule_of_links) {
    std::optional<made_user> neighbour;
    if (::geteuid() == 0) neighbour.emplace("bl");
    struct link_case {
        const char* dir;
        const char* caller;   // of the one visit the file behind the link holds
        bool shown;
        int hops;             // 1: a link to the file, 2: a link to a link
        bool neighbours;      // the link is the neighbour's
    } cases[] = {
        {"l-ours", "Ours Caller", true, 1, false},
        {"l-hops", "Hops Caller", false, 2, false},
        {"l-neighbour", "Nabe Caller", false, 1, true},
    };
    std::vector<const link_case*> laid_out;
    for (const link_case& c : cases) {
        if (c.neighbours && !(neighbour && neighbour->user)) {
            std::cerr << "not run: " << c.dir << " (needs root to make another user)\n";
            continue;
        }
        const std::string d = parent + c.dir + "/";
        std::filesystem::create_directory(d);
        visit_record v;
        v.ended = history_time(600);
        v.started = history_time(900);
        v.node = 4;
        v.caller = c.caller;
        v.player = "Linked";
        v.minutes = 5;
        v.ending = "left";
        v.money = 25;
        write_bytes(d + "real", history_append("", v));
        const std::string name = d + history_file_name(4);
        if (c.hops == 2) {
            ASSERT_EQ(::symlink("real", (d + "hop").c_str()), 0);
        }
        ASSERT_EQ(::symlink(c.hops == 2 ? "hop" : "real", name.c_str()), 0);
        if (c.neighbours) {
            ASSERT_EQ(::lchown(name.c_str(), neighbour->user->uid, neighbour->user->gid), 0);
        }
        laid_out.push_back(&c);
    }
    tmux_viewers t(dir.path);
    ASSERT_TRUE(open_board(t, "board", parent, 132, 50));
    ASSERT_TRUE(t.wait_for("board", "Ours Caller")) << t.text("board");
    // A round later, still only the visit the rule lets through.
    ASSERT_TRUE(wait_row_changes(t, "board", " nodes ")) << t.text("board");
    const std::vector<std::string> visits = visit_rows(t, "board");
    EXPECT_EQ(visits.size(), 1u) << t.text("board");
    for (const link_case* c : laid_out)
        EXPECT_EQ(t.text("board").find(c->caller) != std::string::npos, c->shown) << c->dir << "\n" << t.text("board");
    t.keys("board", {"q"});
    ASSERT_TRUE(t.wait_ended("board"));
}

// Without a directory, with one that does not exist and without a
// terminal, the board says why in one line and does not start.
TEST(console_board_arguments, the_board_refuses_what_it_cannot_show) {
    temp_dir here;
    struct refusal_case {
        std::vector<std::string> args;
        int status;
        std::string err;   // its first line
    };
    const refusal_case cases[] = {
        {{"--board"}, 2, "usage: quillane-console [--trust USER] NODEDIR"},
        {{"--board", here.path + "missing"}, 1, "quillane-console: " + here.path + "missing: no such directory"},
        {{"--board", here.path},
         2,
         "quillane-console: the board needs a terminal, and standard input and output are not one; --list DIR "
         "shows the nodes without one"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> argv = {QUILLANE_CONSOLE_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        program_result r = run_program(argv);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
