// The telnet decoder: data and replies, fed whole and split, and the
// escaping of what the program sends.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/charset.h"
#include "platform/telnet.h"
#include "tests/support/telnet_bytes.h"

namespace {

struct decode_case {
    const char* name;
    std::string wire;      // what the client sends after our offers
    std::string data;      // what the program gets
    std::string replies;   // what goes back to the client
};

void PrintTo(const decode_case& c, std::ostream* os) { *os << c.name; }

class telnet_decode : public ::testing::TestWithParam<decode_case> {};

// Fed whole, and split at every position into two reads: a command cut
// between two reads is finished by the second, with the same result.
TEST_P(telnet_decode, data_and_replies_whole_and_split) {
    const decode_case& c = GetParam();
    for (std::size_t cut = 0; cut <= c.wire.size(); ++cut) {
        telnet_state s;
        telnet_open(s);
        std::string data, replies;
        telnet_receive(s, c.wire.data(), cut, data, replies);
        telnet_receive(s, c.wire.data() + cut, c.wire.size() - cut, data, replies);
        EXPECT_EQ(data, c.data) << "cut at " << cut;
        EXPECT_EQ(replies, c.replies) << "cut at " << cut;
        EXPECT_EQ(s.at, telnet_state::phase::data) << "cut at " << cut;
    }
    telnet_state s;
    telnet_open(s);
    std::string data, replies;
    for (char byte : c.wire) telnet_receive(s, &byte, 1, data, replies);
    EXPECT_EQ(data, c.data) << "byte by byte";
    EXPECT_EQ(replies, c.replies) << "byte by byte";
}

INSTANTIATE_TEST_SUITE_P(
    cases, telnet_decode,
    ::testing::Values(
        decode_case{"plain_bytes_pass", wire_bytes({'a', 13, 0, 13, 10, 0x82, 0xDB, 0}),
                    wire_bytes({'a', 13, 0, 13, 10, 0x82, 0xDB, 0}), ""},
        decode_case{"iac_iac_is_255", wire_bytes({'x', IAC, IAC, 'y', IAC, IAC, IAC, IAC}),
                    wire_bytes({'x', 255, 'y', 255, 255}), ""},
        // The client agreeing to our offers is the end of it: no answer.
        decode_case{"agreement_to_offers_is_silent", wire_bytes({IAC, DO, ECHO_, IAC, DO, SGA, 'k'}), "k", ""},
        decode_case{"repeated_do_is_silent", wire_bytes({IAC, DO, ECHO_, IAC, DO, ECHO_}), "", ""},
        // Refusing an offer is settled; asking later switches it on.
        decode_case{"refused_offer_then_asked", wire_bytes({IAC, DONT, ECHO_, IAC, DO, ECHO_}), "",
                    wire_bytes({IAC, WILL, ECHO_})},
        decode_case{"echo_switched_off", wire_bytes({IAC, DO, ECHO_, IAC, DONT, ECHO_, IAC, DONT, ECHO_}), "",
                    wire_bytes({IAC, WONT, ECHO_})},
        decode_case{"binary_both_ways", wire_bytes({IAC, DO, BINARY, IAC, WILL, BINARY, IAC, WILL, BINARY}), "",
                    wire_bytes({IAC, WILL, BINARY, IAC, DO, BINARY})},
        decode_case{"client_sga_on_then_off", wire_bytes({IAC, WILL, SGA, IAC, WONT, SGA, IAC, WONT, SGA}), "",
                    wire_bytes({IAC, DO, SGA, IAC, DONT, SGA})},
        // The client echoing too would loop with our echo.
        decode_case{"client_echo_refused", wire_bytes({IAC, WILL, ECHO_}), "", wire_bytes({IAC, DONT, ECHO_})},
        decode_case{"what_a_stock_client_offers",
                    wire_bytes({IAC, WILL, TTYPE, IAC, WILL, NAWS, IAC, DO, TTYPE, IAC, WILL, LINEMODE}), "",
                    wire_bytes({IAC, DONT, TTYPE, IAC, DONT, NAWS, IAC, WONT, TTYPE, IAC, DONT, LINEMODE})},
        decode_case{"wont_for_what_is_off_is_silent", wire_bytes({IAC, WONT, TTYPE, IAC, DONT, NAWS}), "", ""},
        decode_case{"subnegotiation_consumed",
                    wire_bytes({'a', IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE, 'b', IAC, SB, TTYPE, 0, 'V', 'T', IAC,
                       IAC, 'x', IAC, SE, 'c'}),
                    "abc", ""},
        // A subnegotiation broken off by another command ends there.
        decode_case{"subnegotiation_broken_by_a_command",
                    wire_bytes({IAC, SB, NAWS, 0, 80, IAC, WILL, TTYPE, 'z'}), "z", wire_bytes({IAC, DONT, TTYPE})},
        // An option or parameter byte 255 is never a command: the byte
        // after SB is the option whatever it is, and WILL / WONT / DO /
        // DONT take the next byte as their option.
        decode_case{"subnegotiation_of_option_255",
                    wire_bytes({'a', IAC, SB, IAC, 'x', 'y', IAC, SE, 'b'}), "ab", ""},
        decode_case{"empty_subnegotiation_of_option_255", wire_bytes({IAC, SB, IAC, IAC, SE, 'b'}), "b", ""},
        decode_case{"option_255_with_doubled_iac_in_its_body",
                    wire_bytes({IAC, SB, IAC, IAC, IAC, 1, IAC, IAC, IAC, SE, 'c'}), "c", ""},
        decode_case{"subnegotiation_of_option_se_and_sb",
                    wire_bytes({IAC, SB, SE, 'x', IAC, SE, IAC, SB, SB, 'y', IAC, SE, 'd'}), "d", ""},
        decode_case{"doubled_iac_then_se_byte_is_a_parameter",
                    wire_bytes({IAC, SB, NAWS, IAC, IAC, SE, 0, IAC, SE, 'e'}), "e", ""},
        decode_case{"subnegotiation_of_option_255_broken_by_a_command",
                    wire_bytes({IAC, SB, IAC, 'x', IAC, WILL, TTYPE, 'z'}), "z", wire_bytes({IAC, DONT, TTYPE})},
        decode_case{"option_requests_for_255",
                    wire_bytes({IAC, WILL, IAC, IAC, DO, IAC, IAC, WONT, IAC, IAC, DONT, IAC, 'f'}), "f",
                    wire_bytes({IAC, DONT, IAC, IAC, WONT, IAC})},
        decode_case{"data_255_after_option_255", wire_bytes({IAC, WILL, IAC, IAC, IAC, IAC, DO, IAC, IAC, IAC}),
                    wire_bytes({255, 255}), wire_bytes({IAC, DONT, IAC, IAC, WONT, IAC})},
        decode_case{"data_255_after_subnegotiation", wire_bytes({IAC, SB, IAC, IAC, SE, IAC, IAC, 'g'}),
                    wire_bytes({255, 'g'}), ""},
        decode_case{"other_commands_dropped",
                    wire_bytes({'a', IAC, NOP, 'b', IAC, AYT, IAC, GA, IAC, IP, IAC, SE, IAC, 7, 'c'}), "abc", ""}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(telnet_open, offers_echo_and_go_ahead_suppression_once) {
    telnet_state s;
    EXPECT_EQ(telnet_open(s), wire_bytes({IAC, WILL, ECHO_, IAC, WILL, SGA}));
    EXPECT_EQ(telnet_open(s), "");
}

// Every byte the program sends reaches the caller's data as it was: 255 is
// doubled on the wire and read back once.
TEST(telnet_escape, round_trip_of_every_byte) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    all += wire_bytes({255, 255, 'x', 255});
    std::string wire = telnet_escape(all);
    EXPECT_EQ(wire.size(), all.size() + 4);
    EXPECT_EQ(telnet_escape("\xff"), wire_bytes({IAC, IAC}));
    telnet_state s;
    std::string data, replies;
    telnet_receive(s, wire.data(), wire.size(), data, replies);
    EXPECT_EQ(data, all);
    EXPECT_EQ(replies, "");
}

}  // namespace
