/*
 * Steps through UTF-8 one code point at a time and classifies or maps what it finds, with
 * utf8proc's tables where plain comparisons do not settle the answer. DecodeRune is the base: the
 * forward loops advance by the size it returns, which is at least one even for an invalid byte, so
 * they end on any input. Mapped text is written back through AppendRune, while the trimming and
 * splitting functions return views into the caller's bytes, which must outlive them.
 */
#include "text/unicode.hpp"

#include <utf8proc.h>

namespace text {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

utf8proc_category_t categoryOf(char32_t r) {
  return static_cast<utf8proc_category_t>(utf8proc_category(static_cast<utf8proc_int32_t>(r)));
}

// Map must turn ASCII into ASCII, because the short path stores its result as a single byte. Other
// characters may change their length, so the reserved size is only a first guess.
template <char32_t (*Map)(char32_t)>
std::string mapRunes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(Map(c)));
      ++i;
      continue;
    }
    const Rune r = DecodeRune(s, i);
    if (r.valid) {
      AppendRune(out, Map(r.value));
    } else {
      // Copies the bytes themselves: r.value is kReplacement here, and appending it would lose
      // what the text held.
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
  return out;
}

}  // namespace

// The lead byte gives the number of bytes to follow and the top bits of the value; each later byte
// adds six bits. E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC, with size 3. Every failure
// reports one byte, so a caller tries again at the very next one.
Rune DecodeRune(std::string_view s, std::size_t pos) {
  const auto c0 = static_cast<unsigned char>(s[pos]);
  if (c0 < 0x80) return {c0, 1, true};
  std::size_t need;
  char32_t value;
  char32_t min;
  // C0 and C1 could only begin an overlong form of ASCII, and F5 and above a value past 0x10FFFF,
  // so none of them counts as a lead byte.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 1, value = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 2, value = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 3, value = c0 & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1, false};
  }
  // The bytes left include the lead byte, so there must be more than need of them. This also keeps
  // the loop below inside s.
  if (s.size() - pos <= need) return {kReplacement, 1, false};
  for (std::size_t k = 1; k <= need; ++k) {
    const auto c = static_cast<unsigned char>(s[pos + k]);
    if (!isContinuation(c)) return {kReplacement, 1, false};
    value = (value << 6) | (c & 0x3F);
  }
  // min refuses overlong forms: E0 80 AF gives 0x2F, below 0x800. The other tests refuse F4 90 80
  // 80, which gives 0x110000, and the surrogates, such as ED A0 80 for 0xD800.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {kReplacement, 1, false};
  }
  return {value, need + 1, true};
}

Rune DecodeLastRune(std::string_view s) {
  const std::size_t end = s.size();
  const auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return {last, 1, true};
  // A character is at most four bytes: find the lead byte within them.
  const std::size_t limit = end >= 4 ? end - 4 : 0;
  // The end test stands in the body, before the decrement: start is unsigned and would wrap around
  // below zero.
  for (std::size_t start = end - 1;; --start) {
    if (!isContinuation(static_cast<unsigned char>(s[start]))) {
      const Rune r = DecodeRune(s, start);
      // The character must reach exactly to the end. In C3 A9 A9 the lead byte decodes with size
      // 2, not 3, so the last A9 is a stray byte of its own.
      if (r.valid && start + r.size == end) return r;
      break;
    }
    if (start == limit) break;
  }
  return {kReplacement, 1, false};
}

// Expects a valid code point and does not check it. 0xE9 becomes C3 (0xC0 | 3) and A9 (0x80 |
// 0x29).
void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    const auto c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : DecodeRune(s, i).size;
  }
  return n;
}

bool IsSpace(char32_t r) {
  // The White_Space property is a short, fixed list that utf8proc does not expose.
  switch (r) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The range stops before U+200B, the zero width space, which lacks the White_Space property.
      return r >= 0x2000 && r <= 0x200A;
  }
}

bool IsLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  switch (categoryOf(r)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return categoryOf(r) == UTF8PROC_CATEGORY_ND;
}

bool IsMark(char32_t r) {
  // Combining marks begin at U+0300, so the text below it needs no table lookup.
  if (r < 0x300) return false;
  const auto c = categoryOf(r);
  return c == UTF8PROC_CATEGORY_MN || c == UTF8PROC_CATEGORY_ME;
}

bool IsPrint(char32_t r) {
  // U+0020 passes here, while the other spaces, such as U+00A0, are refused below with their
  // category.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  switch (categoryOf(r)) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
      return false;
    default:
      return true;
  }
}

bool IsLayoutControl(char32_t r) {
  return (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x206F) || (r >= 0xFFF9 && r <= 0xFFFB) || r == 0x2028 ||
         r == 0x2029;
}

char32_t ToUpper(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
}

char32_t ToLower(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

char32_t ToTitle(char32_t r) {
  // ASCII has no title case apart from upper case. Elsewhere they can differ: U+01C6 has the title
  // case U+01C5 but the upper case U+01C4.
  if (r < 0x80) return ToUpper(r);
  return static_cast<char32_t>(utf8proc_totitle(static_cast<utf8proc_int32_t>(r)));
}

std::string Upper(std::string_view s) { return mapRunes<ToUpper>(s); }
std::string Lower(std::string_view s) { return mapRunes<ToLower>(s); }

std::string_view TrimLeftSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const Rune r = DecodeRune(s, i);
    if (!r.valid || !IsSpace(r.value)) break;
    i += r.size;
  }
  return s.substr(i);
}

std::string_view TrimRightSpace(std::string_view s) {
  while (!s.empty()) {
    const Rune r = DecodeLastRune(s);
    if (!r.valid || !IsSpace(r.value)) break;
    s.remove_suffix(r.size);
  }
  return s;
}

std::string_view TrimSpace(std::string_view s) { return TrimRightSpace(TrimLeftSpace(s)); }

// start is meaningful only while inWord is true. For " ab  c" the word opens at 1, the blank at 3
// closes it as "ab", and the next opens at 5. An invalid byte is not blank, so it belongs to a
// word.
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool inWord = false;
  for (std::size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    const bool blank = r.valid && IsSpace(r.value);
    if (blank && inWord) {
      words.push_back(s.substr(start, i - start));
      inWord = false;
    } else if (!blank && !inWord) {
      start = i;
      inWord = true;
    }
    i += r.size;
  }
  // A word that runs to the end of s has no blank after it to close it.
  if (inWord) words.push_back(s.substr(start));
  return words;
}

}  // namespace text
