// Message texts and the error traps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "addon/frame/frame.h"
#include "addon/frame/messages.h"
#include "addon/frame/status.h"
#include "addon/frame/traps.h"
#include "addon/hostdata/host_config.h"
#include "addon/hostdata/player.h"
#include "addon/terminal/screen_emulator.h"
#include "demo/host_writer.h"
#include "platform/screen.h"
#include "platform/script.h"
#include "tests/support/direct_step.h"

namespace {

std::string trimmed_row(int row) {
    std::string t = screen_text(row);
    return t.substr(0, t.find_last_not_of(' ') + 1);
}

// Whether `lines` occur in `reports` in this order (other lines may lie
// between them).
bool reported_in_order(const std::vector<std::string>& reports, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const auto& r : reports)
        if (at < lines.size() && r == lines[at]) ++at;
    return at == lines.size();
}

}  // namespace

// Each read, whatever record it asks for, leaves the report of a later error
// saying "Possible: Unknown" (start-up left "Unknown." with its full stop).
TEST(message_text, records_are_cut_to_seventy_five_and_trimmed) {
    const std::string file = fixed_records({"`2Hello there", std::string(75, 'A') + "BBBBB", "",
                                               "  lead blanks stay   "}) +
                                "short";   // a last record cut off by the end of the file
    struct row {
        int n;
        std::string text;
    } rows[] = {
        {1, "`2Hello there"}, {2, std::string(75, 'A')}, {3, ""}, {4, "  lead blanks stay"},
        {5, "short"},         {6, ""},                   {0, ""}, {-3, ""},
        {2000000000, ""},
    };
    for (const auto& r : rows) {
        direct_step d;
        write_bytes(d.host.data + "Modulex.dat", file);
        open_message_texts();
        EXPECT_EQ(message_text(r.n), r.text) << r.n;
        raise_run_time_error();
        EXPECT_TRUE(sysop_got("Possible: Unknown")) << r.n << "\n" << screen_dump();
    }
}

// A read that fails is what the next report names, once the texts can be
// read again for the report itself.
TEST(message_text, unreadable_file_keeps_the_reading_context) {
    direct_step d;
    file_close(err.message_file);
    err.message_file = -1;
    EXPECT_THROW(message_text(226), run_time_error);
    open_message_texts();
    raise_run_time_error();
    EXPECT_TRUE(sysop_got(visible_text(demo_messages().at(226)))) << screen_dump();
    EXPECT_TRUE(sysop_got("Possible: Err acs MODx")) << screen_dump();

    host_files.data_dir = d.host.root + "/no such dir/";
    EXPECT_THROW(open_message_texts(), run_time_error);
}

// However a message text ends, the caller gets its bytes and then CR LF, and
// the local screen shows it on its own row and goes on at the start of the
// next: a final backquote (a stored text's way to keep trailing blanks) is
// dropped, and a sequence left unfinished shows nothing of itself.
TEST(message_text, every_ending_keeps_its_line_break) {
    const std::string grey = "\x1b[0;37;40m";
    struct row {
        const char* what;
        std::string text;     // as stored in the record
        std::string caller;   // bytes the caller gets for it
        std::string shown;    // row 1 of the local screen, trailing blanks cut
    } rows[] = {
        {"plain", "plain text", "plain text\r\n", "plain text"},
        {"final backquote", "keeps blanks   `", "keeps blanks   \r\n", "keeps blanks"},
        {"only a backquote", "`", "\r\n", ""},
        {"code then final backquote", "`2go`", "\x1b[0;32;40mgo\r\n", "go"},
        {"two backquotes are a code", "ab``", "ab" + grey + "\r\n", "ab"},
        {"three backquotes: a code and a final one", "ab```", "ab" + grey + "\r\n", "ab"},
        {"code at the very end", "ab`%", "ab\x1b[1;37;40m\r\n", "ab"},
        {"lone ESC", "ab\x1b", "ab\x1b\r\n", "ab"},
        {"ESC and bracket", "ab\x1b[", "ab\x1b[\r\n", "ab"},
        {"unfinished colour sequence", "ab\x1b[1;3", "ab\x1b[1;3\r\n", "ab"},
        {"code then unfinished sequence", "`4ab\x1b[0;3", "\x1b[0;31;40mab\x1b[0;3\r\n", "ab"},
    };
    for (const row& r : rows) {
        direct_step d(remote_caller());
        write_bytes(d.host.data + "Modulex.dat", fixed_records({r.text, "next"}));
        open_message_texts();
        screen_clear();
        script_clear_caller_output();
        print_message(1);
        EXPECT_EQ(script_caller_output(), r.caller) << r.what;
        EXPECT_EQ(trimmed_row(1), r.shown) << r.what;
        EXPECT_EQ(screen_row(), 2) << r.what;
        EXPECT_EQ(screen_column(), 1) << r.what;
        print_message(2);
        EXPECT_EQ(script_caller_output(), r.caller + "next\r\n") << r.what;
        EXPECT_EQ(trimmed_row(2), "next") << r.what;
        EXPECT_EQ(screen_row(), 3) << r.what;
    }
}

TEST(message_text, print_goes_to_both_screens_with_a_line_break) {
    direct_step d(remote_caller());
    write_bytes(d.host.data + "Modulex.dat", fixed_records({"first", "`2Second text  "}));
    open_message_texts();
    print_message(2);
    print_message(9);   // past the end: only the line break
    EXPECT_EQ(visible_text(caller_text()), "Second text\r\n\r\n");
    EXPECT_EQ(trimmed_row(1), "Second text");
    EXPECT_EQ(screen_row(), 3);
}

TEST(error_traps, each_handler_reports_and_ends) {
    const auto messages = demo_messages();
    const std::string fatal = "Sysop: Fatal Error encountered!";
    struct row {
        const char* name;
        trap armed;
        const char* context;
        bool close_messages;        // the message texts cannot be read
        bool remove_player_file;    // the save in the return to the host fails
        std::vector<std::string> lines;
        double seconds;             // how long the report stays up
        bool saved;                 // the player record was written back
        bool port_closed;
        bool cleared;               // the local screen was cleared first
    } rows[] = {
        {"general", trap::general, "Unknown.", false, false,
         {visible_text(messages.at(226)), "Possible: Unknown."}, 2, true, true, false},
        {"general after a message read", trap::general, "Unknown", false, false,
         {visible_text(messages.at(226)), "Possible: Unknown"}, 2, true, true, false},
        {"item table", trap::item_table, "STUFF.DAT is i/c.", false, false,
         {visible_text(messages.at(225)), "Possible: STUFF.DAT is i/c."}, 2, false, true, true},
        {"name list", trap::name_list, "Unknown", false, false,
         {visible_text(messages.at(227)), "Possible: Unknown"}, 2, true, true, false},
        {"fatal", trap::fatal, "Unknown", false, false, {fatal}, 3, false, false, false},
        {"none armed", trap::none, "", false, false, {fatal}, 3, false, false, false},
        {"general, texts unreadable", trap::general, "Unknown.", true, false, {fatal}, 3, false, false, false},
        {"name list, texts unreadable", trap::name_list, "Unknown", true, false, {fatal}, 3, false, false,
         false},
        {"item table, texts unreadable", trap::item_table, "STUFF.DAT is i/c.", true, false, {fatal}, 3, false,
         false, true},
        {"general, save fails", trap::general, "Unknown.", false, true,
         {visible_text(messages.at(226)), "Possible: Unknown.", fatal}, 5, false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        direct_step d(remote_caller());
        clk.minutes_left = 30;
        clock_set_up();
        clock_release();
        clk.status_on = true;
        const std::string players_before = file_of(d.host, "PLAYERS.DAT");
        records.player.money_on_hand = "777";   // changed in memory only
        set_flag(records.player.flag_string, in_area_mark, '+');
        if (r.close_messages) {
            file_close(err.message_file);
            err.message_file = -1;
        }
        if (r.remove_player_file) std::filesystem::remove(d.host.data + "PLAYERS.DAT");
        screen_put("text before the error\r");
        emu.fg = 11;
        emu.bg = 0;
        screen_colour(11, 0);
        arm_trap(r.armed);
        err.context = r.context;
        const double start = script_elapsed();

        bool ended = false;
        try {
            handle_run_time_error(run_time_error{"cannot open X: No such file"});
        } catch (const visit_over&) {
            ended = true;
        }
        ASSERT_TRUE(ended);
        EXPECT_DOUBLE_EQ(script_elapsed() - start, r.seconds);

        const int first = r.cleared ? 1 : 2;
        EXPECT_EQ(trimmed_row(1), r.cleared ? r.lines[0] : "text before the error");
        for (std::size_t i = 0; i < r.lines.size(); ++i) {
            EXPECT_EQ(trimmed_row(first + static_cast<int>(i)), r.lines[i]);
            EXPECT_EQ(screen.cells[first + i - 1][0].fg, 11);
        }
        EXPECT_EQ(trimmed_row(first + static_cast<int>(r.lines.size())), "");
        EXPECT_TRUE(reported_in_order(script_reports(), r.lines));
        EXPECT_EQ(script_reports().front(), "cannot open X: No such file");
        EXPECT_EQ(script_caller_output(), "");   // reports are for the sysop only

        std::string players_after = file_of(d.host, "PLAYERS.DAT");
        if (r.saved) {
            EXPECT_NE(players_after, players_before);
            EXPECT_EQ(players_after.substr(15, 3), "777");
            EXPECT_EQ(players_after[35 + in_area_mark], ' ');
        } else {
            EXPECT_EQ(players_after, r.remove_player_file ? std::string() : players_before);
        }
        EXPECT_EQ(script_port_closes(), r.port_closed ? 1 : 0);
        EXPECT_EQ(script_port_open(), !r.port_closed);
    }
}

TEST(error_traps, hang_up_during_the_fatal_pause_ends_without_saving) {
    direct_step d(remote_caller());
    const std::string players_before = file_of(d.host, "PLAYERS.DAT");
    records.player.money_on_hand = "777";
    arm_trap(trap::fatal);
    script_hangup(1.5);
    EXPECT_THROW(handle_run_time_error(run_time_error{"x"}), visit_over);
    EXPECT_DOUBLE_EQ(script_elapsed(), 1.5);
    EXPECT_EQ(file_of(d.host, "PLAYERS.DAT"), players_before);
    EXPECT_EQ(script_port_closes(), 0);
}

// Whole visits that fail at start-up.
TEST(error_traps, start_up_failures) {
    const std::string fatal = "Sysop: Fatal Error encountered!";
    struct row {
        const char* name;
        const char* remove;           // a file of the node directory or "DATA/..."
        std::vector<std::string> lines;
        bool cleared;
    } rows[] = {
        {"no item tables", "DATA/Stuff.Dat",
         {visible_text(demo_messages().at(225)), "Possible: STUFF.DAT is i/c."}, true},
        {"no time-left file", "TimeLeft.0", {fatal}, false},
        {"no modem configuration", "MODEM.CFG", {fatal}, false},
        {"no data directory", "DATA", {fatal}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        host_options o;
        o.port = 1;
        test_host h = make_test_host(o);
        std::filesystem::remove_all(h.root + "/" + r.remove);
        const std::string time_left = read_bytes(h.root + "/TimeLeft.0");
        const std::string players = file_of(h, "PLAYERS.DAT");
        EXPECT_EQ(run_visit(h, "N0"), 0);
        const std::string dump = screen_dump();
        for (const auto& line : r.lines) EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
        // Nothing has set a colour yet: the reports must still show.
        for (const auto& line : r.lines)
            for (int row = 1; row <= 24; ++row)
                if (trimmed_row(row) == line) {
                    const screen_cell& c = screen.cells[row - 1][0];
                    EXPECT_NE(c.fg, c.bg) << line;
                }
        EXPECT_TRUE(reported_in_order(script_reports(), r.lines));
        if (r.cleared) {
            EXPECT_EQ(trimmed_row(1), r.lines[0]);
        }
        EXPECT_EQ(read_bytes(h.root + "/TimeLeft.0"), time_left);
        EXPECT_EQ(file_of(h, "PLAYERS.DAT"), players);
        EXPECT_EQ(script_caller_output().find("Possible"), std::string::npos);
        EXPECT_EQ(script_elapsed(), r.lines.size() == 1 ? 3.0 : 2.0);
    }
}
