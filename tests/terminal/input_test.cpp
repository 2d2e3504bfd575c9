// Keys, lines and yes/no answers from the caller and the local keyboard; the
// idle time-out, the carrier, and the sysop chat inside get_key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addon/frame/startup.h"
#include "addon/frame/status.h"
#include "addon/terminal/input.h"
#include "addon/terminal/output.h"
#include "addon/terminal/screen_emulator.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/script.h"
#include "tests/support/visit.h"

namespace {


// A block character drawn at the cursor and then stepped back over, so it stands where the next
// character will go and that character overwrites it. On the screen it shows as 0xDE just after
// the last letter.
const std::string block = "\xDE\b";
const std::string light_red = "\x1b[1;31;40m";
const std::string light_green = "\x1b[1;32;40m";

std::string shown(const std::string& bytes) { return testing::PrintToString(bytes); }

// Caller bytes of one read, `after` seconds after the read before.
struct piece {
    std::string bytes;
    double after;
};

void caller_sends(const std::vector<piece>& pieces) {
    for (const piece& p : pieces) script_caller(p.bytes, p.after);
}

// The echo get_key gives those keys: the printable one-byte ones.
std::string echo_of(const std::vector<std::string>& keys) {
    std::string echo;
    // A whole escape sequence is longer than one byte and adds nothing, so for the keys ESC [D,
    // "w" and "x" the expected echo is "wx".
    for (const std::string& k : keys)
        if (k.size() == 1 && static_cast<unsigned char>(k[0]) >= 32 && k != "`") echo += k;
    return echo;
}

const std::string esc = "\x1b";
// With ESC, "[" and a final "~" around them, 29 digits make 32 bytes, the longest sequence that
// still counts as a key. One digit more makes 33, and the whole sequence is dropped.
const std::string params_29(29, '1');

}  // namespace

// What is returned and what is echoed are separate decisions. 0x7F comes back and is echoed, bytes
// from 0x80 up come back without an echo, and a backquote gives an empty key and no echo, so a
// caller can't start a colour code this way.
TEST(get_key, returns_keys_and_echoes_only_printable_ones) {
    struct row {
        std::string typed, key, echo;
    } rows[] = {
        {"a", "a", "a"},          {" ", " ", " "},         {"\x7f", "\x7f", "\x7f"},
        {"\x80", "\x80", ""},     {"\xE9", "\xE9", ""},    {"`", "", ""},
        {"\r", "\r", ""},         {"\x14", "\x14", ""},    {"\t", "\t", ""},
        {"\x1b", "\x1b", ""},
    };
    for (const auto& r : rows) {
        // Each row opens a visit of its own, so the exact comparison of the output sees the echo
        // of this one key and nothing from the row before.
        ASSERT_TRUE(open_remote_caller());
        script_caller(r.typed);
        EXPECT_EQ(get_key(), r.key) << shown(r.typed);
        EXPECT_EQ(script_caller_output(), r.echo) << shown(r.typed);
    }
}

TEST(get_key, local_keyboard) {
    // Outside chat a local Ctrl-T is an ordinary key; special keys come back
    // whole and unechoed.
    for (std::string key : {std::string("q"), std::string("\x14"), std::string("\0H", 2)}) {
        ASSERT_TRUE(open_remote_caller());
        input.chat = chat_state::not_allowed;
        // The special key is built with an explicit length of 2 because it starts with a NUL byte;
        // made from the bare literal it would be an empty string.
        script_key(key);
        EXPECT_EQ(get_key(), key) << shown(key);
        EXPECT_EQ(script_caller_output(), key == "q" ? "q" : "") << shown(key);
    }
    // A caller's character waiting beside a local key wins.
    ASSERT_TRUE(open_remote_caller());
    script_key("k");
    script_caller("c");
    EXPECT_EQ(get_key(), "c");
    EXPECT_EQ(script_caller_output(), "c");
    // Without a port the local keyboard alone drives the program.
    reset_program_state();
    script_reset();
    script_key("z");
    EXPECT_EQ(get_key(), "z");
    // screen_text counts rows from 1, but the string it gives is indexed from 0, so this is the
    // top left corner.
    EXPECT_EQ(screen_text(1)[0], 'z');
}

// A caller's terminal sends its cursor and function keys as escape
// sequences. Each is one key, never its letters, also when it comes split
// over reads a moment apart; an ESC by itself stays the Escape key, and a
// sequence too long for any key is dropped whole as noise.
TEST(get_key, an_escape_sequence_is_one_key) {
    struct row {
        const char* what;
        // The gaps decide how the reads are joined. Parts 0.2 seconds apart still belong to one
        // sequence, while a pause of 1 second ends it: ESC [ followed a second later by "D" gives
        // two keys, the unfinished ESC [ and then a plain "D".
        std::vector<piece> arrives;
        std::vector<std::string> keys;   // what get_key returns, in order
    } rows[] = {
        {"Up", {{esc + "[A", 0}}, {esc + "[A"}},
        {"Down", {{esc + "[B", 0}}, {esc + "[B"}},
        {"Right", {{esc + "[C", 0}}, {esc + "[C"}},
        {"Left", {{esc + "[D", 0}}, {esc + "[D"}},
        {"Up in application mode", {{esc + "OA", 0}}, {esc + "OA"}},
        {"Left in application mode", {{esc + "OD", 0}}, {esc + "OD"}},
        {"F1", {{esc + "OP", 0}}, {esc + "OP"}},
        {"F2", {{esc + "OQ", 0}}, {esc + "OQ"}},
        {"F3", {{esc + "OR", 0}}, {esc + "OR"}},
        {"F4", {{esc + "OS", 0}}, {esc + "OS"}},
        {"F1 with parameters", {{esc + "[11~", 0}}, {esc + "[11~"}},
        {"F1 of the Linux console", {{esc + "[[A", 0}}, {esc + "[[A"}},
        {"shifted Up", {{esc + "[1;2A", 0}}, {esc + "[1;2A"}},
        {"Left in three reads", {{esc, 0}, {"[", 0.2}, {"D", 0.2}}, {esc + "[D"}},
        {"F1 in two reads", {{esc + "O", 0}, {"P", 0.2}}, {esc + "OP"}},
        {"F1 with parameters in three reads", {{esc + "[1", 0}, {"1", 0.2}, {"~", 0.2}}, {esc + "[11~"}},
        {"keys after a sequence in the same read", {{esc + "[Dwx", 0}}, {esc + "[D", "w", "x"}},
        {"a lone ESC", {{esc, 0}, {"q", 1}}, {esc, "q"}},
        {"ESC and a letter at once", {{esc + "q", 0}}, {esc, "q"}},
        {"ESC before an arrow", {{esc + esc + "[A", 0}}, {esc, esc + "[A"}},
        {"a sequence cut short by a pause", {{esc + "[", 0}, {"D", 1}}, {esc + "[", "D"}},
        {"a sequence cut short by Enter", {{esc + "[1\r", 0}}, {esc + "[1", "\r"}},
        {"32 bytes are still a key", {{esc + "[" + params_29 + "~", 0}}, {esc + "[" + params_29 + "~"}},
        {"33 bytes are noise", {{esc + "[" + params_29 + "1~", 0}, {"w", 0.1}}, {"w"}},
        {"noise up to its final byte", {{esc + "[" + std::string(40, '1') + "Dq", 0}}, {"q"}},
        {"noise in reads a moment apart", {{esc + "[" + std::string(20, '1'), 0}, {std::string(20, '2'), 0.2},
                                           {"A", 0.2}, {"w", 0.1}},
         {"w"}},
        {"noise ended by a pause", {{esc + "[" + std::string(40, '1'), 0}, {"5", 1}}, {"5"}},
        {"noise ended by Enter", {{esc + "[" + std::string(40, '1') + "\r", 0}}, {"\r"}},
        {"noise ended by the next sequence", {{esc + "O" + std::string(40, ';') + esc + "[B", 0}}, {esc + "[B"}},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(open_remote_caller());
        caller_sends(r.arrives);
        for (const std::string& key : r.keys) EXPECT_EQ(get_key(), key) << r.what;
        // The dropped noise is absent from the keys, so this also proves that none of its digits
        // were echoed before the sequence turned out to be too long.
        EXPECT_EQ(script_caller_output(), echo_of(r.keys)) << r.what;
        // Nothing of the sequence is left over for the next key.
        script_caller("z", 2);
        EXPECT_EQ(get_key(), "z") << r.what;
    }
}

TEST(get_key, a_lone_escape_is_taken_without_waiting_for_the_next_key) {
    ASSERT_TRUE(open_remote_caller());
    caller_sends({{esc, 0}, {"x", 5}});
    EXPECT_EQ(get_key(), esc);
    // The next byte is 5 seconds away on the scripted clock. An ESC must therefore be settled by a
    // short wait of its own; a get_key that held on until another byte came would return at 5
    // seconds and fail here.
    EXPECT_LT(script_elapsed(), 1.0);
    EXPECT_EQ(get_key(), "x");
}

// Noise arriving without end never holds the wait: the clock keeps ticking,
// and a termination ends the visit at once, however fast the bytes come.
TEST(get_key, noise_never_holds_the_wait) {
    ASSERT_TRUE(open_remote_caller());
    clk.minutes_left = 10;
    clk.seconds_left = 0;
    clock_set_up();
    clock_release();
    clk.status_on = true;
    script_caller(esc + "[", 0);
    // These 400 reads, 0.01 seconds apart, take 4 seconds in all, and no gap is long enough to end
    // the sequence that the line before began.
    for (int i = 0; i < 400; ++i) script_caller(std::string(100, '1'), 0.01);
    // The pause of 1.5 seconds ends the noise first. Without it the "q" would be taken as the
    // final byte of the sequence and dropped along with it.
    script_caller("q", 1.5);
    EXPECT_EQ(get_key(), "q");
    EXPECT_GT(script_elapsed(), 5.0);
    // The wait lasts 4 + 1.5 = 5.5 seconds, so 10:00 has lost five whole seconds. A clock that
    // stood still while noise was being skipped would show more.
    EXPECT_EQ(clock_text(), "9:55");
    EXPECT_EQ(script_caller_output(), "q");

    ASSERT_TRUE(open_remote_caller());
    // Over a million digits stand in one read, with the termination behind them. The skipping has
    // to notice the termination by itself; the "q" scripted last must not come back as a key.
    script_caller(esc + "[" + std::string(1 << 20, '7'), 0);
    script_terminate();
    script_caller("q");
    EXPECT_THROW(get_key(), visit_over);
    EXPECT_FALSE(script_port_open());
}

TEST(get_key, press_any_key_takes_a_sequence_as_its_one_key) {
    ASSERT_TRUE(open_remote_caller());
    caller_sends({{esc + "[B", 0}, {"W", 0.5}});
    press_any_key();
    EXPECT_EQ(script_caller_output().find("[B"), std::string::npos);
    // If press_any_key had taken just the ESC, the rest of the Down key would still be waiting and
    // this call would return "[" instead of "W".
    EXPECT_EQ(get_key(), "W");
}

TEST(get_key, idle_time_out_ends_the_visit_after120_seconds) {
    struct row {
        // Both are in seconds: the time of day at which the visit opens, counted from midnight,
        // and the delay before the caller's key. Noon is 43200; a start at 86400 - 30 reaches
        // midnight 30 seconds into the wait, while one at 86400 - 500 times out at 86020, still on
        // the same day.
        double start_time_of_day, key_after;
        bool ends;
    } rows[] = {
        {12 * 3600.0, 119, false},
        {12 * 3600.0, 125, true},
        {12 * 3600.0, 1000, true},
        // The clock passes midnight during the wait: no time-out.
        {86400.0 - 30, 200, false},
        {86400.0 - 30, 1000, false},
        // Just before midnight, the wait still ends after 120 seconds.
        {86400.0 - 500, 200, true},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(open_remote_caller(r.start_time_of_day));
        script_caller("k", r.key_after);
        if (r.ends) {
            EXPECT_THROW(get_key(), visit_over) << r.start_time_of_day << " +" << r.key_after;
            EXPECT_GT(script_elapsed(), 120.0);
            // The upper bound leaves a little room past 120 seconds, since the wait need not
            // notice the limit at the exact moment it is passed.
            EXPECT_LT(script_elapsed(), 123.0);
            EXPECT_FALSE(script_port_open());
        } else {
            EXPECT_EQ(get_key(), "k") << r.start_time_of_day << " +" << r.key_after;
        }
    }
}

TEST(get_key, lost_carrier_ends_the_wait) {
    ASSERT_TRUE(open_remote_caller());
    script_hangup(5);
    EXPECT_THROW(get_key(), visit_over);
    EXPECT_LT(script_elapsed(), 7.0);
    // Noticing the lost carrier and ending the visit must close the port once between them, not
    // once each.
    EXPECT_EQ(script_port_closes(), 1);
}

TEST(chat, sysop_breaks_in_types_with_the_caller_and_ends_it) {
    ASSERT_TRUE(open_remote_caller());
    input.chat = chat_state::allowed;
    // With chat allowed, this first Ctrl-T opens the chat inside the running get_key. The keys
    // that follow are chat text until the second Ctrl-T, which makes get_key return "?" and puts
    // the state back to allowed.
    script_key("\x14");
    script_key("h");
    script_caller("i", 1);   // a second later, so the local key is not replaced
    script_key("\x14");
    EXPECT_EQ(get_key(), "?");
    EXPECT_EQ(input.chat, chat_state::allowed);
    const std::string banner = "\r\n\r\n\x1b[1;37;40m     Doctor Rudeve \x1b[1;33;40mhas broken in to "
                               "\x1b[1;37;40mchat \x1b[1;33;40mwith you!\r\n\r\n";
    // Light red goes out twice: once after the banner, before anything has been typed, and again
    // in front of the sysop's "h". The caller's "i" gets light green, and the closing Ctrl-T sends
    // nothing.
    EXPECT_EQ(script_caller_output(),
              banner + light_red + light_red + "h" + block + light_green + "i" + block);
    EXPECT_EQ(screen_text(3).substr(5, 36), "Doctor Rudeve has broken in to chat ");
    EXPECT_EQ(screen_text(5).substr(0, 3), "hi\xDE");
    // The cells are indexed from 0, so cells[4] is screen row 5, where the "hi" stands. Colour 12
    // is the sysop's light red and 10 the caller's light green.
    EXPECT_EQ(screen.cells[4][0].fg, 12);
    EXPECT_EQ(screen.cells[4][1].fg, 10);
}

// When every sysop in the chat has gone, the chat ends as their Ctrl-T
// would: get_key returns "?" at once, and the caller's next key is a key
// again. Without anyone leaving, the caller's keys stay chat text.
TEST(chat, ends_when_its_sysops_have_gone) {
    struct row {
        const char* name;
        bool leaves;
    } rows[] = {{"the sysop leaves", true}, {"the sysop stays", false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(open_remote_caller());
        input.chat = chat_state::allowed;
        script_key("\x14");
        script_caller("a", 1);
        if (r.leaves) script_sysop_leaves(1);
        script_caller("W", 1);
        // Each scripted event is timed from the one before it, whoever sends it. If the sysop
        // stays, "a" comes at 1 second, "W" at 2 and this Ctrl-T at 7; if the sysop leaves, that
        // happens at 2 and "W" comes at 3, after the chat has ended.
        script_key("\x14", 5);
        EXPECT_EQ(get_key(), "?");
        EXPECT_EQ(input.chat, chat_state::allowed);
        EXPECT_EQ(script_typist_counts(), 1);
        std::string sent = script_caller_output();
        EXPECT_NE(sent.find(light_green + "a" + block), std::string::npos) << shown(sent);
        if (r.leaves) {
            // Ended on the leaving, a second after the caller's "a": the
            // caller's W is not chat text, and it is the next key.
            EXPECT_DOUBLE_EQ(script_elapsed(), 2.0);
            EXPECT_EQ(sent.find("W"), std::string::npos) << shown(sent);
            input.chat = chat_state::not_allowed;
            EXPECT_EQ(get_key(), "W");
        } else {
            EXPECT_NE(sent.find(light_green + "W" + block), std::string::npos) << shown(sent);
            EXPECT_DOUBLE_EQ(script_elapsed(), 7.0);
        }
    }
}

TEST(chat, wrap_and_backspace_rules) {
    struct row {
        // The limits differ by key. A space wraps from column 59, so lines break between words
        // where they can, and another character wraps from column 77. Enter wraps at column 10
        // here, a backspace in column 1 stays put, and a tab from column 20 goes on to the next
        // stop, 25.
        int start_column;
        std::string key;
        bool wraps;
        int column_after;   // when it does not wrap
    } rows[] = {
        {59, " ", true, 0},   {58, " ", false, 59}, {77, "x", true, 0}, {76, "x", false, 77},
        {10, "\r", true, 0},  {1, "\b", false, 1},  {5, "\b", false, 4}, {20, "\t", false, 25},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(open_remote_caller());
        // Starting with the chat already in progress skips the Ctrl-T and the banner, so the
        // cursor stays where the row puts it.
        input.chat = chat_state::in_progress;
        screen_locate(3, 1);
        screen_put("abcdefghijklmnopqrstuvwxyz");
        screen_locate(3, r.start_column);
        script_caller(r.key);
        script_key("\x14");
        EXPECT_EQ(get_key(), "?") << shown(r.key) << " at " << r.start_column;
        const std::string sent = script_caller_output();
        // A wrap ends with five bytes: a space that wipes the old block, the line break, and a new
        // block with its backspace. The size is tested first because size() - 5 on a shorter
        // string would wrap round to a huge position and make substr throw.
        const bool wrapped = sent.size() >= 5 && sent.substr(sent.size() - 5) == " \r\n" + block;
        EXPECT_EQ(wrapped, r.wraps) << shown(r.key) << " at " << r.start_column;
        if (r.wraps) {
            EXPECT_EQ(screen.row, 4);
            EXPECT_EQ(screen.column, 1);
        } else {
            EXPECT_EQ(screen.row, 3) << shown(r.key) << " at " << r.start_column;
            EXPECT_EQ(screen.column, r.column_after) << shown(r.key) << " at " << r.start_column;
            // The block must stand at the cursor; columns count from 1 and the string from 0,
            // hence the minus one. The cast matters where char is signed, as 0xDE would then be
            // negative and never equal the constant.
            EXPECT_EQ(static_cast<unsigned char>(screen_text(3)[r.column_after - 1]), 0xDE)
                << shown(r.key) << " at " << r.start_column;
        }
    }
}

TEST(chat, tab_is_echoed_and_the_backspace_blanks_the_last_character) {
    ASSERT_TRUE(open_remote_caller());
    input.chat = chat_state::in_progress;
    script_caller("ab");
    script_caller("\t");
    script_caller("\b");
    script_key("\x14");
    EXPECT_EQ(get_key(), "?");
    const std::string sent = script_caller_output();
    EXPECT_NE(sent.find("\t" + block), std::string::npos) << shown(sent);
    // The space wipes the block, the first backspace returns to that spot, the second steps onto
    // the character being erased, and the new block is drawn over it.
    EXPECT_NE(sent.find(" \b\b\xDE\b"), std::string::npos) << shown(sent);
}

TEST(chat, del_from_the_caller_erases_like_backspace) {
    ASSERT_TRUE(open_remote_caller());
    input.chat = chat_state::in_progress;
    script_caller("ab");
    script_caller("\x7f");
    script_key("\x14");
    EXPECT_EQ(get_key(), "?");
    const std::string sent = script_caller_output();
    EXPECT_NE(sent.find(" \b\b\xDE\b"), std::string::npos) << shown(sent);
    // The erase is sent with backspaces, so the caller's terminal never gets a DEL back.
    EXPECT_EQ(sent.find('\x7f'), std::string::npos) << shown(sent);
}

// In the chat a caller's cursor key shows nothing on either screen.
TEST(chat, a_sequence_from_the_caller_is_not_echoed) {
    ASSERT_TRUE(open_remote_caller());
    input.chat = chat_state::in_progress;
    caller_sends({{"a", 0}, {esc + "[D", 0.1}, {esc + "O", 0.1}, {"P", 0.1}, {"b", 0.1}});
    script_key("\x14", 0.1);
    EXPECT_EQ(get_key(), "?");
    // Each key from the caller sends light green before its text, even when it has no text to
    // show. After the "a", the Left key and the split F1 leave one bare colour each, and the third
    // belongs to "b". A split sequence counted as two keys would add a fourth.
    EXPECT_EQ(script_caller_output(), light_green + "a" + block + light_green + light_green + light_green + "b" + block);
    EXPECT_EQ(screen_text(1).substr(0, 3), "ab\xDE");
}

TEST(input_line, typed_one_at_a_time) {
    ASSERT_TRUE(open_remote_caller());
    for (const char* key : {"h", "i", "\r"}) script_caller(key);
    EXPECT_EQ(input_line(20), "hi");
    // input_line shows the block before any key arrives, draws it again after each letter, and on
    // Enter wipes it with a space and a backspace. That leaves the cursor in column 3, right
    // behind "hi".
    EXPECT_EQ(script_caller_output(), block + "h" + block + "i" + block + " \b");
    EXPECT_EQ(screen_text(1).substr(0, 3), "hi ");
    EXPECT_EQ(screen.column, 3);

    // The 21st character of a 20-character line is ignored.
    ASSERT_TRUE(open_remote_caller());
    for (int i = 0; i < 21; ++i) script_caller(std::string(1, static_cast<char>('a' + i)));
    script_caller("\r");
    EXPECT_EQ(input_line(20), "abcdefghijklmnopqrst");
    EXPECT_EQ(script_caller_output().find('u'), std::string::npos);
}

// Editing works byte by byte, however the bytes were grouped in the read. Backspaces on an empty
// line do nothing, so two of them and a "q" give "q". BEL and tab are dropped, an escape sequence
// vanishes whole, and an ESC before an "x" goes while the "x" stays. A backquote is ordinary text
// here, unlike in get_key.
TEST(input_line, edits_every_character_of_a_chunk_on_its_own) {
    struct row {
        std::string arrives;   // one network read
        int max_length;
        std::string line;
    } rows[] = {
        {"hi\r", 20, "hi"},
        {"\r", 20, ""},
        {"abcdef\r", 3, "abc"},
        {"abc\b\bx\r", 20, "ax"},
        {"\b\bq\r", 20, "q"},
        {"ab\x7f\r", 20, "a"},
        {"a\x07z\tb\r", 20, "azb"},
        {"a\x1b[Ab\r", 20, "ab"},
        {"a\x1bOPb\r", 20, "ab"},
        {"a\x1b[12~b\r", 20, "ab"},
        {"a\x1b\x1b[Bb\r", 20, "ab"},
        {"a\x1bxb\r", 20, "axb"},
        {"a\x1b[" + std::string(100, '1') + "Ab\r", 20, "ab"},
        {"a\x1b[1;5Cb\r", 20, "ab"},
        {"a`1b\r", 20, "a`1b"},
        {"\xE9t\xE9\r", 20, "\xE9t\xE9"},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(open_remote_caller());
        script_caller(r.arrives);
        EXPECT_EQ(input_line(r.max_length), r.line) << shown(r.arrives);
    }
}

// A cursor key split over reads a moment apart leaves nothing in the line
// and nothing on either screen.
TEST(input_line, a_sequence_split_over_reads_is_no_text) {
    struct row {
        const char* what;
        std::vector<piece> arrives;
        std::string line;
    } rows[] = {
        {"Left in three reads", {{"a", 0}, {esc, 0.1}, {"[", 0.2}, {"D", 0.2}, {"b\r", 0.1}}, "ab"},
        {"F1 in two reads", {{"a", 0}, {esc + "O", 0.1}, {"P", 0.2}, {"b\r", 0.1}}, "ab"},
        {"noise in reads", {{"a", 0}, {esc + "[" + std::string(30, '1'), 0.1}, {std::string(30, '2'), 0.2},
                            {"~b\r", 0.2}}, "ab"},
        {"a lone ESC", {{"a", 0}, {esc, 0.1}, {"b", 1}, {"\r", 0.1}}, "ab"},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(open_remote_caller());
        caller_sends(r.arrives);
        EXPECT_EQ(input_line(20), r.line) << r.what;
        // The same exact output is expected for every row, so a dropped sequence may not even
        // cause the block to be drawn again.
        EXPECT_EQ(script_caller_output(), block + "a" + block + "b" + block + " \b") << r.what;
        EXPECT_EQ(screen_text(1).substr(0, 3), "ab ") << r.what;
    }
}

TEST(input_line, echo_bypasses_colour_codes_and_erases_with_backspace) {
    ASSERT_TRUE(open_remote_caller());
    script_caller("`1");
    script_caller("x\b");
    script_caller("\r");
    EXPECT_EQ(input_line(20), "`1");
    // The backquote and the "1" come back as they are instead of as a colour. Erasing the "x"
    // wipes the block, steps back onto the letter, blanks it and steps back again before the block
    // is redrawn.
    EXPECT_EQ(script_caller_output(),
              block + "`" + block + "1" + block + "x" + block + " \b\b \b" + block + " \b");
    EXPECT_EQ(screen_text(1).substr(0, 3), "`1 ");
}

TEST(input_line, characters_after_enter_wait_for_the_next_read) {
    ASSERT_TRUE(open_remote_caller());
    script_caller("ok\rZ");
    EXPECT_EQ(input_line(10), "ok");
    // The "Z" came in the same read as the Enter. It has to be kept when the line ends, or a
    // caller who types fast would lose the first key of the next prompt.
    EXPECT_EQ(get_key(), "Z");
}

TEST(input_line, drops_what_was_typed_ahead) {
    ASSERT_TRUE(open_remote_caller());
    script_caller("zz");
    // This makes sure "zz" has already reached the port when input_line starts, which is what
    // makes it typed ahead. The bytes scripted after it are the line itself and must survive.
    ASSERT_TRUE(port_input_waiting());
    script_caller("ok\r");
    EXPECT_EQ(input_line(10), "ok");
}

TEST(input_line, local_keyboard) {
    ASSERT_TRUE(open_remote_caller());
    script_key("h");
    script_key(std::string("\0H", 2));   // Up: dropped whole, no "H" in the line
    script_key("\b");
    script_key("e");
    script_key("\r");
    // The backspace has to meet the "h". Had the Up key left its "H" in the line, the backspace
    // would have removed that instead and the result would be "he".
    EXPECT_EQ(input_line(10), "e");
    EXPECT_NE(script_caller_output().find("e"), std::string::npos);
}

TEST(input_line, idle_time_out_counts_from_the_last_input) {
    ASSERT_TRUE(open_remote_caller());
    script_caller("a", 100);
    script_caller("\r", 100);
    EXPECT_EQ(input_line(10), "a");

    ASSERT_TRUE(open_remote_caller());
    script_caller("a", 100);
    script_caller("\r", 130);
    EXPECT_THROW(input_line(10), visit_over);
    // The limit runs anew from the "a" at 100 seconds, so the visit ends soon after 220, before
    // the Enter due at 230. In the first half the Enter comes at 200 seconds in all, and that is
    // fine because neither gap reaches 120.
    EXPECT_LT(script_elapsed(), 224.0);
}

TEST(input_line, lost_carrier_ends_the_visit) {
    ASSERT_TRUE(open_remote_caller());
    script_caller("ab");
    script_hangup(3);
    // The "ab" already typed is not handed back as a line; the loss of the carrier ends the visit
    // without an answer.
    EXPECT_THROW(input_line(10), visit_over);
    EXPECT_FALSE(script_port_open());
}

TEST(ask_yes_no, waits_for_yes_no_or_enter) {
    struct row {
        std::vector<std::string> keys;
        // The answer is one capital letter whatever the case typed, and a bare Enter means "Y".
        // Other printable keys are echoed but don't answer, so "x", ESC, "q", "Y" sends "xqY";
        // escape sequences neither answer nor show.
        std::string answer, sent;
    } rows[] = {
        {{"\r"}, "Y", "\r\n"},
        {{"n"}, "N", "n\r\n"},
        {{"N"}, "N", "N\r\n"},
        {{"y"}, "Y", "y\r\n"},
        {{"x", "\x1b", "q", "Y"}, "Y", "xqY\r\n"},
        {{"\x1b[A", "\x1bOP", "\x1b[11~", "n"}, "N", "n\r\n"},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(open_remote_caller());
        for (const auto& k : r.keys) script_caller(k);
        EXPECT_EQ(ask_yes_no(), r.answer) << shown(r.keys.back());
        EXPECT_EQ(script_caller_output(), r.sent) << shown(r.keys.back());
    }
}
