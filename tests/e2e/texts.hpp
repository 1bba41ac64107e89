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
inline const std::string kNamePrompt = "Enter a name for your character or just press enter to cancel:";
inline const std::string kMenu = "\n  Main Menu\n  ---------\n\n  1. Enter game\n  0. Quit\n\nSelect an option:";

// One delivery as the peer receives it: the prompt appended, the whole folded at
// 80 columns with CRLF line ends.
inline std::string Delivered(const std::string& delivery) { return text::Fold(delivery + std::string(kPrompt), 80); }

}  // namespace e2e
