// Telnet on the wire as the tests write it: bytes given as numbers, the
// command and option codes by name, and the offers the program opens with.
#pragma once

#include <initializer_list>
#include <string>

inline std::string wire_bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int c : bytes) s += static_cast<char>(c);
    return s;
}

inline constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
inline constexpr int NOP = 241, AYT = 246, GA = 249, IP = 244;
inline constexpr int BINARY = 0, ECHO_ = 1, SGA = 3, TTYPE = 24, NAWS = 31, LINEMODE = 34;

// The program will echo and suppress go-ahead: its first bytes on a
// connection that speaks telnet.
inline const std::string telnet_offers = wire_bytes({IAC, WILL, ECHO_, IAC, WILL, SGA});
