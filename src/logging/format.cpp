/*
 * Turns a format string and its arguments into text in one pass from left to right. FormatArgs
 * parses flags, width and index into a Spec, render chooses the argument's text by the verb, and
 * pad fits that text to the width. For %d, %t and %p an argument of another kind falls back to
 * textOf, its natural form. Quoting, durations and addresses have functions of their own, which
 * render shares with outside callers.
 */
#include "logging/format.hpp"

#include <array>
#include <charconv>
#include <cstdio>

#include "text/unicode.hpp"

namespace logging {

namespace {

struct Spec {
  bool left = false;
  bool plus = false;
  bool zero = false;
  std::size_t width = 0;
};

void pad(std::string& out, std::string_view body, const Spec& spec) {
  // Width counts runes, not bytes, so a two-byte letter at width 3 still gets two fill characters.
  const std::size_t length = text::RuneCount(body);
  // Width is a minimum: longer text is never cut.
  if (length >= spec.width) {
    out.append(body);
    return;
  }
  const std::size_t fill = spec.width - length;
  // Left alignment wins over zero fill, since zeros after a number would change its value: 42 with
  // %-05d is followed by three blanks.
  if (spec.left) {
    out.append(body);
    out.append(fill, ' ');
  } else if (spec.zero) {
    // Zero fill goes after the sign.
    std::size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
    // For -42 at width 6 the fill is 3, which gives -00042.
    out.append(body.substr(0, sign));
    out.append(fill, '0');
    out.append(body.substr(sign));
  } else {
    out.append(fill, ' ');
    out.append(body);
  }
}

std::string integerText(const Arg& a, int base, bool plus) {
  // The longest result is 22 octal digits of a 64-bit value, or a sign and 20 decimal ones, so
  // to_chars can't run out of room and its error code needs no test.
  std::array<char, 72> buf{};
  char* p = buf.data();
  char* end = buf.data() + buf.size();
  std::to_chars_result r{};
  if (a.kind == Arg::Kind::kUnsigned) {
    if (plus) *p++ = '+';
    r = std::to_chars(p, end, a.unsignedValue, base);
  } else {
    const std::int64_t v = a.kind == Arg::Kind::kBool ? (a.boolValue ? 1 : 0) : a.signedValue;
    // to_chars writes a minus itself but never a plus, so only zero and above get one here.
    if (plus && v >= 0) *p++ = '+';
    r = std::to_chars(p, end, v, base);
  }
  return std::string(buf.data(), r.ptr);
}

std::string textOf(const Arg& a) {
  switch (a.kind) {
    case Arg::Kind::kText:
      return std::string(a.text);
    case Arg::Kind::kBool:
      return a.boolValue ? "true" : "false";
    case Arg::Kind::kSigned:
    case Arg::Kind::kUnsigned:
      return integerText(a, 10, false);
    case Arg::Kind::kDuration:
      return DurationText(Duration(a.signedValue));
    case Arg::Kind::kObject:
      return AddressText(a.object.address);
  }
  return {};
}

std::string render(char verb, const Arg& a, const Spec& spec) {
  switch (verb) {
    case 'd':
      if (a.kind == Arg::Kind::kSigned || a.kind == Arg::Kind::kUnsigned) {
        return integerText(a, 10, spec.plus);
      }
      // %d prints a bool as true or false and a duration with its units, not as a count of
      // nanoseconds.
      return textOf(a);
    case 'o':
      return integerText(a, 8, false);
    case 'x':
      return integerText(a, 16, false);
    case 't':
      return a.kind == Arg::Kind::kBool ? (a.boolValue ? "true" : "false") : textOf(a);
    case 'q':
      return Quote(textOf(a));
    case 'p':
      return a.kind == Arg::Kind::kObject ? AddressText(a.object.address) : textOf(a);
    case 'T':
      return a.kind == Arg::Kind::kObject ? std::string(a.object.type) : "?";
    default:  // 's' and anything unknown
      return textOf(a);
  }
}

// Fractional digits of v / 10^prec, trailing zeros dropped, written before the
// unit the caller appends.
void appendFraction(std::string& out, std::uint64_t v, int prec) {
  std::uint64_t scale = 1;
  for (int i = 0; i < prec; ++i) scale *= 10;
  // The whole part goes out first, even when it is 0; a zero fraction then ends without a point.
  out += std::to_string(v / scale);
  std::uint64_t frac = v % scale;
  if (frac == 0) return;
  // Filled from the right, so that leading zeros survive: v = 1050 with prec 3 leaves frac 50,
  // digits 050, trimmed to 05, and the text is 1.05.
  std::string digits(static_cast<std::size_t>(prec), '0');
  for (int i = prec - 1; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  out += '.';
  out += digits;
}

}  // namespace

// Arguments left over at the end are ignored.
std::string FormatArgs(std::string_view format, std::initializer_list<Arg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // A lone percent sign at the very end is printed as it stands.
    if (++i >= format.size()) {
      out.push_back('%');
      break;
    }
    Spec spec;
    // Zeros met here are flags, so a width starts at its first other digit: %-010d sets left and
    // zero, then width 10.
    for (; i < format.size(); ++i) {
      const char f = format[i];
      if (f == '-')
        spec.left = true;
      else if (f == '+')
        spec.plus = true;
      else if (f == '0')
        spec.zero = true;
      else
        break;
    }
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      spec.width = spec.width * 10 + static_cast<std::size_t>(format[i] - '0');
      ++i;
    }
    // The index follows the width, as in %5[2]d. It moves next for good: after %[2]d a plain %d
    // takes argument 3.
    if (i < format.size() && format[i] == '[') {
      std::size_t index = 0;
      ++i;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        index = index * 10 + static_cast<std::size_t>(format[i] - '0');
        ++i;
      }
      if (i < format.size() && format[i] == ']') ++i;
      // An index of 0 or none at all leaves the position unchanged; the check also keeps index - 1
      // from wrapping around.
      if (index >= 1) next = index - 1;
    }
    // A format that ends inside a directive, such as one ending in %5, prints nothing for it.
    if (i >= format.size()) break;
    const char verb = format[i];
    // A percent sign takes no argument, and flags or a width before it have no effect.
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    // next stays where it is, so later verbs report MISSING too until a %[n] moves it back into
    // range.
    if (next >= args.size()) {
      out += "%!";
      out.push_back(verb);
      out += "(MISSING)";
      continue;
    }
    const Arg& a = *(args.begin() + next++);
    pad(out, render(verb, a, spec), spec);
  }
  return out;
}

std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  // Writes the highest digit first: v = 0x1f with two digits takes shift 4, then shift 0, and
  // gives 1f.
  auto hex = [&](char prefix, std::uint32_t v, int digits) {
    out.push_back('\\');
    out.push_back(prefix);
    for (int k = digits - 1; k >= 0; --k) out.push_back(kHex[(v >> (4 * k)) & 0xF]);
  };
  for (std::size_t i = 0; i < s.size();) {
    const text::Rune r = text::DecodeRune(s, i);
    if (!r.valid) {
      hex('x', static_cast<unsigned char>(s[i]), 2);
      i += r.size;
      continue;
    }
    const std::string_view bytes = s.substr(i, r.size);
    i += r.size;
    // Each continue goes on with the loop over the text, past the general escapes below; i has
    // already moved beyond this rune.
    switch (r.value) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (text::IsPrint(r.value)) {
      out.append(bytes);
    } else if (r.value < 0x80) {
      hex('x', r.value, 2);
    } else if (r.value < 0x10000) {
      hex('u', r.value, 4);
    } else {
      hex('U', r.value, 8);
    }
  }
  out.push_back('"');
  return out;
}

std::string DurationText(Duration d) {
  const std::int64_t n = d.count();
  // Without this, zero would fall into the branch below and print as 0ns.
  if (n == 0) return "0s";
  // The magnitude as unsigned, so that the most negative value has one too.
  const std::uint64_t u = n < 0 ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);
  std::string out;
  if (n < 0) out.push_back('-');
  if (u < 1000) {
    out += std::to_string(u);
    out += "ns";
  } else if (u < 1000000) {
    // The unit is the largest that leaves a whole part of at least 1: 1500 becomes 1.5µs.
    appendFraction(out, u, 3);
    out += "µs";
  } else if (u < 1000000000) {
    appendFraction(out, u, 6);
    out += "ms";
  } else {
    const std::uint64_t totalSeconds = u / 1000000000;
    const std::uint64_t hours = totalSeconds / 3600;
    const std::uint64_t minutes = totalSeconds / 60 % 60;
    if (hours > 0) out += std::to_string(hours) + "h";
    // Minutes show after hours even when 0, so 3600 seconds give 1h0m0s.
    if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
    // The remainder within the minute, in nanoseconds: 90 seconds leave 30000000000, printed as 30
    // after the 1m.
    appendFraction(out, u % 60000000000ULL, 9);
    out += "s";
  }
  return out;
}

std::string AddressText(const void* address) {
  std::array<char, 24> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), reinterpret_cast<std::uintptr_t>(address), 16);
  return "0x" + std::string(buf.data(), r.ptr);
}

}  // namespace logging
