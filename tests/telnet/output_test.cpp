/*
 * Checks how Shape turns game text into the bytes for one client: colours stripped, byte 255
 * doubled, lines folded to the width, then the prompt and its mark. Shape keeps its last result
 * per thread, so the tests also vary one input at a time on the same text.
 */
#include "telnet/output.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/fold.hpp"

namespace telnet {
namespace {

TEST(Output, ShapeIsTodaysFoldWithoutOptions) {
  const std::string text =
      "\033[32mA line long enough to be folded somewhere along its way across the screen, "
      "surely.\033[0m\nNext.\n";
  EXPECT_EQ(Shape(text, false, {}), text::Fold(text, 80));
  // The prompt joins the text before folding, so it is folded along with it.
  EXPECT_EQ(Shape(text, true, {}), text::Fold(text + "\033[35m>", 80));
  EXPECT_EQ(Shape("", true, {}), "\033[35m>");
}

TEST(Output, OptionsApplyInOrder) {
  OutputOptions o;
  o.width = 20;
  o.stripColour = true;
  o.escapeIAC = true;
  o.promptMark = "\xff\xef";
  EXPECT_EQ(Shape("\033[31mone two three four five six\xff\n", true, o),
            "one two three four\r\nfive six\xff\xff\r\n>\xff\xef");
  o.width = 0;  // a screen reader: line ends, but no folding
  // No prompt is asked for, so the mark set above is not sent either.
  EXPECT_EQ(Shape("one two three four five six\n", false, o), "one two three four five six\r\n");
}

// One text delivered to many players in turn, each with options of their own:
// what the thread remembers of the last shaping must never answer for another.
TEST(Output, TheSameTextShapedForDifferentClients) {
  const std::string text = "\033[33mAnn says: one two three four five six seven.\n";
  OutputOptions narrow;
  narrow.width = 20;
  OutputOptions plain;
  plain.stripColour = true;
  OutputOptions marked;
  marked.promptMark = "\xff\xef";
  const std::string wide = text::Fold(text + "\033[35m>", 80);
  // The second identical call may be answered from memory; each later one differs in prompt,
  // width, colour, mark or text and must not be. The second round repeats this with a different
  // result remembered.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Shape(text, true, {}), wide);
    EXPECT_EQ(Shape(text, true, {}), wide);
    EXPECT_EQ(Shape(text, false, {}), text::Fold(text, 80));
    EXPECT_EQ(Shape(text, true, narrow), text::Fold(text + "\033[35m>", 20));
    EXPECT_EQ(Shape(text, true, plain), "Ann says: one two three four five six seven.\r\n>");
    EXPECT_EQ(Shape(text, true, marked), wide + "\xff\xef");
    EXPECT_EQ(Shape(text + "!", true, {}), text::Fold(text + "!\033[35m>", 80));
  }
}

TEST(Output, StripColourRemovesControlSequencesOnly) {
  // "[RED]" stays because no escape byte precedes it. An escape that opens no sequence is dropped
  // alone, so the "x" after it survives, and one at the very end is dropped too.
  EXPECT_EQ(StripColour("\033[1;31mred\033[0m [RED] \033x\033"), "red [RED] x");
}

}  // namespace
}  // namespace telnet
