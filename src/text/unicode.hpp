#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Unicode properties and case mappings on UTF-8 text. Every module that needs to
// know what a letter, a blank or a combining mark is asks here, so the answers are
// the same everywhere. Bytes that are not valid UTF-8 are kept as they are by the
// mapping functions and count as no property at all. All functions are pure.
namespace text {

// One decoded character: its code point and how many bytes it took. An invalid
// byte decodes as a character of its own, one byte long, with valid false.
struct Rune {
  char32_t value = 0;
  std::size_t size = 0;
  bool valid = false;
};

inline constexpr char32_t kReplacement = 0xFFFD;

// The character that starts at byte pos of s; pos must be below s.size().
Rune DecodeRune(std::string_view s, std::size_t pos);
// The character that ends s; s must not be empty.
Rune DecodeLastRune(std::string_view s);
void AppendRune(std::string& out, char32_t r);
// The number of characters in s, an invalid byte counting as one.
std::size_t RuneCount(std::string_view s);

bool IsSpace(char32_t r);   // the White_Space property
bool IsLetter(char32_t r);  // categories Lu, Ll, Lt, Lm, Lo
bool IsDigit(char32_t r);   // category Nd
bool IsMark(char32_t r);    // categories Mn and Me: combining marks that take no column
bool IsPrint(char32_t r);   // letters, marks, numbers, punctuation, symbols and U+0020
// Characters that change how the text after them is laid out, and so let one
// player's text rearrange what a listener's screen shows beyond it: the
// direction embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069),
// the deprecated shaping switches (U+206A-U+206F), the interlinear annotation
// marks (U+FFF9-U+FFFB), and the line and paragraph separators (U+2028,
// U+2029). Format characters that act only where they stand stay out of it:
// the joiners that emoji and many scripts need (U+200C, U+200D), the plain
// direction marks (U+200E, U+200F, U+061C), the soft hyphen, tags and the rest.
bool IsLayoutControl(char32_t r);

char32_t ToUpper(char32_t r);
char32_t ToLower(char32_t r);
char32_t ToTitle(char32_t r);

std::string Upper(std::string_view s);
std::string Lower(std::string_view s);

std::string_view TrimSpace(std::string_view s);
std::string_view TrimLeftSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);
// The words of s, split at runs of white space; no empty words.
std::vector<std::string_view> Fields(std::string_view s);

}  // namespace text
