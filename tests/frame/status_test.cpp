// The clock tick, the time limit, the status line, the delay and the
// time-left file.
#include <gtest/gtest.h>

#include <string>

#include "addon/area/locations.h"
#include "addon/frame/messages.h"
#include "addon/frame/startup.h"
#include "addon/frame/status.h"
#include "addon/terminal/output.h"
#include "addon/terminal/screen_emulator.h"
#include "demo/host_writer.h"
#include "platform/screen.h"
#include "platform/script.h"
#include "tests/support/direct_step.h"
#include "tests/support/status_row.h"

namespace {


// Starts the clock as start-up does: held, then released with the status
// line on.
void start_clock(int minutes, int seconds) {
    clk.minutes_left = minutes;
    clk.seconds_left = seconds;
    clock_set_up();
    clock_release();
    clk.status_on = true;
}

// Lets fake time run while serving events, as an input wait would.
void let_time_pass(double seconds) {
    // The deadline is fixed once, so a wait that comes back early, as after serving a tick, is
    // followed by another for just the time that remains. Whatever a served event throws, such as
    // visit_over, passes through to the caller.
    double until = script_elapsed() + seconds;
    while (script_elapsed() < until) wait_events(until - script_elapsed());
}

}  // namespace

// Each row starts the clock afresh and lets one second pass per tick. The seconds borrow from the
// minutes below zero: 3:10 reaches 3:00 after 10 ticks and 2:59 after 11, and 100:00 reaches 98:59
// after 61.
TEST(clock_tick, counts_down_and_redraws_the_clock_only) {
    struct row {
        int minutes, seconds, ticks;
        const char* text;
    } rows[] = {
        {3, 10, 1, "3:09"},  {3, 10, 10, "3:00"}, {3, 10, 11, "2:59"}, {5, 0, 1, "4:59"},
        {12, 6, 1, "12:05"}, {12, 6, 7, "11:59"}, {100, 0, 61, "98:59"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.minutes << ":" << r.seconds << " after " << r.ticks);
        direct_step d(remote_caller());
        start_clock(r.minutes, r.seconds);
        // The program was writing somewhere in the text area in its own colour.
        emu.fg = 14;
        emu.bg = 1;
        screen_colour(14, 1);
        // A tick has to move the cursor and change the colours to draw the clock. This position
        // and the colours 14 on 1 are what it must put back, or the program's next text would land
        // in the status line; the checks below look for them.
        screen_locate(7, 33);
        let_time_pass(r.ticks);
        EXPECT_EQ(clock_text(), r.text);
        // The clock field is nine cells, so the expected text is filled with blanks and cut to
        // nine: "3:09" becomes "3:09" and five blanks. The blanks matter when the text gets
        // shorter, as a digit of the longer time would otherwise stay on the screen.
        EXPECT_EQ(row_text(25, 55, 63), (std::string(r.text) + "         ").substr(0, 9));
        for (int c = 55; c <= 63; ++c) {
            // The cell arrays count from zero, so row 25 is index 24 and column 55 is index 54.
            EXPECT_EQ(screen.cells[24][c - 1].fg, 1);
            EXPECT_EQ(screen.cells[24][c - 1].bg, 3);
        }
        EXPECT_EQ(row_text(25, 1, 54), std::string(54, ' '));  // nothing else drawn
        EXPECT_EQ(screen_row(), 7);
        EXPECT_EQ(screen_column(), 33);
        EXPECT_EQ(screen.fg, 14);
        EXPECT_EQ(screen.bg, 1);
        // The caller is remote here, yet the redraw must send nothing down the line: the clock
        // belongs to the local screen alone.
        EXPECT_EQ(script_caller_output(), "");
    }
}

TEST(clock_tick, with_the_status_line_off_it_only_counts) {
    direct_step d;
    clk.minutes_left = 0;
    clk.seconds_left = 3;
    clock_set_up();
    clock_release();
    // Five ticks from 0:03 give 0:02, 0:01, 0:00, -1:59 and -1:58: the minutes go negative while
    // the seconds stay within 0 to 59. With the status line on, the first of these ticks would
    // have ended the visit, as the 0:40 row of the time-limit test shows.
    let_time_pass(5);
    EXPECT_EQ(clock_text(), "-1:58");
    EXPECT_EQ(screen_text(25), std::string(80, ' '));
}

TEST(clock_tick, held_remembers_one_tick_and_release_serves_it_at_once) {
    direct_step d;
    clk.minutes_left = 10;
    clk.seconds_left = 30;
    clock_set_up();
    // The ticks of seconds 1, 2 and 3 collapse into a single remembered one, so time spent held is
    // not made up for later.
    let_time_pass(3.5);             // three ticks fall due while held
    EXPECT_EQ(clock_text(), "10:30");
    clock_release();
    EXPECT_EQ(clock_text(), "10:29");
    // The next tick is due a full second after the release, not at the old beat of second 4. The
    // release came at 3.5, so at 4.49 the clock still shows 10:29 and at 4.51 it shows 10:28.
    let_time_pass(0.99);
    EXPECT_EQ(clock_text(), "10:29");
    let_time_pass(0.02);
    EXPECT_EQ(clock_text(), "10:28");
    // Stopping differs from holding: no tick is served while the clock is stopped, however long
    // the wait.
    clock_stop();
    let_time_pass(5);
    EXPECT_EQ(clock_text(), "10:28");
}

TEST(clock_tick, release_with_nothing_due_keeps_the_schedule) {
    direct_step d;
    clk.minutes_left = 2;
    clk.seconds_left = 0;
    clock_set_up();
    // Nothing fell due between set-up and release, so the release itself must not take a second
    // off; the first tick comes one second after the set-up.
    clock_release();
    EXPECT_EQ(clock_text(), "2:00");
    let_time_pass(1);
    EXPECT_EQ(clock_text(), "1:59");
}

// The limit is tested after a tick has counted, and any time below 1:00 ends the visit. From 5:00,
// 240 ticks lead to 1:00 and the 241st to 0:59. A start already below a minute, or negative, lasts
// one tick.
TEST(time_limit, ends_at_the_tick_that_turns_one_minute_into_fifty_nine) {
    struct row {
        int minutes, seconds;
        double ends_after;   // seconds after the clock starts
        const char* time_left_file;
    } rows[] = {
        {5, 0, 241, " 0 \r\n 59 \r\n"},
        {1, 0, 1, " 0 \r\n 59 \r\n"},
        {1, 30, 31, " 0 \r\n 59 \r\n"},
        {0, 40, 1, " 0 \r\n 39 \r\n"},   // under a minute in the file: the first tick ends it
        {-3, 0, 1, "-4 \r\n 59 \r\n"},
    };
    const std::string time_up = visible_text(demo_messages().at(143));
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.minutes << ":" << r.seconds);
        direct_step d(remote_caller());
        start_clock(r.minutes, r.seconds);
        // The wait is far longer than the slowest row's 241 seconds, so the visit has to end
        // through the exception. The exact elapsed time then proves which tick threw it.
        EXPECT_THROW(let_time_pass(1000), visit_over);
        EXPECT_DOUBLE_EQ(script_elapsed(), r.ends_after);
        // Two line breaks after the colour code, message 143 and its line
        // break, one more line break, then the quit sequence's.
        std::string out = caller_text();
        // The 10 counts the line-break bytes around the message: four before it and six after. The
        // size is asserted first because the subtraction below is unsigned and would wrap round to
        // a huge offset for a shorter output.
        ASSERT_GE(out.size(), time_up.size() + 10);
        EXPECT_EQ(out.substr(out.size() - time_up.size() - 10), "\r\n\r\n" + time_up + "\r\n\r\n\r\n");
        // The time is saved on the way out with the last tick already counted, hence 59 seconds
        // and not 1:00.
        EXPECT_EQ(read_bytes(d.host.root + "/TimeLeft.0"), r.time_left_file);
        EXPECT_EQ(script_port_closes(), 1);
        EXPECT_EQ(clk.phase, tick_phase::stopped);
    }
}

TEST(time_limit, five_minutes_run_out_four_minutes_after_the_first_tick) {
    direct_step d;
    start_clock(5, 0);
    let_time_pass(1);
    EXPECT_EQ(clock_text(), "4:59");
    // Together with the first second this makes 240 ticks, which stop exactly at 1:00. A full
    // minute is still within the limit, so nothing is thrown until the next tick.
    let_time_pass(239);
    EXPECT_EQ(clock_text(), "1:00");
    EXPECT_THROW(let_time_pass(1), visit_over);
    EXPECT_EQ(clock_text(), "0:59");
    EXPECT_EQ(read_bytes(d.host.root + "/TimeLeft.0"), " 0 \r\n 59 \r\n");
}

TEST(status_line, fields_columns_and_colours) {
    direct_step d(remote_caller());
    run.player_name = "`4Dr`2. `!Strangelove";
    run.caller_name = "Bartholomew Q. Throckmorton";   // 27: cut to 22
    clk.minutes_left = 12;
    clk.seconds_left = 5;
    clk.status_on = true;
    // Colours other than the default are set first, so that the check for 7 on 0 below shows the
    // clearing reset them.
    screen_colour(12, 5);
    clear_screen_status();

    expect_local_status_row(status_row_fields("Dr. Strangelove ", "Bartholomew Q. Throckm", "12:05    "));
    // The caller's screen is cleared, the status line stays local.
    EXPECT_NE(script_caller_output().find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(script_caller_output().find("Mins"), std::string::npos);
    EXPECT_EQ(screen_row(), 1);
    EXPECT_EQ(screen_column(), 1);
    EXPECT_EQ(screen.fg, 7);
    EXPECT_EQ(screen.bg, 0);
    EXPECT_EQ(screen_text(1), std::string(80, ' '));
    expect_screen("status_line");
}

TEST(status_line, short_names_are_filled_and_off_means_no_status_row) {
    direct_step d;
    run.player_name = "IGM";
    run.caller_name = "Al";
    clk.minutes_left = 0;
    clk.seconds_left = 9;
    clk.status_on = true;
    clear_screen_status();
    // Short values are filled with blanks to the field width: "IGM" to 16 cells (columns 6 to 21),
    // "Al" to 22 (columns 24 to 45) and the clock to 9 (columns 55 to 63).
    EXPECT_EQ(row_text(25, 6, 63), "IGM             " + std::string("\xB3 ") + "Al" + std::string(20, ' ') +
                                       " \xB3 Mins: 0:09     ");

    // The status row drawn above is wiped first, so a blank row 25 below means that none was
    // drawn. The text put in row 1 shows that the clearing itself still happens with the line off.
    screen_reset();
    clk.status_on = false;
    screen_put("old text");
    clear_screen_status();
    EXPECT_EQ(screen_text(25), std::string(80, ' '));
    EXPECT_EQ(screen_text(1), std::string(80, ' '));
}

// Control bytes in a stored name are glyphs at their own cells: none of them
// moves the cursor, so every field after the name keeps its columns.
TEST(status_line, control_bytes_in_names_are_drawn_as_glyphs) {
    const std::string controls = "\r\n\x1b\b\x07\t\x7f";
    // The expected fields are as wide as on any status line, each control byte taking one cell.
    // "A", seven control bytes and "B" make 9 cells, so 7 blanks fill the 16. In the third row the
    // caller name has 23 bytes, so the cut at 22 keeps the CR and drops the LF.
    struct row {
        const char* what;
        std::string player, caller;
        std::string player_field, caller_field;   // columns 6-21 and 24-45
    } rows[] = {
        {"every control byte in the player name", "A" + controls + "B", "Al", "A" + controls + "B" + "       ",
         "Al" + std::string(20, ' ')},
        {"every control byte in the caller name", "Pim", "C" + controls + "D", "Pim" + std::string(13, ' '),
         "C" + controls + "D" + std::string(13, ' ')},
        {"a CR at the end of both, the name cut after it", "Sixteen letters\r", std::string(21, 'x') + "\r\n",
         "Sixteen letters\r", std::string(21, 'x') + "\r"},
        {"a screen-clearing sequence in both", "\x1b[2J\x1b[1;1H", "\x1b[25;1H\r\r\r", "\x1b[2J\x1b[1;1H      ",
         "\x1b[25;1H\r\r\r" + std::string(12, ' ')},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        direct_step d(remote_caller());
        run.player_name = r.player;
        run.caller_name = r.caller;
        start_clock(7, 3);
        clear_screen_status();
        expect_local_status_row(status_row_fields(r.player_field, r.caller_field, "7:03     "));
        // The text area is untouched and the cursor is where the redraw leaves it.
        for (int n = 1; n <= 24; ++n) EXPECT_EQ(screen_text(n), std::string(80, ' ')) << "row " << n;
        EXPECT_EQ(screen_row(), 1);
        EXPECT_EQ(screen_column(), 1);
        // The clock tick redraws the clock in its own columns after such a name.
        let_time_pass(1.0);
        EXPECT_EQ(row_text(25, 55, 63), "7:02     ");
        EXPECT_EQ(row_text(25, 67, 80), "^T = Chat \xB0\xB1\xB2\xDB");
    }
}

TEST(status_line, lost_carrier_ends_the_visit_before_clearing) {
    direct_step d(remote_caller());
    // The line is already down when the clearing starts. The carrier has to be tested before
    // anything is sent, which the empty caller output below confirms, and the port is closed
    // exactly once.
    script_hangup();
    EXPECT_THROW(clear_screen_status(), visit_over);
    EXPECT_EQ(script_caller_output(), "");
    EXPECT_EQ(script_port_closes(), 1);
}

TEST(events, hang_up_or_termination_end_the_visit_inside_a_delay) {
    struct row {
        bool hang_up;
        double after;
    } rows[] = {{true, 0.4}, {false, 0.4}, {true, 1.7}, {false, 2.5}};
    // The delay of 10 seconds outlasts every row's event and the clock has 30 minutes left, so
    // neither the delay's end nor the time limit can be what stops the visit.
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.hang_up ? "hang-up" : "terminate") << " at " << r.after);
        direct_step d(remote_caller());
        start_clock(30, 0);
        if (r.hang_up) script_hangup(r.after);
        else script_terminate(r.after);
        EXPECT_THROW(delay(10), visit_over);
        // The visit may not end before the event, and must end less than a second after it: for a
        // hang-up at 1.7, somewhere from 1.7 up to 2.7. A delay that slept its whole time in one
        // piece would fail the upper bound.
        EXPECT_GE(script_elapsed(), r.after);
        EXPECT_LT(script_elapsed(), r.after + 1.0);
        EXPECT_EQ(script_port_closes(), 1);
        EXPECT_EQ(clk.phase, tick_phase::stopped);
    }
}

// A delay never runs across midnight, 86400 seconds into the day. Starting at 86399.5, a wait of 3
// seconds ends after 0.5. The length is the same with the clock stopped, so it must not depend on
// ticks arriving.
TEST(delay, waits_the_time_of_day_and_ends_at_midnight) {
    struct row {
        double time_of_day, seconds;
        bool clock_running;
        double waited;
    } rows[] = {
        {12 * 3600.0, 2, true, 2},   {12 * 3600.0, 2, false, 2}, {86399.0, 2, true, 1},
        {86399.0, 2, false, 1},      {86399.5, 3, true, 0.5},    {100.0, 0.25, true, 0.25},
        {12 * 3600.0, 0, true, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.time_of_day << " + " << r.seconds);
        // The row needs its own time of day, so the state and the script are reset by hand here
        // instead of through direct_step. The reset at the end of the loop keeps a running clock
        // from reaching the next row or test.
        reset_program_state();
        script_reset(r.time_of_day);
        clk.minutes_left = 30;
        if (r.clock_running) {
            clock_set_up();
            clock_release();
        } else {
            clock_stop();
        }
        delay(r.seconds);
        EXPECT_DOUBLE_EQ(script_elapsed(), r.waited);
        reset_program_state();
    }
}

TEST(delay, the_clock_keeps_ticking_during_a_delay) {
    direct_step d;
    start_clock(20, 0);
    // The third tick falls due at the very moment the delay ends and is still served, which gives
    // 19:57 and not 19:58.
    delay(3);
    EXPECT_EQ(clock_text(), "19:57");
    EXPECT_EQ(row_text(25, 55, 59), "19:57");
}

TEST(time_left_file, written_and_read_back) {
    // Each number has its own line, with a leading blank or a minus sign and one trailing blank. A
    // negative time has the sign on the minutes only: -2 and 59. The node number goes into the
    // file name without padding.
    struct row {
        int node, minutes, seconds;
        const char* name;
        const char* bytes;
    } rows[] = {
        {0, 12, 30, "TimeLeft.0", " 12 \r\n 30 \r\n"},
        {3, 5, 7, "TimeLeft.3", " 5 \r\n 7 \r\n"},
        {18, 0, 0, "TimeLeft.18", " 0 \r\n 0 \r\n"},
        {0, -2, 59, "TimeLeft.0", "-2 \r\n 59 \r\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        direct_step d;
        run.node = r.node;
        EXPECT_EQ(time_left_file_name(), r.name);
        clk.minutes_left = r.minutes;
        clk.seconds_left = r.seconds;
        write_time_left();
        EXPECT_EQ(read_bytes(d.host.root + "/" + r.name), r.bytes);
        // Both fields are overwritten with a value no row uses, so the checks below can pass only
        // if the reading really set them.
        clk.minutes_left = clk.seconds_left = 1234;
        read_time_left();
        EXPECT_EQ(clk.minutes_left, r.minutes);
        EXPECT_EQ(clk.seconds_left, r.seconds);
    }
}

TEST(time_left_file, reading_is_lenient) {
    struct row {
        const char* bytes;
        int minutes, seconds;
    } rows[] = {
        {"45,12", 45, 12},
        {"  45  \r\n  12  \r\n", 45, 12},
        {"\r\n\r\n45\n\n12\n", 45, 12},
        {"45\r\n12\r\n99\r\n", 45, 12},
        {"44.6, 0.4\r\n", 45, 0},
        {"-1\r\n5\r\n\x1a junk", -1, 5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bytes);
        direct_step d;
        write_bytes(d.host.root + "/TimeLeft.0", r.bytes);
        read_time_left();
        EXPECT_EQ(clk.minutes_left, r.minutes);
        EXPECT_EQ(clk.seconds_left, r.seconds);
    }
}

TEST(time_left_file, missing_or_short_is_a_run_time_error) {
    // Both numbers are required, so a lone "45" fails like an empty file, and an 0x1A at the front
    // hides the valid numbers behind it. That last literal is split in two because 4 and 5 are hex
    // digits and would be taken into the escape.
    const char* shorts[] = {"", "45", "45\r\n", " \r\n \r\n", "\x1a" "45\r\n12\r\n"};
    for (const char* bytes : shorts) {
        direct_step d;
        write_bytes(d.host.root + "/TimeLeft.0", bytes);
        EXPECT_THROW(read_time_left(), run_time_error) << bytes;
    }
    direct_step d;
    run.node = 9;
    EXPECT_THROW(read_time_left(), run_time_error);
}

// At every safe point the visit tells the console what --list shows: the
// player without colour codes, the caller, the clock and the location whose
// screen was shown last.
TEST(console_summary, follows_the_player_the_clock_and_the_location) {
    direct_step d(remote_caller());
    run.node = 4;
    run.player_name = "`4Dr`2. `!Strangelove";
    run.caller_name = "Sam Sysop";
    clk.minutes_left = 12;
    clk.seconds_left = 5;
    struct row {
        location where;
        const char* title;
    } rows[] = {
        {location::end_of_hall, "End of the Hall"},
        {location::trash_can, "Rummaging in Trash Can"},
        {location::hall, "Hall in the Quillane"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.title);
        show_location(r.where);
        // Serving events is what passes the summary on, so it has to come after show_location. The
        // clock was never started here, which keeps the time left at 12:05 for all rows.
        serve_events();
        node_summary s = script_console_summary();
        EXPECT_EQ(s.node, 4);
        EXPECT_EQ(s.player, "Dr. Strangelove");
        EXPECT_EQ(s.caller, "Sam Sysop");
        EXPECT_EQ(s.time_left, "12:05");
        EXPECT_EQ(s.location, r.title);
    }
}

// The console is told the whole minutes since the visit started, on the
// monotonic clock; before the start-up they are not known.
TEST(console_summary, tells_the_whole_minutes_in_the_area) {
    direct_step d(remote_caller());
    run.node = 4;
    struct row {
        double ago;   // seconds since the start-up; < 0 before it
        int minutes;
    } rows[] = {{-1, -1}, {0, 0}, {59.5, 0}, {60, 1}, {119.9, 1}, {3725, 62}};
    // The fake clock far enough on for every row's start.
    clock_stop();
    clk.minutes_left = 200;
    delay(4000);
    // A delay stops at midnight, so the distance covered is checked. With less than 3725 seconds
    // on the clock, the last row's start would be negative, as is the -1 that stands for a visit
    // not yet started.
    ASSERT_GE(clock_monotonic(), 3725);
    // The time left stands still (the clock is stopped), so the minutes alone
    // make the console be told again.
    clk.minutes_left = 30;
    clk.seconds_left = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.ago << " seconds");
        // The start is placed the given number of seconds before now. Part minutes are dropped,
        // not rounded: 119.9 seconds give 1 and 3725 give 62.
        run.started = r.ago < 0 ? -1 : clock_monotonic() - r.ago;
        serve_events();
        EXPECT_EQ(script_console_summary().minutes_in_area, r.minutes);
    }
}
