// Telnet decoding and option negotiation for the caller's connection.
#include "platform/telnet.h"

namespace {

// What we agree to do when asked, and to let the client do.
bool we_may(unsigned char option) {
    return option == telnet_echo || option == telnet_sga || option == telnet_binary;
}
// The client echoing back what we echo would loop, so ECHO stays ours only.
bool they_may(unsigned char option) { return option == telnet_sga || option == telnet_binary; }

void answer(std::string& replies, unsigned char verb, unsigned char option) {
    replies += static_cast<char>(telnet_iac);
    replies += static_cast<char>(verb);
    replies += static_cast<char>(option);
}

// One option request. The client's DO / DONT concern what we do, its WILL /
// WONT what it does. An agreement to our own offer (state asked) is not
// answered again; a request for what already holds is not answered at all.
void negotiate(telnet_state& s, unsigned char verb, unsigned char option, std::string& replies) {
    bool about_us = verb == telnet_do || verb == telnet_dont;
    bool enable = verb == telnet_do || verb == telnet_will;
    telnet_option& side = about_us ? s.ours[option] : s.theirs[option];
    bool allowed = about_us ? we_may(option) : they_may(option);
    unsigned char yes = about_us ? telnet_will : telnet_do;
    unsigned char no = about_us ? telnet_wont : telnet_dont;
    if (enable) {
        if (side == telnet_option::on) return;
        if (side == telnet_option::asked) {
            side = telnet_option::on;
            return;
        }
        if (allowed) {
            side = telnet_option::on;
            answer(replies, yes, option);
        } else {
            answer(replies, no, option);
        }
    } else {
        if (side == telnet_option::off) return;
        // An offer refused (asked) is settled without a word; an option in
        // force is switched off and the switch confirmed.
        bool was_on = side == telnet_option::on;
        side = telnet_option::off;
        if (was_on) answer(replies, no, option);
    }
}

// The byte after an IAC.
void take_command(telnet_state& s, unsigned char c, std::string& data) {
    using phase = telnet_state::phase;
    if (c == telnet_iac) {
        data += static_cast<char>(c);
        s.at = phase::data;
    } else if (c >= telnet_will) {
        s.verb = c;
        s.at = phase::option;
    } else if (c == telnet_sb) {
        s.at = phase::sub_option;
    } else {
        // NOP, data mark, break, interrupt, AYT, erase, go-ahead, a stray SE
        // or an undefined code: nothing for the program.
        s.at = phase::data;
    }
}

}  // namespace

std::string telnet_open(telnet_state& s) {
    std::string offers;
    for (unsigned char option : {telnet_echo, telnet_sga}) {
        if (s.ours[option] != telnet_option::off) continue;
        s.ours[option] = telnet_option::asked;
        answer(offers, telnet_will, option);
    }
    return offers;
}

void telnet_receive(telnet_state& s, const char* bytes, std::size_t n, std::string& data,
                    std::string& replies) {
    using phase = telnet_state::phase;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (s.at) {
        case phase::data:
            if (c == telnet_iac) s.at = phase::command;
            else data += static_cast<char>(c);
            break;
        case phase::command:
            take_command(s, c, data);
            break;
        case phase::option:
            negotiate(s, s.verb, c, replies);
            s.at = phase::data;
            break;
        case phase::sub_option:
            s.at = phase::sub;
            break;
        case phase::sub:
            // The parameters of a subnegotiation are never ours to use.
            if (c == telnet_iac) s.at = phase::sub_command;
            break;
        case phase::sub_command:
            // IAC SE ends it; IAC IAC is a parameter byte; anything else
            // after IAC is a client's malformed end, taken as the end too,
            // with the command byte read as one.
            if (c == telnet_se) {
                s.at = phase::data;
            } else if (c == telnet_iac) {
                s.at = phase::sub;
            } else {
                take_command(s, c, data);
            }
            break;
        }
    }
}

std::string telnet_escape(const std::string& data) {
    std::string wire;
    wire.reserve(data.size());
    for (char c : data) {
        wire += c;
        if (static_cast<unsigned char>(c) == telnet_iac) wire += c;
    }
    return wire;
}
