// The telnet decoder fed arbitrary wire bytes from a client.
//
// The same bytes give the same data and answers whether they arrive in one
// read or a byte at a time; every answer is a whole three-byte option
// command; escaped data decodes to itself with nothing to answer; and a
// request for what already holds gets no answer.
//
// The input is also read a second way, as the recipe for a client's stream:
// well-formed commands (option requests and subnegotiations with any option
// byte, 255 included, and bodies holding doubled IACs; the two-byte commands)
// between runs of escaped data. That stream must decode to exactly the data,
// in one read and byte by byte, and end outside any command.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/telnet.h"
#include "tests/support/fuzz_support.h"

namespace {

void check_commands(const std::string& replies) {
    FUZZ_CHECK(replies.size() % 3 == 0, replies);
    for (std::size_t i = 0; i + 2 < replies.size(); i += 3) {
        const auto iac = static_cast<unsigned char>(replies[i]), verb = static_cast<unsigned char>(replies[i + 1]);
        FUZZ_CHECK(iac == telnet_iac && verb >= telnet_will && verb <= telnet_dont, replies);
    }
}

void put(std::string& wire, unsigned char c) { wire += static_cast<char>(c); }

// Data as a client sends it: 255 doubled.
void put_data(std::string& wire, unsigned char c) {
    put(wire, c);
    if (c == telnet_iac) put(wire, c);
}

// The client's stream and the data it carries.
void build_stream(fuzz_recipe& r, std::string& wire, std::string& data) {
    while (r.more()) {
        switch (r.next() % 6) {
        case 0:
        case 1: {
            const int length = r.next() % 8 + 1;
            for (int i = 0; i < length; ++i) {
                const unsigned char c = r.next();
                put_data(wire, c);
                data += static_cast<char>(c);
            }
            break;
        }
        case 2:   // WILL, WONT, DO or DONT and any option
            put(wire, telnet_iac);
            put(wire, static_cast<unsigned char>(telnet_will + r.next() % 4));
            put(wire, r.next());
            break;
        case 3: {   // IAC SB <option> <body, IAC doubled> IAC SE
            put(wire, telnet_iac);
            put(wire, telnet_sb);
            put(wire, r.next());
            const int length = r.next() % 16;
            for (int i = 0; i < length; ++i) put_data(wire, r.next());
            put(wire, telnet_iac);
            put(wire, telnet_se);
            break;
        }
        case 4:   // NOP, data mark, break, IP, AO, AYT, EC, EL, GA
            put(wire, telnet_iac);
            put(wire, static_cast<unsigned char>(241 + r.next() % 9));
            break;
        case 5:   // data bytes 255 in a row
            for (int i = r.next() % 4; i >= 0; --i) {
                put_data(wire, telnet_iac);
                data += static_cast<char>(telnet_iac);
            }
            break;
        }
    }
}

void check_stream(const std::uint8_t* bytes, std::size_t size) {
    fuzz_recipe r{bytes, size};
    std::string wire, expected;
    build_stream(r, wire, expected);

    telnet_state whole;
    telnet_open(whole);
    std::string data, replies;
    telnet_receive(whole, wire.data(), wire.size(), data, replies);
    FUZZ_CHECK(data == expected, wire);
    FUZZ_CHECK(whole.at == telnet_state::phase::data, wire);
    check_commands(replies);

    telnet_state split;
    telnet_open(split);
    std::string split_data, split_replies;
    for (char c : wire) telnet_receive(split, &c, 1, split_data, split_replies);
    FUZZ_CHECK(split_data == expected, wire);
    FUZZ_CHECK(split_replies == replies, wire);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto* wire = reinterpret_cast<const char*>(bytes);
    check_stream(bytes, size);

    telnet_state whole;
    const std::string offers = telnet_open(whole);
    check_commands(offers);
    std::string data, replies;
    telnet_receive(whole, wire, size, data, replies);
    check_commands(replies);

    telnet_state split;
    FUZZ_CHECK(telnet_open(split) == offers, offers);
    std::string split_data, split_replies;
    for (std::size_t i = 0; i < size; ++i) telnet_receive(split, wire + i, 1, split_data, split_replies);
    FUZZ_CHECK(split_data == data, split_data);
    FUZZ_CHECK(split_replies == replies, split_replies);

    const std::string plain(wire, size);
    telnet_state fresh;
    std::string decoded, none;
    const std::string escaped = telnet_escape(plain);
    telnet_receive(fresh, escaped.data(), escaped.size(), decoded, none);
    FUZZ_CHECK(decoded == plain, escaped);
    FUZZ_CHECK(none.empty(), none);

    // A request for what already holds is never answered, so two sides that
    // agree never loop. Checked where the client's bytes left the options,
    // when they did not end inside a command.
    if (whole.at != telnet_state::phase::data) return 0;
    auto command = [](unsigned char verb, unsigned char option) {
        return std::string{static_cast<char>(telnet_iac), static_cast<char>(verb), static_cast<char>(option)};
    };
    for (int option = 0; option < 256; ++option) {
        const auto o = static_cast<unsigned char>(option);
        std::string restated;
        if (whole.ours[o] != telnet_option::asked)
            restated += command(whole.ours[o] == telnet_option::on ? telnet_do : telnet_dont, o);
        if (whole.theirs[o] != telnet_option::asked)
            restated += command(whole.theirs[o] == telnet_option::on ? telnet_will : telnet_wont, o);
        std::string more_data, answers;
        telnet_receive(whole, restated.data(), restated.size(), more_data, answers);
        FUZZ_CHECK(answers.empty() && more_data.empty(), restated);
    }
    return 0;
}
