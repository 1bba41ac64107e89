#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes of the telnet protocol: its commands (RFC 854), the options this
// server speaks, and the framing of a subnegotiation.
namespace telnet {

inline constexpr unsigned char kIAC = 255;
inline constexpr unsigned char kDONT = 254;
inline constexpr unsigned char kDO = 253;
inline constexpr unsigned char kWONT = 252;
inline constexpr unsigned char kWILL = 251;
inline constexpr unsigned char kSB = 250;
inline constexpr unsigned char kGA = 249;
inline constexpr unsigned char kEL = 248;
inline constexpr unsigned char kEC = 247;
inline constexpr unsigned char kAYT = 246;
inline constexpr unsigned char kAO = 245;
inline constexpr unsigned char kIP = 244;
inline constexpr unsigned char kBRK = 243;
inline constexpr unsigned char kDM = 242;
inline constexpr unsigned char kNOP = 241;
inline constexpr unsigned char kSE = 240;
inline constexpr unsigned char kEOR = 239;

inline constexpr unsigned char kEcho = 1;
inline constexpr unsigned char kSuppressGoAhead = 3;
inline constexpr unsigned char kTerminalType = 24;
inline constexpr unsigned char kEndOfRecord = 25;
inline constexpr unsigned char kWindowSize = 31;
inline constexpr unsigned char kLinemode = 34;
inline constexpr unsigned char kCharset = 42;
inline constexpr unsigned char kMSSP = 70;
inline constexpr unsigned char kMCCP2 = 86;
inline constexpr unsigned char kGMCP = 201;

// The longest subnegotiation kept. A longer one is thrown away and the bytes
// after the cap are data again, so a client cannot make its later input vanish.
inline constexpr std::size_t kMaxSubnegotiation = 8 * 1024;

// IAC SB option payload IAC SE, with every IAC in the payload doubled.
std::string Subnegotiation(unsigned char option, std::string_view payload);
// Appends data to out with every IAC doubled.
void AppendEscaped(std::string& out, std::string_view data);

}  // namespace telnet
