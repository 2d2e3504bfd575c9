// Telnet on the caller's connection, as pure code: wire bytes in, the
// caller's data bytes and the answers to send back out. No system calls, so
// the decoder can be tested and fuzzed on its own.
//
// We offer to echo and to suppress go-ahead, so a client sends single keys
// without echoing them itself. Every command and subnegotiation the client
// sends is consumed; option requests get the answers the option negotiation
// rules ask for (a request for what is already so stays unanswered, so two
// sides never loop); IAC IAC is the data byte 255.
#pragma once

#include <cstddef>
#include <string>

constexpr unsigned char telnet_iac = 255;
constexpr unsigned char telnet_dont = 254;
constexpr unsigned char telnet_do = 253;
constexpr unsigned char telnet_wont = 252;
constexpr unsigned char telnet_will = 251;
constexpr unsigned char telnet_sb = 250;
constexpr unsigned char telnet_se = 240;

constexpr unsigned char telnet_binary = 0;
constexpr unsigned char telnet_echo = 1;
constexpr unsigned char telnet_sga = 3;

// Where one side of an option stands.
enum class telnet_option : unsigned char { off, on, asked };

struct telnet_state {
    // sub_option: the option byte right after SB, taken whatever it is (255
    // included); sub: its parameters up to IAC SE.
    enum class phase : unsigned char { data, command, option, sub_option, sub, sub_command };
    phase at = phase::data;
    unsigned char verb = 0;        // WILL, WONT, DO or DONT waiting for its option
    telnet_option ours[256] = {};  // what we do (the client's DO / DONT)
    telnet_option theirs[256] = {};// what the client does (its WILL / WONT)
};

// The offers made when the connection opens (IAC WILL ECHO, IAC WILL SGA);
// they are marked as asked, so the client's DO is the agreement.
std::string telnet_open(telnet_state& s);

// Takes `n` wire bytes; appends the caller's data bytes to `data` and the
// answers for the client to `replies`. A command split between two reads is
// finished by the second.
void telnet_receive(telnet_state& s, const char* bytes, std::size_t n, std::string& data,
                    std::string& replies);

// Data for the wire: every byte 255 doubled.
std::string telnet_escape(const std::string& data);
