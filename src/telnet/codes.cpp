/*
 * Builds telnet subnegotiation frames, escaping the payload with a helper that other output can
 * use alone.
 */
#include "telnet/codes.hpp"

namespace telnet {

std::string Subnegotiation(unsigned char option, std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 6);
  out.push_back(static_cast<char>(kIAC));
  out.push_back(static_cast<char>(kSB));
  out.push_back(static_cast<char>(option));
  AppendEscaped(out, payload);
  out.push_back(static_cast<char>(kIAC));
  out.push_back(static_cast<char>(kSE));
  return out;
}

void AppendEscaped(std::string& out, std::string_view data) {
  for (std::size_t from = 0;;) {
    const std::size_t at = data.find(static_cast<char>(kIAC), from);
    if (at == std::string_view::npos) {
      out.append(data.substr(from));
      return;
    }
    // The copied run includes the IAC itself, so the push below completes the pair: a 255 b
    // becomes a 255 255 b.
    out.append(data.substr(from, at + 1 - from));
    out.push_back(static_cast<char>(kIAC));
    from = at + 1;
  }
}

}  // namespace telnet
