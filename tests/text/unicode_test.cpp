/*
 * Checks the UTF-8 layer: decoding from the front and the back, encoding, counting, character
 * properties, case mapping, trimming and splitting. One rule runs through the tests of strings: a
 * byte that is not part of a well-formed character stands for itself, with size 1, and is neither
 * dropped nor merged with its neighbours. The property tests take code points instead and pin down
 * the edges of each class.
 */
#include "text/unicode.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace text {
namespace {

// A failed decode reports one byte, however many looked plausible, so a caller that steps by size
// always moves on and loses nothing. In "\xe2\x90" followed by "a", the lead byte fails alone and
// the "a" is still there to be read two bytes later.
TEST(DecodeRune, Cases) {
  struct Case {
    // A literal converts to a view only up to its first NUL, which is why the NUL case passes its
    // length.
    std::string_view name, in;
    std::size_t pos;
    char32_t value;
    std::size_t size;
    bool valid;
  };
  // The overlong forms would all decode to 0x2F if their bits were simply joined, so they must be
  // refused by range. The surrogate cases sit on both ends of D800 to DFFF, with D7FF as the
  // nearest valid neighbour below.
  const Case cases[] = {
      {"ASCII", "a", 0, 'a', 1, true},
      {"NUL", std::string_view("\0", 1), 0, 0, 1, true},
      {"two bytes", "\xc3\xa9", 0, 0xE9, 2, true},
      {"three bytes", "\xe2\x90\xa0", 0, 0x2420, 3, true},
      {"four bytes", "\xf0\x9f\x94\xa5", 0, 0x1F525, 4, true},
      {"largest", "\xf4\x8f\xbf\xbf", 0, 0x10FFFF, 4, true},
      {"at an offset", "ab\xc3\xa9", 2, 0xE9, 2, true},
      {"lone continuation", "\x80", 0, kReplacement, 1, false},
      {"invalid lead", "\xff", 0, kReplacement, 1, false},
      {"lead F5", "\xf5\x80\x80\x80", 0, kReplacement, 1, false},
      {"truncated at the end", "\xe2\x90", 0, kReplacement, 1, false},
      {"truncated by ASCII",
       "\xe2\x90"
       "a",
       0, kReplacement, 1, false},
      {"truncated by a lead byte", "\xc3\xc3\xa9", 0, kReplacement, 1, false},
      {"overlong two bytes", "\xc0\xaf", 0, kReplacement, 1, false},
      {"overlong C1", "\xc1\xbf", 0, kReplacement, 1, false},
      {"overlong three bytes", "\xe0\x80\xaf", 0, kReplacement, 1, false},
      {"overlong four bytes", "\xf0\x80\x80\xaf", 0, kReplacement, 1, false},
      {"first surrogate", "\xed\xa0\x80", 0, kReplacement, 1, false},
      {"last surrogate", "\xed\xbf\xbf", 0, kReplacement, 1, false},
      {"just below the surrogates", "\xed\x9f\xbf", 0, 0xD7FF, 3, true},
      {"above U+10FFFF", "\xf4\x90\x80\x80", 0, kReplacement, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rune r = DecodeRune(c.in, c.pos);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.valid, c.valid);
  }
}

// The character found must end exactly where the string ends. In "\xe2\x90\xa0\xa0" a whole
// character is followed by one stray byte, so the answer is that byte alone and not the character
// before it.
TEST(DecodeLastRune, Cases) {
  struct Case {
    std::string_view in;
    char32_t value;
    std::size_t size;
    bool valid;
  };
  const Case cases[] = {
      {"a", 'a', 1, true},
      {"x\xc3\xa9", 0xE9, 2, true},
      {"\xf0\x9f\x94\xa5", 0x1F525, 4, true},
      {"\xc3", kReplacement, 1, false},                  // lead byte at the end
      {"a\xa9", kReplacement, 1, false},                 // continuation without lead
      {"\xe2\x90\xa0\xa0", kReplacement, 1, false},      // one continuation too many
      {"\x80\x80\x80\x80\x80", kReplacement, 1, false},  // longer than any character
      {"\xed\xa0\x80", kReplacement, 1, false},          // surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const Rune r = DecodeLastRune(c.in);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.valid, c.valid);
  }
}

TEST(AppendRune, RoundTrips) {
  // These are the first and last values of each encoded length: one byte up to 7F, two up to 7FF,
  // three up to FFFF and four up to 10FFFF.
  for (char32_t r : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF},
                     char32_t{0x10000}, char32_t{0x10FFFF}}) {
    SCOPED_TRACE(static_cast<unsigned>(r));
    std::string s;
    AppendRune(s, r);
    const Rune back = DecodeRune(s, 0);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.value, r);
    // Since s starts empty on each pass, equal sizes show that AppendRune wrote one character and
    // nothing after it.
    EXPECT_EQ(back.size, s.size());
  }
}

TEST(RuneCount, InvalidBytesCountOne) {
  EXPECT_EQ(RuneCount(""), 0u);
  EXPECT_EQ(RuneCount("abc"), 3u);
  EXPECT_EQ(RuneCount("caf\xc3\xa9"), 4u);
  EXPECT_EQ(RuneCount("\xe2\x90\xa0\xf0\x9f\x94\xa5"), 2u);
  // The literal is split because a hex escape takes in every hex digit that follows, and "a" is
  // one. The count is one each for the invalid byte, the two bytes of the cut-off sequence, and
  // the letter.
  EXPECT_EQ(RuneCount("\xff\xe2\x90"
                      "a"),
            4u);
}

TEST(UnicodeProperties, Cases) {
  EXPECT_TRUE(IsSpace(' '));
  EXPECT_TRUE(IsSpace('\n'));
  EXPECT_TRUE(IsSpace(0x85));
  EXPECT_TRUE(IsSpace(0xA0));
  EXPECT_TRUE(IsSpace(0x2009));
  EXPECT_TRUE(IsSpace(0x3000));
  EXPECT_FALSE(IsSpace(0x200B));  // zero width space is not White_Space
  EXPECT_FALSE(IsSpace(0x2420));
  EXPECT_FALSE(IsSpace(kReplacement));

  // Being a combining character is not enough: the test is for marks that take no column, so the
  // spacing class Mc is refused.
  EXPECT_TRUE(IsMark(0x301));   // combining acute, Mn
  EXPECT_TRUE(IsMark(0x20DD));  // combining enclosing circle, Me
  EXPECT_FALSE(IsMark(0x903));  // Devanagari visarga, Mc: takes a column
  EXPECT_FALSE(IsMark('e'));
  EXPECT_FALSE(IsMark(0xB4));  // the spacing acute accent is a symbol

  EXPECT_TRUE(IsLetter(0xE9));
  EXPECT_TRUE(IsLetter(0x4E2D));
  EXPECT_FALSE(IsLetter('1'));
  EXPECT_TRUE(IsDigit(0x663));  // Arabic-Indic three
  EXPECT_FALSE(IsDigit('x'));
  // Of the two spaces tried here only U+0020 is printable, although IsSpace accepts both.
  EXPECT_TRUE(IsPrint(' '));
  EXPECT_FALSE(IsPrint(0xA0));
  EXPECT_FALSE(IsPrint(0x7F));
  EXPECT_TRUE(IsPrint(0x2420));
}

// Case is mapped character by character, and bytes that do not decode are copied in place, so the
// letters around them still change.
TEST(UnicodeCase, Mappings) {
  struct Case {
    std::string_view in, upper, lower;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Hello, World 42", "HELLO, WORLD 42", "hello, world 42"},
      {"caf\xc3\xa9", "CAF\xc3\x89", "caf\xc3\xa9"},
      {"\xce\xb1\xce\x92\xce\xb3", "\xce\x91\xce\x92\xce\x93", "\xce\xb1\xce\xb2\xce\xb3"},
      {"a\xff"
       "b\xe2\x90"
       "c",
       "A\xff"
       "B\xe2\x90"
       "C",
       "a\xff"
       "b\xe2\x90"
       "c"},
      {"\xc7\x85", "\xc7\x84", "\xc7\x86"},  // title-case Dž
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Upper(c.in), c.upper);
    EXPECT_EQ(Lower(c.in), c.lower);
  }
  // This letter has three forms, so title case cannot be taken from upper case: 1C6 gives 1C5 as
  // title and 1C4 as upper. For "q" the two agree.
  EXPECT_EQ(ToTitle(0x1C6), 0x1C5u);
  EXPECT_EQ(ToUpper(0x1C6), 0x1C4u);
  EXPECT_EQ(ToTitle('q'), static_cast<char32_t>('Q'));
}

// Blanks are recognised as whole characters, not bytes. The byte \xc2 begins both two-byte blanks
// used here, yet alone it is invalid and must survive the trimming.
TEST(TrimSpace, Cases) {
  struct Case {
    std::string_view in, both, left, right;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\xc2\xa0hi\xc2\x85", "hi", "hi\xc2\x85", "\xc2\xa0hi"},
      {"\t\r\n x \v\f", "x", "x \v\f", "\t\r\n x"},
      {" \xe3\x80\x80", "", "", ""},
      {"\xff a \xff", "\xff a \xff", "\xff a \xff", "\xff a \xff"},  // invalid bytes are no blanks
      {" \xc2", "\xc2", "\xc2", " \xc2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TrimSpace(c.in), c.both);
    EXPECT_EQ(TrimLeftSpace(c.in), c.left);
    EXPECT_EQ(TrimRightSpace(c.in), c.right);
  }
}

// A run of blanks of any kinds counts as one separator, and blanks at either end yield no empty
// word. Invalid bytes stay inside their word.
TEST(Fields, Cases) {
  using Words = std::vector<std::string_view>;
  struct Case {
    std::string_view in;
    Words want;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"get ball", {"get", "ball"}},
      {"  get \t the\n\nball  ", {"get", "the", "ball"}},
      {"a\xc2\xa0"
       "b\xc2\x85"
       "c\xe3\x80\x80"
       "d",
       {"a", "b", "c", "d"}},
      {"\xff \xc3\xa9t\xc3\xa9", {"\xff", "\xc3\xa9t\xc3\xa9"}},
      {"x\xc2", {"x\xc2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Fields(c.in), c.want);
  }
}

}  // namespace
}  // namespace text

namespace text {
namespace {

TEST(IsLayoutControl, TheCharactersThatRearrangeALineAndNotTheJoiners) {
  for (const char32_t r :
       std::initializer_list<char32_t>{0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x206A,
                                       0x206F, 0xFFF9, 0xFFFB, 0x2028, 0x2029}) {
    // One line checks many characters without a trace, so the message has to name the one that
    // failed.
    EXPECT_TRUE(IsLayoutControl(r)) << std::hex << static_cast<unsigned>(r);
  }
  // Joiners, plain direction marks, the soft hyphen, word joiner, BOM, tags.
  for (const char32_t r : std::initializer_list<char32_t>{0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x061C, 0x00AD,
                                                          0x2060, 0xFEFF, 0xE0067, 0x2065, 0xFFFC, U'a', U'\n'}) {
    EXPECT_FALSE(IsLayoutControl(r)) << std::hex << static_cast<unsigned>(r);
  }
}

}  // namespace
}  // namespace text
