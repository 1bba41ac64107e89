#pragma once

#include <string>
#include <string_view>

#include "harness.hpp"
#include "text/fold.hpp"

// The server's fixed texts that several end-to-end tests expect, and what a peer
// receives for one delivery.
namespace e2e {

inline const std::string kAccountPrompt =
    "Enter your account ID or just press enter to create a new account, enter QUIT to leave the server:";
inline const std::string kPasswordPrompt = "Enter the password for your account ID or just press enter to cancel:";
inline const std::string kNewAccountPrompt = "Enter text to use for your new account ID or just press enter to cancel:";
inline const std::string kNewPasswordPrompt =
    "Enter a password to use for your account ID or just press enter to cancel:";
inline const std::string kConfirmPrompt = "Enter your password again to confirm or just press enter to cancel:";
// What the account prompt explains before a new account ID is asked for.
inline const std::string kExplain =
    "Your account ID can be anything you can remember: an email address, a book title, a film title, a quote. "
    "You can use upper and lower case characters, numbers and symbols. The only restriction is it has to be at "
    "least 10 characters long.\n\nThis is NOT your character's name it is for your account ID for logging in "
    "only.\n";
inline const std::string kNamePrompt = "Enter a name for your character or just press enter to cancel:";
inline const std::string kMenu = "\n  Main Menu\n  ---------\n\n  1. Enter game\n  0. Quit\n\nSelect an option:";

// One delivery as the peer receives it: the prompt appended, the whole folded at
// 80 columns with CRLF line ends.
inline std::string Delivered(const std::string& delivery) { return text::Fold(delivery + std::string(kPrompt), 80); }

// A zone of two rooms: the hall, where everyone enters, and the yard north of it.
inline constexpr std::string_view kHallAndYard = R"(Zone: Testing Grounds
Ref: TEST
%%
Ref: HALL
Name: the great hall
Start:
Exits: N>YARD

A long hall with a high roof.
%%
Ref: YARD
Name: the yard
Exits: S>HALL

A muddy yard.
%%
)";

// The server's offers around a password: it echoes nothing, then echoes again.
inline const std::string kWillEcho = "\xff\xfb\x01";
inline const std::string kWontEcho = "\xff\xfc\x01";

// The texts of a connection's ends.
inline constexpr std::string_view kIdle = "\033[31m\nIdle connection terminated by server.\n";
inline constexpr std::string_view kBusy = "\033[31m\nServer too busy. Please come back in a short while.\n";
inline constexpr std::string_view kBye = "\033[33m\nBye bye...\n\n";
inline constexpr std::string_view kReset = "\033[0m";

// What the peer receives for one write of text, without a prompt.
inline std::string Wire(std::string_view text) { return text::Fold(text, 80); }
// The first delivery: the (empty) greeting and the account prompt.
inline std::string Greeting() { return Wire("\033[0m\n" + kAccountPrompt + "\n" + std::string(kPrompt)); }
// The last two writes of a close.
inline std::string Goodbye() { return Wire(kBye) + Wire(kReset); }

// Takes a telnet player from the greeting into the world with a new account for
// name; returns what the player sees on entering.
inline std::string EnterWorld(Client& c, const std::string& name) {
  c.ReadUntil(kPrompt);
  for (const std::string& line : {std::string(), "account of " + name, std::string("the password"),
                                  std::string("the password"), name, std::string("female")}) {
    c.Line(line);
    c.ReadUntil(kPrompt);
  }
  c.Line("1");
  return c.ReadUntil(kPrompt);
}

}  // namespace e2e
