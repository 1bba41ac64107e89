/*
 * Turns the raw text of record fields into words, pairs, durations, booleans and integers. The
 * scalar decoders sit on parsers that return an empty optional for bad input: Duration and Boolean
 * go through their Read counterparts, while Integer calls parseInteger itself because it also
 * needs the fallback. The list decoders cut the field into pieces first, and KeyedStringList feeds
 * each piece from StringList to KeyedString. Nothing is kept between calls.
 */
#include "recordjar/decode/decode.hpp"

#include <limits>
#include <optional>
#include <utility>

#include "logging/log.hpp"
#include "text/unicode.hpp"

namespace recordjar::decode {

namespace {

// The magnitude of the lowest signed 64-bit value, one more than the highest positive one, so it
// is held unsigned.
constexpr std::uint64_t kTwo63 = std::uint64_t{1} << 63;

bool isLetterOrDigit(const text::Rune& r) { return r.valid && (text::IsLetter(r.value) || text::IsDigit(r.value)); }

// Where the first character of s that fails keep starts, and its length in
// bytes; npos when every character passes.
template <class Keep>
std::pair<std::size_t, std::size_t> findFirstNot(std::string_view s, Keep keep) {
  for (std::size_t i = 0; i < s.size();) {
    const text::Rune r = text::DecodeRune(s, i);
    // The size goes back with the position so that callers can skip a separator of several bytes
    // whole.
    if (!keep(r)) return {i, r.size};
    i += r.size;
  }
  return {std::string_view::npos, 0};
}

std::optional<std::uint64_t> unitOf(std::string_view u) {
  if (u == "ns") return 1;
  // Both micro sign U+00B5 and Greek mu U+03BC are in use for micro.
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return 1000;
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return 60ULL * 1000000000;
  if (u == "h") return 3600ULL * 1000000000;
  return std::nullopt;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [-+]?(0|([0-9]*(\.[0-9]*)?unit)+) with at least one digit in each number: the
// sign is optional before the lone "0" too. The magnitude may reach 2^63 only
// when negative.
std::optional<std::int64_t> parseDuration(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return 0;
  if (s.empty()) return std::nullopt;
  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!isDigit(s[0]) && s[0] != '.') return std::nullopt;
    std::uint64_t whole = 0;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      // At or below this bound, ten times whole plus a digit still fits in 64 unsigned bits, so
      // the exact test against 2^63 can follow the arithmetic.
      if (whole > kTwo63 / 10) return std::nullopt;
      whole = whole * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (whole > kTwo63) return std::nullopt;
    }
    bool digits = i > 0;
    // The fraction keeps 18 digits; later ones are below a nanosecond even for
    // hours and are dropped like the rest of the truncated fraction.
    std::uint64_t fraction = 0;
    // The fraction is worth fraction / scale of a unit: "1.5h" gives 5 and 10, so 5 * 3600e9 / 10
    // adds 1800e9 ns to the hour.
    std::uint64_t scale = 1;
    if (i < s.size() && s[i] == '.') {
      ++i;
      for (; i < s.size() && isDigit(s[i]); ++i) {
        digits = true;
        if (scale < 1000000000000000000ULL) {
          fraction = fraction * 10 + static_cast<std::uint64_t>(s[i] - '0');
          scale *= 10;
        }
      }
    }
    if (!digits) return std::nullopt;
    // The unit runs up to the next digit or point, which is how "1h30m" falls into "1h" and "30m".
    // A blank in between becomes part of the unit, so "1h 30m" is refused.
    const std::size_t unitStart = i;
    while (i < s.size() && !isDigit(s[i]) && s[i] != '.') ++i;
    const auto unit = unitOf(s.substr(unitStart, i - unitStart));
    // A number without a unit ends here too: "5" is invalid, although a lone "0" was accepted
    // above.
    if (!unit) return std::nullopt;
    s.remove_prefix(i);
    // Dividing the limit instead of multiplying first keeps the product below from wrapping.
    if (whole > kTwo63 / *unit) return std::nullopt;
    std::uint64_t term = whole * *unit;
    // Up to 18 fraction digits times the nanoseconds of an hour exceed 64 bits, hence the 128-bit
    // product.
    term += static_cast<std::uint64_t>(static_cast<unsigned __int128>(fraction) * *unit / scale);
    // total never passes 2^63, so the subtraction cannot wrap.
    if (term > kTwo63 || term > kTwo63 - total) return std::nullopt;
    total += term;
  }
  // Negated while unsigned, because 2^63 has no positive signed form; it becomes the lowest signed
  // value.
  if (negative) return static_cast<std::int64_t>(~total + 1);
  if (total > kTwo63 - 1) return std::nullopt;
  return static_cast<std::int64_t>(total);
}

// [-+]?[0-9]+ within 64 bits signed; an invalid value has the fallback 0, one
// out of range the nearest limit.
struct ParsedInteger {
  // Empty for malformed and out-of-range input alike; only fallback tells the two apart.
  std::optional<std::int64_t> value;
  std::int64_t fallback = 0;
};

ParsedInteger parseInteger(std::string_view digits) {
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  bool wellFormed = !digits.empty();
  for (const char c : digits) wellFormed = wellFormed && isDigit(c);
  if (!wellFormed) return {};
  const ParsedInteger outOfRange{
      std::nullopt, negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max()};
  // The magnitude, stopping once it is past both limits.
  std::uint64_t magnitude = 0;
  for (const char c : digits) {
    // Checked before each further digit, so a string of any length stops here before magnitude can
    // wrap. Leading zeros do no harm.
    if (magnitude > kTwo63 / 10) return outOfRange;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (magnitude > (negative ? kTwo63 : kTwo63 - 1)) return outOfRange;
  return {negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude)};
}

}  // namespace

std::string Keyword(std::string_view data) { return text::Upper(data); }

std::vector<std::string> KeywordList(std::string_view data) {
  const std::string upper = text::Upper(data);
  std::vector<std::string> words;
  for (const std::string_view w : text::Fields(upper)) words.emplace_back(w);
  return words;
}

// Splits each word at its first character that is not a letter or digit, whichever that is:
// "a=b=c" gives "A" and "B=C". Values are upper-cased along with keys, and a word that starts with
// a separator has an empty key.
std::vector<Pair> PairList(std::string_view data) {
  std::vector<Pair> pairs;
  for (const std::string_view w : text::Fields(data)) {
    const std::string word = text::Upper(w);
    const auto [at, size] = findFirstNot(word, isLetterOrDigit);
    if (at == std::string_view::npos) {
      pairs.push_back({word, std::string()});
    } else {
      pairs.push_back({word.substr(0, at), word.substr(at + size)});
    }
  }
  return pairs;
}

// Blank pieces are dropped, so "a : : b:" gives just "a" and "b", and an empty field gives an
// empty list.
std::vector<std::string> StringList(std::string_view data) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = data.find(':', start);
    const std::string_view piece =
        text::TrimSpace(data.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (colon == std::string_view::npos) break;
    // After a trailing colon start equals the size, which substr still accepts; the last piece is
    // then empty.
    start = colon + 1;
  }
  return out;
}

// White space may stand inside the key, so "get it = No way" gives "GET IT" and "No way". The
// value keeps its case.
Pair KeyedString(std::string_view data) {
  const auto [at, size] =
      findFirstNot(data, [](const text::Rune& r) { return isLetterOrDigit(r) || (r.valid && text::IsSpace(r.value)); });
  // Without a separator the data comes back as it stands, neither upper-cased nor trimmed.
  if (at == std::string_view::npos) return {std::string(data), std::string()};
  return {text::Upper(text::TrimSpace(data.substr(0, at))), std::string(text::TrimSpace(data.substr(at + size)))};
}

// Colons split before keys are looked for, so "a=b:c" becomes two items: "A" with "b", and "c"
// with an empty value.
std::vector<Pair> KeyedStringList(std::string_view data) {
  std::vector<Pair> out;
  for (const std::string& s : StringList(data)) out.push_back(KeyedString(s));
  return out;
}

std::optional<logging::Duration> ReadDuration(std::string_view data) {
  // Lower-casing first lets "1H30M" read as "1h30m".
  if (const auto d = parseDuration(text::Lower(data))) return logging::Duration(*d);
  return std::nullopt;
}

logging::Duration Duration(std::string_view data) {
  if (const auto d = ReadDuration(data)) return *d;
  logging::Printf("Duration field has invalid value %q, using default: %s", data, logging::Duration(0));
  return logging::Duration(0);
}

// Only these exact spellings count; nothing is trimmed or folded, so "tRUE" and " true" yield no
// value.
std::optional<bool> ReadBoolean(std::string_view data) {
  for (const std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (data == t) return true;
  }
  for (const std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (data == f) return false;
  }
  return std::nullopt;
}

bool Boolean(std::string_view data) {
  if (const auto b = ReadBoolean(data)) return *b;
  logging::Printf("Boolean field has invalid value %q, using default: %t", data, false);
  return false;
}

std::optional<std::int64_t> ReadInteger(std::string_view data) { return parseInteger(data).value; }

std::int64_t Integer(std::string_view data) {
  // An out-of-range number takes the warning path as well, but returns the nearest limit rather
  // than 0.
  const auto [value, fallback] = parseInteger(data);
  if (value) return *value;
  logging::Printf("Integer field has invalid value %q, using default: %d", data, fallback);
  return fallback;
}

}  // namespace recordjar::decode
