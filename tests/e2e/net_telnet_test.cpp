// Callers over telnet: the add-on inheriting a loopback TCP socket as it
// would from inetd or a systemd socket unit, with a stock telnet client or a
// peer that speaks telnet the way clients do at the other end.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <termios.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/telnet_bytes.h"

namespace {

using namespace e2e;


// The commands in what the program sent, and its data with them taken out.
struct wire_parts {
    std::vector<std::string> commands;
    std::string data;
};

wire_parts split_wire(const std::string& wire) {
    wire_parts parts;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (static_cast<unsigned char>(wire[i]) != IAC) {
            parts.data += wire[i];
        } else if (i + 1 < wire.size() && static_cast<unsigned char>(wire[i + 1]) == IAC) {
            parts.data += wire[i];
            ++i;
        } else {
            parts.commands.push_back(wire.substr(i, 3));
            i += 2;
        }
    }
    return parts;
}

bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (more < 0 || (more > 0 && i + static_cast<std::size_t>(more) >= s.size())) return false;
        for (int k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

const std::string deed_question = "So what will you do?";

// A stock telnet client on the caller's terminal: the caller sees the
// client's own lines and then the program's screen with nothing between
// them, the client's terminal is switched to single keys without local echo,
// and a walk of single keys (no Enter) reaches the program one key at a time.
// The character set is set, so the program's first bytes are its screen.
TEST_F(door_host, stock_telnet_client_walks_and_leaves) {
    line.env.emplace_back("QUILLANE_CHARSET", "cp437");
    ASSERT_TRUE(line.start(dir.path, line_kind::telnet_client)) << "is telnet installed? (make deps)";
    reach_hall("x");
    termios modes{};
    ASSERT_EQ(::tcgetattr(line.caller_keep, &modes), 0);
    EXPECT_FALSE(modes.c_lflag & ECHO) << "the client echoes keys itself";
    EXPECT_FALSE(modes.c_lflag & ICANON) << "the client sends whole lines";
    std::size_t hall_prompt_end = line.seen;
    walk_west_back_and_leave();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_EQ(count_of(line.transcript.substr(hall_prompt_end), prompt_marker), 2) << line.transcript;
    expect_record_saved_and_left();
    EXPECT_NE(time_left(), original_time_left) << "the visit did not end by leaving";

    // The client's banner ends with its escape character line; the program's
    // first bytes (clear screen) follow at once.
    const std::string banner_end = "Escape character is '^]'.\r\n";
    std::size_t at = line.transcript.find(banner_end);
    ASSERT_NE(at, std::string::npos) << line.transcript;
    EXPECT_EQ(line.transcript.substr(at + banner_end.size(), 4), "\x1b[2J") << line.transcript;
    EXPECT_EQ(line.transcript.find('\xff'), std::string::npos) << "telnet commands shown to the caller";
}

int nodelay_of(int socket) {
    int on = -1;
    socklen_t length = sizeof on;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, &length) != 0) return -1;
    return on;
}

// On a TCP socket each text goes out as it is written instead of waiting
// for the caller's acknowledgement of the one before, and the socket's own
// setting is put back at the end of the visit.
TEST_F(door_host, socket_sends_at_once_and_gets_its_setting_back) {
    line.small_buffers = true;   // keeps a copy of the program's end of the socket
    line.env.emplace_back("QUILLANE_CHARSET", "cp437");
    ASSERT_TRUE(line.start(dir.path, line_kind::socket));
    ASSERT_GE(line.program_out_keep, 0);
    reach_hall("x");
    EXPECT_EQ(nodelay_of(line.program_out_keep), 1) << "texts wait for acknowledgements";
    walk_west_back_and_leave();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_EQ(nodelay_of(line.program_out_keep), 0) << "the socket's setting was not put back";
}

struct peer_case {
    const char* name;
    const char* charset;      // QUILLANE_CHARSET
    std::string typed;        // one character of the deed, as the client sends it
    std::string echoed;       // how its echo comes back on the wire
    std::string cursor;       // the input field's cursor character on the wire
};

void PrintTo(const peer_case& c, std::ostream* os) { *os << c.name; }

class telnet_peer : public door_host, public ::testing::WithParamInterface<peer_case> {};

// What a client does on connecting: agree to the offers and make its own
// (terminal type, window size, with a subnegotiation). The program answers
// the client's offers with refusals and nothing else; commands inside the
// keys never reach the program as keys; Enter as CR NUL is one Enter; and a
// caller's byte 255 (IAC IAC) or UTF-8 letter goes in and comes back whole.
TEST_P(telnet_peer, negotiates_and_plays) {
    const peer_case& c = GetParam();
    line.env.emplace_back("QUILLANE_CHARSET", c.charset);
    ASSERT_TRUE(line.start(dir.path, line_kind::socket));
    ASSERT_TRUE(line.wait_for(std::string(1, '\x1b'))) << line.transcript;
    ASSERT_EQ(line.transcript.substr(0, telnet_offers.size()), telnet_offers);
    line.send(wire_bytes({IAC, DO, ECHO_, IAC, DO, SGA, IAC, WILL, TTYPE, IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 25,
                 IAC, SE}));
    ASSERT_TRUE(line.wait_for(any_key_marker)) << line.transcript;
    line.send(std::string("\r\0", 2));
    ASSERT_TRUE(line.wait_for(hall_marker)) << line.transcript;
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    std::size_t hall_prompt_end = line.seen;

    line.send(wire_bytes({IAC, NOP}) + "W");
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    line.send("B");
    ASSERT_TRUE(line.wait_for(deed_question)) << line.transcript;
    ASSERT_TRUE(line.wait_for(c.cursor + "\b")) << line.transcript;
    // Too short a deed: no mark, no news, the prompt again.
    line.send(c.typed + "ab");
    ASSERT_TRUE(line.wait_for(c.echoed)) << line.transcript;
    line.send(std::string("\r\0", 2));
    ASSERT_TRUE(line.wait_for(prompt_marker)) << line.transcript;
    back_to_hall_and_leave(line);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    // West, the deed's prompt again, the hall: one prompt each, so no stray
    // byte of a command or an Enter was taken as a key.
    EXPECT_EQ(count_of(line.transcript.substr(hall_prompt_end), prompt_marker), 3) << line.transcript;
    expect_record_saved_and_left();
    EXPECT_NE(time_left(), original_time_left);

    wire_parts parts = split_wire(line.transcript);
    std::vector<std::string> expected = {wire_bytes({IAC, WILL, ECHO_}), wire_bytes({IAC, WILL, SGA}), wire_bytes({IAC, DONT, TTYPE}),
                                         wire_bytes({IAC, DONT, NAWS})};
    EXPECT_EQ(parts.commands, expected);
    if (std::string(c.charset) == "utf8") {
        EXPECT_TRUE(valid_utf8(parts.data)) << "bytes that are not UTF-8 sent";
    }
}

INSTANTIATE_TEST_SUITE_P(
    charsets, telnet_peer,
    ::testing::Values(peer_case{"cp437", "cp437", wire_bytes({IAC, IAC}), wire_bytes({IAC, IAC}), "\xDE"},
                      peer_case{"utf8", "utf8", "\xC3\xA9", "\xC3\xA9", "\xE2\x96\x90"}),
    [](const auto& instance) { return std::string(instance.param.name); });

struct choice_case {
    const char* name;
    line_kind kind;
    const char* setting;   // QUILLANE_TELNET, "" for none
    bool telnet;
};

void PrintTo(const choice_case& c, std::ostream* os) { *os << c.name; }

class telnet_choice : public door_host, public ::testing::WithParamInterface<choice_case> {};

// Telnet is spoken on a TCP socket unless QUILLANE_TELNET says otherwise,
// and on any connection when it says "on": the offers open the connection,
// or the program's first bytes do.
TEST_P(telnet_choice, offers_only_where_telnet_is_spoken) {
    const choice_case& c = GetParam();
    if (*c.setting) line.env.emplace_back("QUILLANE_TELNET", c.setting);
    // A socket is asked its character set with or without telnet: set, so
    // the first bytes are the telnet offers or the clear screen.
    line.env.emplace_back("QUILLANE_CHARSET", "cp437");
    ASSERT_TRUE(line.start(dir.path, c.kind));
    ASSERT_TRUE(line.wait_for(any_key_marker)) << line.transcript;
    if (c.telnet) EXPECT_EQ(line.transcript.substr(0, telnet_offers.size()), telnet_offers);
    else EXPECT_EQ(line.transcript.substr(0, 4), "\x1b[2J");
    EXPECT_EQ(line.transcript.find('\xff') != std::string::npos, c.telnet);
    line.hang_up();
    ASSERT_TRUE(line.wait_exit(hangup_deadline));
    EXPECT_TRUE(line.exited_with_zero()) << "status " << line.status;
    EXPECT_EQ(read_bytes(data + "PLAYERS.DAT"), players_before);
}

INSTANTIATE_TEST_SUITE_P(
    settings, telnet_choice,
    ::testing::Values(choice_case{"socket", line_kind::socket, "", true},
                      choice_case{"socket_off", line_kind::socket, "off", false},
                      choice_case{"socket_off_upper_case", line_kind::socket, "OFF", false},
                      choice_case{"pipes", line_kind::pipes, "", false},
                      choice_case{"pipes_on", line_kind::pipes, "on", true},
                      choice_case{"socket_other_word", line_kind::socket, "maybe", true}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
