// The messages between a node and the sysop's viewers: the screen and keys
// survive any split of the byte stream, and anything malformed is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console_link.h"
#include "platform/screen.h"

namespace {

// A screen with every cell different from its neighbours.
local_screen sample_screen() {
    // The three fields step differently, so a shifted, transposed or mixed-up cell shows. Cell
    // [24][79] gets ch 1999 % 256 = 207, fg 103 % 16 = 7 and bg 151 % 8 = 7. The moduli also keep
    // the colours within what the decoder accepts, fg below 16 and bg below 8.
    local_screen s;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            s.cells[r][c].ch = static_cast<unsigned char>((r * 80 + c) % 256);
            s.cells[r][c].fg = static_cast<unsigned char>((r + c) % 16);
            s.cells[r][c].bg = static_cast<unsigned char>((r * 3 + c) % 8);
        }
    // The cursor counts from 1, and 25 and 80 are the largest values the decoder takes; 26 and 81
    // are refused further down.
    s.row = 25;
    s.column = 80;
    return s;
}

// The sixth value is minutes_in_area. Tests that need another number of minutes overwrite it after
// the call.
node_summary sample_summary() { return node_summary{7, "Samwise", "Sam Sysop", "59:07", "End of the Hall", 23}; }

// Builds the four bytes of a number by hand, lowest byte first, so the expected bytes do not come
// from the encoder under test. For 70000, which is 0x11170, the result is 70 11 01 00.
std::string u32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// The messages that come out of `bytes` fed in pieces of `piece` bytes.
std::vector<link_message> read_in_pieces(const std::string& bytes, std::size_t piece, link_reader& r) {
    // The caller owns the reader, so it can look at `broken` and at the bytes still buffered after
    // the last message has come out.
    std::vector<link_message> out;
    // The last piece may be shorter: 10 bytes in pieces of 4 are fed as 4, 4 and 2. A piece of 0
    // would never advance, so callers must pass at least 1.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        link_feed(r, bytes.data() + at, std::min(piece, bytes.size() - at));
        // The reader is drained after each feed, because one piece can complete several messages.
        // With the whole stream as one piece, they all come out of this inner loop in a single
        // round.
        link_message m;
        while (link_next(r, m)) out.push_back(m);
    }
    return out;
}

// Compares everything but minutes_in_area. Version 2 of the screen does not carry the minutes, so
// a caller that cares about them checks them itself.
void expect_same_screen(const screen_snapshot& got, const local_screen& s, const node_summary& summary) {
    EXPECT_EQ(got.row, s.row);
    EXPECT_EQ(got.column, s.column);
    EXPECT_EQ(got.summary.node, summary.node);
    EXPECT_EQ(got.summary.player, summary.player);
    EXPECT_EQ(got.summary.caller, summary.caller);
    EXPECT_EQ(got.summary.time_left, summary.time_left);
    EXPECT_EQ(got.summary.location, summary.location);
    // Differences are counted and checked once, so a broken decoder gives one failure with a
    // number and not thousands of lines for the 2000 cells.
    int differing = 0;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            const screen_cell& a = got.cells[r][c];
            const screen_cell& b = s.cells[r][c];
            if (a.ch != b.ch || a.fg != b.fg || a.bg != b.bg) ++differing;
        }
    EXPECT_EQ(differing, 0);
}

}  // namespace

TEST(common_console_link, screen_and_keys_survive_any_split_of_the_stream) {
    local_screen s = sample_screen();
    node_summary summary = sample_summary();
    // Two screens and keys back to back, as a stream carries them.
    node_summary later = summary;
    later.time_left = "59:06";
    later.minutes_in_area = 24;
    // The special key is built with an explicit length, since its first byte is zero and a plain C
    // string would end there.
    const std::string bytes = link_encode_screen(s, summary) + link_encode_key("t") +
                              link_encode_key(std::string("\0H", 2)) + link_encode_screen(s, later);
    // The sizes put cuts in awkward places. A header has 5 bytes, so 4 stops one short of it, 5
    // ends exactly on it and 6 takes one payload byte along. 4999 ends two bytes into a three-byte
    // cell, and 6032 ends inside the first screen's time_left text, which starts after 5 + 6 +
    // 6000 + 18 bytes.
    for (std::size_t piece : {std::size_t{1}, std::size_t{4}, std::size_t{5}, std::size_t{6}, std::size_t{4999},
                              std::size_t{6032}, bytes.size()}) {
        SCOPED_TRACE(testing::Message() << "pieces of " << piece);
        link_reader r;
        std::vector<link_message> got = read_in_pieces(bytes, piece, r);
        // Asserted and not just expected, because the lines below index got[0] to got[3].
        ASSERT_EQ(got.size(), 4u);
        EXPECT_FALSE(r.broken);
        // An empty buffer shows that the reader consumed exactly the bytes of the four messages,
        // with no remainder that would be taken for the next header.
        EXPECT_TRUE(r.buffer.empty());
        ASSERT_EQ(got[0].kind, link_kind::whole_screen);
        screen_snapshot first;
        ASSERT_TRUE(link_decode_screen(got[0].payload, first));
        expect_same_screen(first, s, summary);
        EXPECT_EQ(first.summary.minutes_in_area, 23);
        std::string key;
        ASSERT_EQ(got[1].kind, link_kind::key);
        ASSERT_TRUE(link_decode_key(got[1].payload, key));
        EXPECT_EQ(key, "t");
        ASSERT_TRUE(link_decode_key(got[2].payload, key));
        EXPECT_EQ(key, std::string("\0H", 2));
        screen_snapshot last;
        ASSERT_TRUE(link_decode_screen(got[3].payload, last));
        // The second screen differs from the first only in its time and minutes, so these two
        // checks show that it was decoded from its own bytes.
        EXPECT_EQ(last.summary.time_left, "59:06");
        EXPECT_EQ(last.summary.minutes_in_area, 24);
    }
}

// The screen's bytes in each version spoken: version 3 ends with the
// minutes in the area, version 2 (what its viewers read) without them.
TEST(common_console_link, screen_layout_bytes) {
    local_screen s;
    // Only the first and the last cell are set. They pin both ends of the cell block: the last one
    // is number 24 * 80 + 79 = 1999 and so starts 5997 bytes into it.
    s.cells[0][0] = screen_cell{'A', 14, 1};
    s.cells[24][79] = screen_cell{0xDB, 15, 3};
    s.row = 12;
    s.column = 34;
    // Each text is preceded by its length: player "P", an empty caller, "1:00" and "Hall", or 2 +
    // 1 + 5 + 5 = 13 bytes. The count is given because of the zero byte inside, and the literal is
    // split so that the digit 1 is not read as part of the hex escape before it.
    const std::string texts("\x01P\x00\x04" "1:00\x04Hall", 13);
    // Minutes of -1 travel as four FF bytes, and 70000 shows that more than 16 bits are carried.
    // The version 2 rows have an empty tail whatever the minutes are.
    struct row {
        std::uint32_t version;
        int minutes;
        std::string tail;   // what follows the four texts
    } rows[] = {
        {3, 42, u32(42)},
        {3, -1, u32(0xFFFFFFFFu)},
        {3, 70000, u32(70000)},
        {2, 42, ""},
        {2, -1, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "version " << r.version << ", " << r.minutes << " minutes");
        node_summary summary{-3, "P", "", "1:00", "Hall"};
        summary.minutes_in_area = r.minutes;
        std::string m = link_encode_screen(s, summary, r.version);
        // The fixed part is 4 bytes of node number and 2 of cursor, then 2000 cells of 3 bytes.
        // With 13 bytes of text this makes 6023 for version 3 and 6019 for version 2, which has no
        // minutes.
        std::size_t payload = 6 + 6000 + texts.size() + r.tail.size();
        ASSERT_EQ(m.size(), link_header_size + payload);
        EXPECT_EQ(m.substr(0, 5), "S" + u32(static_cast<std::uint32_t>(payload)));
        // A negative node number goes out in two's complement, so -3 is FD FF FF FF.
        EXPECT_EQ(m.substr(5, 4), u32(static_cast<std::uint32_t>(-3)));
        // Cursor row 12 and column 34, one byte each.
        EXPECT_EQ(m.substr(9, 2), "\x0c\x22");
        EXPECT_EQ(m.substr(11, 3), "A\x0e\x01");
        EXPECT_EQ(m.substr(11 + 5997, 3), "\xDB\x0f\x03");
        EXPECT_EQ(m.substr(11 + 6000), texts + r.tail);
        // Only the row of the current version can be compared with the call that names no version.
        if (r.version == link_version) {
            EXPECT_EQ(link_encode_screen(s, summary), m) << "this version is the default";
        }
    }
}

// Both forms read back: version 3's with its minutes, version 2's (a node
// of the previous version) as minutes not known.
TEST(common_console_link, screens_of_both_versions_read_back) {
    const local_screen s = sample_screen();
    struct row {
        std::uint32_t version;
        int minutes, read_back;
    } rows[] = {
        {3, 0, 0}, {3, 17, 17}, {3, -1, -1}, {3, 2000000, 2000000}, {2, 17, -1}, {2, 0, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "version " << r.version << ", " << r.minutes << " minutes");
        node_summary summary = sample_summary();
        summary.minutes_in_area = r.minutes;
        link_reader reader;
        std::vector<link_message> got = read_in_pieces(link_encode_screen(s, summary, r.version), 7, reader);
        ASSERT_EQ(got.size(), 1u);
        screen_snapshot out;
        // A number no row expects. If the decoder left the field alone for a version 2 screen,
        // 12345 would remain where -1, not known, has to stand.
        out.summary.minutes_in_area = 12345;
        ASSERT_TRUE(link_decode_screen(got[0].payload, out));
        expect_same_screen(out, s, summary);
        EXPECT_EQ(out.summary.minutes_in_area, r.read_back);
    }
}

// A text of 300 bytes is cut to 255, the most one length byte can state. The check of the caller
// behind it shows that length and bytes still agree: a length of 300 % 256 = 44 with all the bytes
// written would make the decoder start the caller inside the player's name.
TEST(common_console_link, long_texts_are_cut_to_what_a_length_byte_holds) {
    local_screen s;
    node_summary summary{1, std::string(300, 'p'), "c", "t", "l"};
    link_reader r;
    std::string bytes = link_encode_screen(s, summary);
    link_feed(r, bytes.data(), bytes.size());
    link_message m;
    ASSERT_TRUE(link_next(r, m));
    screen_snapshot got;
    ASSERT_TRUE(link_decode_screen(m.payload, got));
    EXPECT_EQ(got.summary.player, std::string(255, 'p'));
    EXPECT_EQ(got.summary.caller, "c");
}

// Once a header is bad the reader cannot tell where the next message starts, so it stops for good.
// The oversized length is one above link_max_payload, the first value past the limit.
TEST(common_console_link, broken_headers_end_the_link) {
    struct row {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"unknown kind", "X" + u32(1) + "a"},
        {"length over the limit", "S" + u32(static_cast<std::uint32_t>(link_max_payload + 1))},
        {"huge length", "K" + u32(0xFFFFFFFFu)},
        {"good key then a bad kind", link_encode_key("a") + "\x00" + u32(0)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        link_reader reader;
        // The key "b" behind the bad header is well formed and would come out if the reader
        // searched for a new start. Feeding single bytes means that many feeds follow the break,
        // and the empty buffer checked below shows that they do not pile up.
        std::vector<link_message> got = read_in_pieces(r.bytes + link_encode_key("b"), 1, reader);
        EXPECT_TRUE(reader.broken);
        // Nothing after the broken header comes out.
        for (const link_message& m : got) EXPECT_NE(m.payload, "b");
        EXPECT_TRUE(reader.buffer.empty());
    }
}

TEST(common_console_link, malformed_payloads_are_refused) {
    local_screen s = sample_screen();
    s.row = 3;
    s.column = 4;
    // The decoder takes the payload alone, so the header is cut off here. Offsets in the rows
    // count from the payload: node 0 to 3, cursor row 4, cursor column 5, cells from 6, first text
    // length at 6006.
    const std::string good = link_encode_screen(s, sample_summary()).substr(link_header_size);
    screen_snapshot out;
    // The unchanged payload must decode first; otherwise the refusals below would prove nothing
    // about the single change each row makes.
    ASSERT_TRUE(link_decode_screen(good, out));
    auto with = [&](std::size_t at, char byte) {
        std::string p = good;
        p[at] = byte;
        return p;
    };
    // No row takes off exactly four bytes, because that leaves a valid version 2 screen. The cuts
    // at the end are 1, 2 and 7 bytes. The bad text length claims 200 bytes where 43 follow it.
    struct row {
        const char* what;
        std::string payload;
    } rows[] = {
        {"empty", ""},
        {"cut short in the cells", good.substr(0, 3000)},
        {"cut short in the texts", good.substr(0, good.size() - 4 - 3)},
        {"cut short in the minutes", good.substr(0, good.size() - 1)},
        {"half the minutes", good.substr(0, good.size() - 2)},
        {"a byte too many", good + "x"},
        {"four bytes too many", good + "wxyz"},
        {"cursor row 0", with(4, 0)},
        {"cursor row 26", with(4, 26)},
        {"cursor column 0", with(5, 0)},
        {"cursor column 81", with(5, 81)},
        {"foreground 16", with(6 + 1, 16)},
        {"background 8", with(6 + 2, 8)},
        {"text length past the end", with(6 + 6000, static_cast<char>(200))},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        screen_snapshot kept;
        // A value none of the payloads holds as cursor row. It shows that the decoder writes its
        // result only after the whole payload has passed.
        kept.row = 9;
        EXPECT_FALSE(link_decode_screen(r.payload, kept));
        EXPECT_EQ(kept.row, 9) << "a refused screen changes nothing";
    }
}

// A key is any single byte, zero included, or a zero byte followed by exactly one more. The
// encoder answers anything else with an empty string, and the decoder with false and an untouched
// output.
TEST(common_console_link, keys_are_one_byte_or_a_special_key) {
    struct row {
        std::string key;
        bool valid;
    } rows[] = {
        {"a", true},
        {std::string(1, '\0'), true},
        {std::string("\0H", 2), true},
        {std::string("\x14"), true},
        {"", false},
        {"ab", false},
        {std::string("\0HH", 3), false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.key));
        std::string m = link_encode_key(r.key);
        EXPECT_EQ(m.empty(), !r.valid);
        std::string key = "unchanged";
        // The key is passed to the decoder as it stands, since a key message's payload is the
        // key's own bytes with nothing added.
        EXPECT_EQ(link_decode_key(r.key, key), r.valid);
        EXPECT_EQ(key, r.valid ? r.key : "unchanged");
    }
}

TEST(common_console_link, list_line_columns) {
    node_summary s{3, "Samwise", "Sam Sysop", "59:07", "End of the Hall"};
    EXPECT_EQ(list_line("/bbs/node3", s),
              "/bbs/node3  node 3  Samwise           Sam Sysop               59:07      End of the Hall");
    // Overlong names are cut so the later columns stay in line: the player after 16 characters and
    // the caller after 22, with two blanks still following each.
    s.player = "A very long player name";
    s.caller = "Bartholomew Q. Throckmorton";
    EXPECT_EQ(list_line("n", s),
              "n  node 3  A very long play  Bartholomew Q. Throckm  59:07      End of the Hall");
}

// What a node or a file holds reaches the sysop's terminal as glyphs only:
// no byte of a control sequence, no bell, no C1 code survives.
TEST(common_console_link, texts_are_made_printable_for_the_sysops_terminal) {
    // Holds a title sequence, a device control string, a status query, a DEL and 0x9B, which is
    // the one-byte form of ESC [. The literal is split where the next letter or digit would
    // otherwise be read into a hex escape.
    const std::string hostile = std::string("A\x1b]2;T\x07" "B\x1bP1$q\x1b\\" "C\x1b[6n" "D\x7f\x9b" "6n", 25);
    struct row {
        const char* what;
        // A function pointer lets one table drive all three functions. The same ESC becomes an
        // arrow glyph in text, \x1B in a path and nothing in a report.
        std::string (*make)(const std::string&);
        std::string in, out;
    } rows[] = {
        {"CP437 text: controls as the display's glyphs", printable_cp437, hostile,
         "A\u2190]2;T\u2022B\u2190P1$q\u2190\\C\u2190[6nD\u2302\u00a26n"},
        {"CP437 letters above 127", printable_cp437, "\x80\x81\xdb", "\u00c7\u00fc\u2588"},
        {"a blank for byte 0", printable_cp437, std::string("a\0b", 3), "a b"},
        {"path: UTF-8 kept", printable_path, "/bbs/n\u0153ud-\u00e9/\u6771", "/bbs/n\u0153ud-\u00e9/\u6771"},
        {"path: controls escaped", printable_path, hostile,
         "A\\x1B]2;T\\x07B\\x1BP1$q\\x1B\\C\\x1B[6nD\\x7F\\x9B6n"},
        {"path: C1 written as UTF-8 escaped", printable_path, "a\xc2\x9b" "b", "a\\xC2\\x9Bb"},
        {"path: bytes that are not UTF-8 escaped", printable_path, "a\xe9" "b\xc3", "a\\xE9b\\xC3"},
        {"path: overlong and surrogate forms escaped", printable_path, "\xc0\xaf\xed\xa0\x80",
         "\\xC0\\xAF\\xED\\xA0\\x80"},
        {"report: controls left out", printable_report, hostile, "A]2;TBP1$q\\C[6nD\u00a26n"},
        {"report: a UTF-8 path as itself", printable_report, "cannot open /d/n\u0153ud/X: gone",
         "cannot open /d/n\u0153ud/X: gone"},
        {"report: CP437 letters as glyphs", printable_report, "Caf\x82 \xdb", "Caf\u00e9 \u2588"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.make(r.in), r.out);
    }
}

// A --list line and the viewer's footer built from a hostile summary and
// directory hold no ESC, no BEL and no C1 code.
TEST(common_console_link, list_line_and_footer_hold_only_glyphs) {
    // The explicit length keeps the zero byte in the string. Both ways of starting a sequence are
    // present: ESC followed by a character, and the single bytes 0x90 and 0x9B.
    const std::string hostile = std::string("\x1b]2;X\x07\x1b[6n\x90q\x1b\\\x9b\x7f\0", 18);
    node_summary s{4, hostile, hostile, hostile, hostile};
    for (const std::string& line : {list_line("/n/" + hostile, s), viewer_footer("/n/" + hostile, s)}) {
        SCOPED_TRACE(testing::PrintToString(line));
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Where char is signed, a byte above 127 would compare as negative and fail the test
            // for 32, so the comparison is made unsigned.
            unsigned char c = static_cast<unsigned char>(line[i]);
            EXPECT_TRUE(c >= 32 && c != 127) << "control byte " << int(c) << " at " << i;
            // C1 in UTF-8: C2 80 to C2 9F.
            if (c == 0xC2 && i + 1 < line.size()) {
                // C2 9B is the code point U+009B, a control, and fails here; C2 A2, the cent sign
                // that CP437 has for byte 0x9B, passes.
                EXPECT_GT(static_cast<unsigned char>(line[i + 1]), 0x9F) << "C1 code at " << i;
            }
        }
    }
}

// The hello names the link version first, in every version: a hello of
// another version gives its version whatever follows it.
TEST(common_console_link, hellos_carry_the_link_version) {
    for (bool from_node : {false, true})
        for (bool served : {false, true})
            for (std::uint32_t version : {link_version, link_version_oldest}) {
                SCOPED_TRACE(testing::Message() << "from node " << from_node << ", served " << served
                                                << ", version " << version);
                std::string m = link_encode_hello(link_hello{version, served}, from_node);
                // A viewer's hello is the version alone, 4 bytes. A node's adds one byte that says
                // whether the viewer is served, which makes 5.
                EXPECT_EQ(m, "H" + u32(from_node ? 5 : 4) + u32(version) +
                                 (from_node ? std::string(1, served ? '\x01' : '\x00') : std::string()));
                // Both fields start out wrong, so each comparison below passes only if the decoder
                // really wrote the field.
                link_hello got{0, !served};
                ASSERT_TRUE(link_decode_hello(m.substr(link_header_size), from_node, got));
                EXPECT_EQ(got.version, version);
                if (from_node) {
                    EXPECT_EQ(got.served, served);
                }
            }
    EXPECT_EQ(link_version, 3u);
    EXPECT_EQ(link_version_oldest, 2u);
    // The range spoken is 2 to 3, tested with the numbers directly outside it and others further
    // off.
    for (std::uint32_t version : {0u, 1u, 4u, 99u}) EXPECT_FALSE(link_version_spoken(version)) << version;
    for (std::uint32_t version : {2u, 3u}) EXPECT_TRUE(link_version_spoken(version)) << version;
    // Length and served byte are held to the exact form only for versions 2 and 3. For any other
    // number the decoder still succeeds and hands over the version, so the receiver can tell the
    // other side what it met.
    struct row {
        const char* what;
        std::string payload;
        bool from_node, valid;
        std::uint32_t version;
    } rows[] = {
        {"another version, longer", u32(7) + "anything at all", true, true, 7},
        {"another version, bare", u32(4), false, true, 4},
        {"the first link's number", u32(1) + "x", true, true, 1},
        {"too short for a version", "\x02\x00", true, false, 0},
        {"this version, a byte missing", u32(link_version), true, false, 0},
        {"this version, a byte too many", u32(link_version) + "x", false, false, 0},
        {"this version, served 2", u32(link_version) + "\x02", true, false, 0},
        {"the oldest version spoken, a byte missing", u32(link_version_oldest), true, false, 0},
        {"the oldest version spoken, a byte too many", u32(link_version_oldest) + "x", false, false, 0},
        {"the oldest version spoken, served 2", u32(link_version_oldest) + "\x02", true, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        link_hello got{12345, true};
        EXPECT_EQ(link_decode_hello(r.payload, r.from_node, got), r.valid);
        EXPECT_EQ(got.version, r.valid ? r.version : 12345u);
    }
}

// Each node's socket is named for its number; the viewer tells them from
// anything else in the directory, a socket being set up among them.
// The reason a node gives a viewer it does not serve: its bytes, and what
// a reader refuses.
TEST(common_console_link, a_refusal_says_how_many_viewers_watch) {
    // The payload is one reason byte and the number of viewers in four bytes, so 8 viewers give 01
    // 08 00 00 00 behind the header.
    const std::string bytes = link_encode_refusal(link_refusal{refusal_reason::all_viewers_watch, 8});
    EXPECT_EQ(bytes, std::string("R") + u32(5) + "\x01" + u32(8));
    link_reader r;
    std::vector<link_message> got = read_in_pieces(bytes, 1, r);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].kind, link_kind::refusal);
    link_refusal out;
    ASSERT_TRUE(link_decode_refusal(got[0].payload, out));
    EXPECT_EQ(out.reason, refusal_reason::all_viewers_watch);
    EXPECT_EQ(out.viewers, 8u);
    const std::string payload = bytes.substr(link_header_size);
    // In turn: nothing, one byte short, one byte too many, and the reasons 2 and 0 on either side
    // of the one that exists.
    for (const std::string& bad : {std::string(), payload.substr(0, 4), payload + "x", "\x02" + payload.substr(1),
                                   std::string(1, '\0') + payload.substr(1)}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        EXPECT_FALSE(link_decode_refusal(bad, out));
    }
}

TEST(common_console_link, socket_names_carry_the_node_number) {
    EXPECT_EQ(console_socket_name(0), ".quillane-console.0");
    EXPECT_EQ(console_socket_name(12), ".quillane-console.12");
    // `numbered` is needed because node -1 is ambiguous: the bare name yields -1 with no number in
    // it, while ".-1" yields the same -1 read from the name.
    struct row {
        std::string name;
        bool is_socket, numbered;
        int node;
    } rows[] = {
        {".quillane-console.0", true, true, 0},
        {".quillane-console.7", true, true, 7},
        {".quillane-console.99", true, true, 99},
        {".quillane-console.-1", true, true, -1},
        {".quillane-console", true, false, -1},
        {".quillane-console.", false, false, 0},
        {".quillane-console.07", false, false, 0},
        {".quillane-console.-0", false, false, 0},
        {".quillane-console.1.new-4242", false, false, 0},
        {".quillane-console.x", false, false, 0},
        {".quillane-console.123456", false, false, 0},
        {"quillane-console.1", false, false, 0},
        {"KRAZIUM.1", false, false, 0},
    };
    // For a name that is refused, only the return value is checked; node and numbered have no
    // promised value then.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        int node = 1234;
        bool numbered = false;
        EXPECT_EQ(console_socket_node(r.name, node, numbered), r.is_socket);
        if (r.is_socket) {
            EXPECT_EQ(numbered, r.numbered);
            EXPECT_EQ(node, r.node);
        }
    }
    // Names made by console_socket_name come back as the same number, negatives included.
    // Spellings it does not produce, such as 07 or -0, are refused above, so one node has one
    // name.
    for (int node : {0, 5, 99, -3}) {
        int back = 1234;
        bool numbered = false;
        ASSERT_TRUE(console_socket_node(console_socket_name(node), back, numbered));
        EXPECT_EQ(back, node);
    }
}
