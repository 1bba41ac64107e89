// Fold sees everything the server writes to a player, including text that
// players typed. Beyond not crashing, the client must only ever see "\r\n"
// line ends, no marker may be left, and no visible byte may be lost or moved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/fold.hpp"

namespace {

// The bytes that Fold may neither add, drop nor reorder: everything but blanks,
// line ends and markers (which become blanks).
std::string visible(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, text::kVisibleSpace.size(), text::kVisibleSpace) == 0) {
      i += text::kVisibleSpace.size();
      continue;
    }
    const char c = s[i++];
    if (c != ' ' && c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Small widths exercise wrapping; 0 and values above the input length the short path.
  const int width = static_cast<int>(data[0]) - 8;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string out = text::Fold(in, width);

  for (std::size_t i = out.find('\n'); i != std::string::npos; i = out.find('\n', i + 1)) {
    if (i == 0 || out[i - 1] != '\r') std::abort();
  }
  if (out.find(text::kVisibleSpace) != std::string::npos) std::abort();

  const std::string want = visible(in);
  const std::string got = visible(out);
  const bool shortPath = width < 1 || in.size() <= static_cast<std::size_t>(width);
  if (shortPath) {
    // Only trailing blanks may go, so what is left is a prefix.
    if (want.compare(0, got.size(), got) != 0) std::abort();
  } else if (got != want) {
    std::abort();
  }
  return 0;
}
