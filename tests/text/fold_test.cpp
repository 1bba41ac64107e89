/*
 * Checks Fold, which wraps text to a column width and writes line feeds as CRLF, against tables of
 * inputs and exact output bytes. The tables go through runCases, while the long-text test builds
 * its expected string in step with its input. Text that fits the width in bytes, or has a width of
 * zero or less, is not wrapped and loses only its trailing blanks. Longer text is wrapped by
 * visible columns, where escape sequences and combining marks count nothing.
 */
#include "text/fold.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace text {
namespace {

struct Case {
  std::string name;
  std::string in;
  int width;
  std::string want;
};

// A mismatch does not stop the cases after it, because EXPECT_EQ carries on. The trace adds the
// case's name, without which every failure would point at the same line.
void runCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fold(c.in, c.width), c.want);
  }
}

// The parentheses matter: braces would read the two arguments as a list of characters and give a
// string of length 2.
const std::string kX80(80, 'x');

// Trimming runs from the end and stops at the first character that is no blank, and a line feed is
// such a stop: "hello \n  " loses its last two spaces but keeps the one before the feed.
TEST(Fold, ShortPath) {
  runCases({
      {"empty", "", 80, ""},
      {"exactly width is not wrapped", kX80, 80, kX80},
      {"exactly width with blanks inside stays", "a" + std::string(78, ' ') + "b", 80,
       "a" + std::string(78, ' ') + "b"},
      {"trailing blanks removed", "hello \t \v\r", 80, "hello"},
      {"trailing non-ASCII blanks removed", "hello\xc2\xa0\xe3\x80\x80", 80, "hello"},
      {"only blanks", "   ", 80, ""},
      {"trailing line feed stops the trimming", "hello \n  ", 80, "hello \r\n"},
      {"line feeds become CRLF", "a\nb\n\nc", 80, "a\r\nb\r\n\r\nc"},
      {"leading line feed kept", "\nhello", 80, "\r\nhello"},
      {"runs of spaces stay", "a   b", 80, "a   b"},
      {"visible space", "a\u2420b", 80, "a b"},
      {"visible space at the end is not trimmed", "a\u2420", 80, "a "},
      {"invalid last byte stops the trimming", "abc \xff", 80, "abc \xff"},
      {"width 0 never wraps", "aaa bbb ccc ddd eee\n", 0, "aaa bbb ccc ddd eee\r\n"},
      {"negative width never wraps", "aaa bbb ccc  ", -3, "aaa bbb ccc"},
      // The path is chosen by bytes: six bytes fit width 6 but not width 5.
      {"fits by bytes", "\xc3\xa9  \xc3\xa9", 6, "\xc3\xa9  \xc3\xa9"},
      {"over by bytes", "\xc3\xa9  \xc3\xa9", 5, "\xc3\xa9 \xc3\xa9"},
  });
}

// Each input has more bytes than its width, or it would take the short path and prove nothing
// here. In "aaa bbb ccc ddd" at width 10, "aaa bbb" takes 7 columns and " ccc" would make 11, so a
// break replaces that space.
TEST(Fold, Wrapping) {
  runCases({
      {"wraps before the word that does not fit", "aaa bbb ccc ddd", 10, "aaa bbb\r\nccc ddd"},
      {"a line of exactly width columns fits", "aaa bbb cc dd", 10, "aaa bbb cc\r\ndd"},
      {"one byte over width", "aaa bbb ccc", 10, "aaa bbb\r\nccc"},
      {"final line feed gives a final CRLF", "aaa bbb ccc ddd\n", 10, "aaa bbb\r\nccc ddd\r\n"},
      {"two final line feeds", "aaa bbb ccc ddd\n\n", 10, "aaa bbb\r\nccc ddd\r\n\r\n"},
      {"leading line feed kept", "\naaa bbb ccc ddd", 10, "\r\naaa bbb\r\nccc ddd"},
      {"two leading line feeds", "\n\naaa bbb ccc", 10, "\r\n\r\naaa bbb\r\nccc"},
      {"line feed ends the line", "aa\nbb cc dd", 10, "aa\r\nbb cc dd"},
      {"empty line stays", "aaa\n\nbbb ccc ddd", 10, "aaa\r\n\r\nbbb ccc\r\nddd"},
      {"indentation survives", "  aaa bbb\n  ccc ddd", 10, "  aaa bbb\r\n  ccc ddd"},
      {"indentation counts as columns", "    aaa bbb", 10, "    aaa\r\nbbb"},
      {"a line of spaces keeps them", "aaa bbb\n   \nccc ddd", 10, "aaa bbb\r\n   \r\nccc ddd"},
      {"runs of spaces collapse", "aaa    bbb     ccc", 10, "aaa bbb\r\nccc"},
      {"trailing spaces disappear", "aaa bbb ccc   ", 10, "aaa bbb\r\nccc"},
      {"spaces before a line feed disappear", "aaa bbb  \nccc", 10, "aaa bbb\r\nccc"},
      {"over-long word alone on its line", "aaa bbbbbbbbbbbbbb ccc", 10, "aaa\r\nbbbbbbbbbbbbbb\r\nccc"},
      {"over-long first word", "bbbbbbbbbbbbbb ccc", 10, "bbbbbbbbbbbbbb\r\nccc"},
      {"tabs are one column and not separators", "a\tb\tc\td\te f", 10, "a\tb\tc\td\te\r\nf"},
      {"width 1", "ab cd", 1, "ab\r\ncd"},
  });
}

TEST(Fold, ColumnsAreCharacters) {
  // Three bytes but one column: three of these and " bbb cc" are 16 bytes and 10 columns, which
  // just fits width 10.
  const std::string acute = "e\xcc\x81";  // e and U+0301 COMBINING ACUTE ACCENT
  runCases({
      {"two-byte letters count one column", "\xc3\xa9\xc3\xa9\xc3\xa9 bbb cc", 10, "\xc3\xa9\xc3\xa9\xc3\xa9 bbb cc"},
      {"combining marks take no column", acute + acute + acute + " bbb cc", 10, acute + acute + acute + " bbb cc"},
      {"combining marks still wrap by letters", acute + acute + acute + " bbb ccc", 10,
       acute + acute + acute + " bbb\r\nccc"},
      {"invalid bytes are one column each and copied", "\xff\xfe\xfd bbb cc dd", 10, "\xff\xfe\xfd bbb cc\r\ndd"},
      {"truncated sequence is copied", "aaa bbb ccc \xe2\x90", 10, "aaa bbb\r\nccc \xe2\x90"},
  });
}

TEST(Fold, EscapeSequencesTakeNoColumn) {
  const std::string coloured =
      "\033[31mThe \033[32mquick \033[33mbrown \033[34mfox \033[35mjumps "
      "\033[36mover \033[37mthe \033[0mlazy dog";
  // The text has 43 visible columns and 39 bytes of colour codes, 82 in all. At 80 bytes or fewer
  // it would take the short path and pass without a column being counted.
  ASSERT_GT(coloured.size(), 80u);
  runCases({
      {"coloured line fits by its visible length", coloured, 80, coloured},
      {"coloured text wraps by its visible length", "\033[31maaa\033[0m bbb ccc", 10, "\033[31maaa\033[0m bbb\r\nccc"},
      {"colour code alone between words", "aaa \033[0m bbb cc", 10, "aaa\033[0m bbb cc"},
      {"colour code at the start of a wrapped line", "aaa bbb \033[33mccc", 10, "aaa bbb\r\n\033[33mccc"},
      {"sequence ends at its final letter only", "\033[1;31mab cdefg", 10, "\033[1;31mab cdefg"},
  });
}

// The marker belongs to its word until it is written out as a space, so it neither offers a break
// nor collapses: the three columns of the first case stay whole even at width 2.
TEST(Fold, VisibleSpaceMarker) {
  runCases({
      {"never broken, becomes a space", "a\u2420b", 2, "a b"},
      {"counts one column", "aaa bb\u2420cc dd", 5, "aaa\r\nbb cc\r\ndd"},
      {"several markers", "aaaa b\u2420\u2420c", 5, "aaaa\r\nb  c"},
  });
}

// Malformed escape sequences must neither leak a bare line feed to the client
// nor swallow the end of the text.
TEST(Fold, UnfinishedEscapeSequence) {
  runCases({
      {"line feed ends the sequence", "aaa bbb ccc\033\nddd", 10, "aaa bbb\r\nccc\033\r\nddd"},
      {"sequence open at the end", "aaa bbb ccc\033[31", 10, "aaa bbb\r\nccc\033[31"},
      {"only zero-width bytes", "\033[0m\033[0m\033[0m", 10, "\r\n\033[0m\033[0m\033[0m"},
      // A stray lead byte ends the sequence and takes a column, so it stays on
      // its line rather than meet the two stray bytes after the feed as a marker.
      {"byte that is not UTF-8 ends the sequence", "\033\xe2\n\x90\xa0", 2, "\033\xe2\r\n\x90\xa0"},
  });
}

TEST(Fold, LongText) {
  // Words of five columns: thirteen of them and their twelve spaces make 77
  // columns, and a fourteenth would pass 80.
  std::string in, want;
  for (int i = 0; i < 200; ++i) {
    // The remainder keeps the number to one digit; a plain i would make words of six columns from
    // 10 on.
    const std::string word = "word" + std::to_string(i % 10);
    in += word + " ";
    if (i != 0) want += i % 13 == 0 ? "\r\n" : " ";
    want += word;
  }
  // The input ends in a space and the expected text does not, so this also covers the dropping of
  // trailing blanks on a wrapped line.
  EXPECT_EQ(Fold(in, 80), want);
}

}  // namespace
}  // namespace text
