// The telnet decoder fed arbitrary wire bytes from a client.
//
// The same bytes give the same data and answers whether they arrive in one
// read or a byte at a time; every answer is a whole three-byte option
// command; escaped data decodes to itself with nothing to answer; and a
// request for what already holds gets no answer.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto* wire = reinterpret_cast<const char*>(bytes);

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
