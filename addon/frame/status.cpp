// The sysop's status line on row 25, the one-second clock tick that counts
// the caller's time down, the delay, and the per-node time-left file.
//
// Status line, columns 1-80 of row 25 (foreground on background):
//    1-5  219 178 177 176 blank         15 on 3
//    6-21 player name, codes stripped   1 on 3
//   22-23 179 blank                     0 on 3
//   24-45 caller name                   1 on 3
//   46-48 blank 179 blank               0 on 3
//   49-54 "Mins: "                      1 on 3
//   55-63 clock text                    1 on 3
//   64-66 blank 179 blank               0 on 3
//   67-76 "^T = Chat "                  4 on 3
//   77-80 176 177 178 219               15 on 3
//
// TimeLeft.<n>: minutes left, then seconds left, one a line, each written as
// a blank (or a minus sign), the digits and a blank: " 12 " CR LF " 30 " CR LF.
#include "addon/frame/status.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "addon/frame/messages.h"
#include "addon/terminal/output.h"
#include "addon/terminal/screen_emulator.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/text.h"

clock_state clk;
described_state described;

namespace {

constexpr int clock_column = 55, clock_width = 9;
constexpr double seconds_per_day = 86400.0;

struct status_field {
    std::string text;
    int fg;
};

std::string bytes(std::initializer_list<int> codes) {
    std::string out;
    for (int c : codes) out += static_cast<char>(c);
    return out;
}

// Puts each byte of `text` into its own cell of the row the cursor is on, as
// its glyph: a name on the status row may hold any byte (a CR, an ESC), and
// none of them may move the fields after it. The cursor stops at column 80.
void put_glyphs(const std::string& text) {
    for (char byte : text) {
        const int row = screen_row(), column = screen_column();
        screen_cell& cell = screen.cells[row - 1][column - 1];
        cell.ch = static_cast<unsigned char>(byte);
        cell.fg = static_cast<unsigned char>(screen.fg);
        cell.bg = static_cast<unsigned char>(screen.bg);
        screen_locate(row, column + 1);
    }
}

// Marks a tick as being served for as long as it runs, also when it ends the
// visit from inside.
struct tick_guard {
    tick_guard() { clk.in_tick = true; }
    ~tick_guard() { clk.in_tick = false; }
};

// The schedule keeps its phase; ticks missed entirely (the program was not at
// a safe point for over a second) are not made up, as at most one tick can
// be pending.
void advance_schedule(double now) {
    while (clk.next_tick <= now) clk.next_tick += 1.0;
}

void count_down() {
    if (clk.seconds_left > 0) {
        --clk.seconds_left;
    } else {
        clk.seconds_left = 59;
        if (clk.minutes_left > -2147483647) --clk.minutes_left;
    }
}

// One tick of the clock.
void clock_tick() {
    tick_guard guard;
    count_down();
    if (!clk.status_on) return;

    int row = screen_row(), column = screen_column();
    screen_locate(25, clock_column);
    screen_colour(1, 3);
    screen_put(pad_to_width(clock_text(), clock_width));
    screen_locate(row, column);
    screen_colour(emu.fg, emu.bg);

    if (clk.minutes_left < 1) {
        note_visit_end(visit_end::time_up);
        print_coded("`%\r\n\r\n");
        print_message(message::time_is_up);
        print_newline();
        quit_sequence();
    }
}

// The minutes or seconds as written to the time-left file.
std::string time_left_number(int value) {
    std::string digits = std::to_string(value);
    return (value < 0 ? digits : " " + digits) + " ";
}

int time_left_value(const std::string& item) { return static_cast<int>(whole_value_within(item, INT_MIN, INT_MAX)); }

}  // namespace

void clock_set_up() {
    clk.phase = tick_phase::held;
    clk.tick_remembered = false;
    clk.in_tick = false;
    clk.next_tick = clock_monotonic() + 1.0;
}

void clock_release() {
    if (clk.phase != tick_phase::held) return;
    double now = clock_monotonic();
    if (clk.next_tick <= now) {
        clk.tick_remembered = true;
        advance_schedule(now);
    }
    clk.phase = tick_phase::running;
    if (clk.tick_remembered) {
        clk.tick_remembered = false;
        clk.next_tick = now + 1.0;
        clock_tick();
    }
}

void clock_stop() {
    clk.phase = tick_phase::stopped;
    clk.tick_remembered = false;
}

namespace {

// Tells the viewers what --list shows of this node, when any of it changed.
void describe_to_viewers() {
    described_state& d = described;
    // The minutes go on while the time left stands (a stopped clock).
    const int minutes = run.started < 0 ? -1 : static_cast<int>((clock_monotonic() - run.started) / 60.0);
    if (d.told && d.node == run.node && d.player_name == run.player_name && d.caller_name == run.caller_name &&
        d.minutes_left == clk.minutes_left && d.seconds_left == clk.seconds_left &&
        d.location_title == run.location_title && d.minutes_in_area == minutes)
        return;
    d = described_state{true, run.node, run.player_name, run.caller_name, clk.minutes_left, clk.seconds_left,
                        run.location_title, minutes};
    console_describe(node_summary{run.node, trim_right_of(strip_codes(run.player_name)), run.caller_name, clock_text(),
                                  run.location_title, minutes});
}

}  // namespace

void serve_events() {
    // The carrier first: an output's one check is this one, and a line that
    // dropped as an end request came is named a dropped line.
    end_visit_if_line_dropped();
    if (platform_end_requested()) {
        // No signal: the sysop's terminal of a local visit went away.
        note_visit_end(platform_signal_name().empty() ? visit_end::console_gone : visit_end::signal);
        return_to_host();
    }
    if (clk.phase != tick_phase::stopped && !clk.in_tick) {
        double now = clock_monotonic();
        if (clk.next_tick <= now) {
            advance_schedule(now);
            if (clk.phase == tick_phase::held) clk.tick_remembered = true;
            else clock_tick();
        }
    }
    describe_to_viewers();
    display_refresh();
}

void wait_events(double seconds) {
    serve_events();
    double wait = seconds;
    if (clk.phase == tick_phase::running && !clk.in_tick)
        wait = std::min(wait, std::max(0.0, clk.next_tick - clock_monotonic()));
    platform_wait(std::max(0.0, wait));
    serve_events();
}

std::string clock_text() {
    std::string seconds = std::to_string(clk.seconds_left);
    if (seconds.size() == 1) seconds = "0" + seconds;
    return std::to_string(clk.minutes_left) + ":" + seconds;
}

void draw_status_line() {
    const std::string block_left = bytes({219, 178, 177, 176, ' '});
    const std::string block_right = bytes({176, 177, 178, 219});
    const std::string bar = bytes({179});
    const std::vector<status_field> fields = {
        {block_left, 15},
        {pad_to_width(strip_codes(run.player_name), 16), 1},
        {bar + " ", 0},
        {pad_to_width(run.caller_name, 22), 1},
        {" " + bar + " ", 0},
        {"Mins: ", 1},
        {pad_to_width(clock_text(), clock_width), 1},
        {" " + bar + " ", 0},
        {"^T = Chat ", 4},
        {block_right, 15},
    };
    screen_locate(25, 1);
    for (const status_field& f : fields) {
        screen_colour(f.fg, 3);
        put_glyphs(f.text);
    }
}

void clear_screen_status() {
    print_coded("\x1b[2J");
    if (!clk.status_on) return;
    draw_status_line();
    cursor_to(1, 1);
    screen_colour(7, 0);
}

void delay(double seconds) {
    const double start = clock_time_of_day();
    for (;;) {
        serve_events();
        double now = clock_time_of_day();
        double passed = std::fabs(now - start);
        if (passed >= seconds) return;
        // Wake at midnight too: the time of day starts again from 0 there and
        // the wait ends.
        double wait = std::min(seconds - passed, seconds_per_day - now);
        wait_events(std::max(0.0, wait));
    }
}

std::string time_left_file_name() { return "TimeLeft." + std::to_string(run.node); }

void read_time_left() {
    const std::string text = file_read_text(time_left_file_name());
    // Items are separated by commas or line ends; blank items are skipped.
    std::vector<std::string> items;
    std::string item;
    auto close_item = [&] {
        if (item.find_first_not_of(" \t") != std::string::npos) items.push_back(item);
        item.clear();
    };
    for (char c : text) {
        if (c == ',' || c == '\r' || c == '\n') close_item();
        else item += c;
    }
    close_item();
    if (items.size() < 2)
        throw run_time_error{"input past end of file " + time_left_file_name()};
    clk.minutes_left = time_left_value(items[0]);
    clk.seconds_left = time_left_value(items[1]);
}

void write_time_left() {
    file_replace(time_left_file_name(), time_left_number(clk.minutes_left) + "\r\n" +
                                            time_left_number(clk.seconds_left) + "\r\n");
}
