#include "telnet/output.hpp"

#include "telnet/codes.hpp"
#include "text/ansi.hpp"
#include "text/fold.hpp"

namespace telnet {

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
      ++i;
      while (i < data.size() && !(data[i] >= 0x40 && data[i] <= 0x7E)) ++i;
      if (i < data.size()) ++i;
    }
  }
  return out;
}

namespace {

// The thread's last shaping. A delivery to the players of a place hands each of
// them the same text, under the place's lock; most of them have the same
// options, so all but the first get a copy instead of another fold.
struct ShapeMemo {
  bool valid = false;
  bool prompted = false;
  OutputOptions options;
  std::string data;
  std::string out;
};
thread_local ShapeMemo lastShaped;

// Texts past this are rare and would keep the memory of every thread large.
constexpr std::size_t kLargestRemembered = 16 * 1024;

bool sameOptions(const OutputOptions& a, const OutputOptions& b) {
  return a.width == b.width && a.stripColour == b.stripColour && a.escapeIAC == b.escapeIAC &&
         a.promptMark == b.promptMark;
}

std::string shapeAnew(std::string_view data, bool prompted, const OutputOptions& options);

}  // namespace

std::string Shape(std::string_view data, bool prompted, const OutputOptions& options) {
  ShapeMemo& memo = lastShaped;
  if (memo.valid && memo.prompted == prompted && sameOptions(memo.options, options) && memo.data == data) {
    return memo.out;
  }
  std::string out = shapeAnew(data, prompted, options);
  if (data.size() <= kLargestRemembered) {
    memo.valid = true;
    memo.prompted = prompted;
    memo.options = options;
    memo.data.assign(data);
    memo.out = out;
  } else {
    memo.valid = false;
  }
  return out;
}

namespace {

std::string shapeAnew(std::string_view data, bool prompted, const OutputOptions& options) {
  std::string text;
  if (prompted) {
    text.reserve(data.size() + text::ansi::kPrompt.size());
    text.append(data).append(text::ansi::kPrompt);
    data = text;
  }
  if (options.stripColour) {
    text = StripColour(data);
    data = text;
  }
  std::string out = text::Fold(data, options.width);
  if (options.escapeIAC && out.find(static_cast<char>(kIAC)) != std::string::npos) {
    std::string escaped;
    escaped.reserve(out.size() + 8);
    AppendEscaped(escaped, out);
    out.swap(escaped);
  }
  if (prompted) out.append(options.promptMark);
  return out;
}

}  // namespace

}  // namespace telnet
