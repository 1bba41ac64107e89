/*
 * Turns game text into the bytes one client should receive. Shape runs its steps in a fixed order:
 * prompt, colour removal, folding, IAC escaping, then the prompt mark.
 */
#include "comms/internal/output.hpp"

#include "comms/internal/telnet.hpp"
#include "text/ansi.hpp"
#include "text/fold.hpp"

namespace comms::internal {

std::string StripColour(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size();) {
    if (data[i] != '\033') {
      const std::size_t esc = data.find('\033', i);
      const std::size_t end = esc == std::string_view::npos ? data.size() : esc;
      out.append(data.substr(i, end - i));
      i = end;
      continue;
    }
    // A control sequence ends at its first byte from 0x40 to 0x7E after the
    // "["; a lone ESC goes on its own.
    ++i;
    if (i < data.size() && data[i] == '[') {
      // The "[" is itself within 0x40 to 0x7E, so it must be passed before the search for the
      // final byte. "ESC[1;31mHi" then ends at "m" and leaves "Hi"; a sequence cut off by the end
      // of data is dropped whole.
      ++i;
      while (i < data.size() && !(data[i] >= 0x40 && data[i] <= 0x7E)) ++i;
      if (i < data.size()) ++i;
    }
  }
  return out;
}

std::string Shape(std::string_view data, bool prompted, const OutputOptions& options) {
  std::string text;
  if (prompted) {
    text.reserve(data.size() + text::ansi::kPrompt.size());
    text.append(data).append(text::ansi::kPrompt);
    data = text;
  }
  if (options.stripColour) {
    text = StripColour(data);
    // The assignment replaced the buffer data may have pointed into, so the view must be set
    // again.
    data = text;
  }
  std::string out = text::Fold(data, options.width);
  if (options.escapeIAC && out.find(static_cast<char>(telnet::kIAC)) != std::string::npos) {
    std::string escaped;
    escaped.reserve(out.size() + 8);
    telnet::AppendEscaped(escaped, out);
    out.swap(escaped);
  }
  // Added after escaping so that its own bytes go out unaltered.
  if (prompted) out.append(options.promptMark);
  return out;
}

}  // namespace comms::internal
