#pragma once

#include <string>
#include <string_view>

// How one connection's output is shaped for its client. Pure; safe on any thread.
namespace telnet {

// Whatever the client told us about itself that changes the bytes it gets. The
// defaults are a client that told nothing.
struct OutputOptions {
  int width = 80;               // the fold width; 0 does not fold (a screen reader reads lines as they come)
  bool stripColour = false;     // the terminal shows no ANSI colours
  bool escapeIAC = false;       // a 255 byte must go out as IAC IAC: the client speaks telnet
  std::string_view promptMark;  // sent after a prompt: IAC EOR, IAC GA or nothing; static storage
};

// data as the client is to get it: colour codes removed when asked, folded with
// CRLF line ends, the prompt and its mark after it when prompted, and 255 bytes
// doubled. Without options this is text::Fold(data, 80), or the same of data
// and the prompt.
std::string Shape(std::string_view data, bool prompted, const OutputOptions& options);

// data without its ANSI escape sequences (ESC, "[", parameters, final letter).
std::string StripColour(std::string_view data);

}  // namespace telnet
