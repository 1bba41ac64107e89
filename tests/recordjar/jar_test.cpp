/*
 * Checks how text becomes a Jar of records and how a Jar is written back as text. The reading
 * tables go through readBoth, which reads one input from memory, from a string stream and from a
 * stream with tiny refills, and wants the same Jar from each. Further stream tests cover long
 * lines, a real file, a read error and a stream that throws at its end. The line numbers of
 * ReadLines are checked against the Jar that Read gives, and the writing tests compare exact text
 * or feed it back into Read.
 */
#include "recordjar/jar.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <streambuf>

#include <unistd.h>

namespace recordjar {
namespace {

// Hands out its text a few bytes per refill, as a slow pipe or socket would, so
// that lines and line ends fall on both sides of many refills.
class TrickleBuf : public std::streambuf {
 public:
  // The piece must be at least 1: with 0 a refill would never advance and the stream would never
  // end.
  TrickleBuf(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}

 protected:
  // The stream calls this when its current bytes are used up. Ten bytes in pieces of 7 arrive as
  // 7, then 3, then end of file, which is also the answer to further calls.
  int_type underflow() override {
    if (at_ >= text_.size()) return traits_type::eof();
    const std::size_t n = std::min(piece_, text_.size() - at_);
    setg(text_.data() + at_, text_.data() + at_, text_.data() + at_ + n);
    at_ += n;
    // The conversion keeps a 0xFF byte from being taken for end of file, as a negative char
    // returned directly could be.
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string text_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// All readers must agree on every input: the stream one only adds buffering.
Jar readBoth(std::string_view in, std::string_view freetext = "description") {
  const Jar fromMemory = Read(in, freetext);
  std::istringstream stream{std::string(in)};
  EXPECT_EQ(Read(stream, freetext), fromMemory);
  // The reader has to run into the end of the stream, not stop at the last line it could use.
  EXPECT_TRUE(stream.eof());
  // Seven bytes cut even short inputs at awkward places: "Name: a" fills the first refill exactly
  // and its line feed opens the next.
  TrickleBuf trickle{std::string(in), 7};
  std::istream slow(&trickle);
  EXPECT_EQ(Read(slow, freetext), fromMemory);
  return fromMemory;
}

// The table of ReadLines relies on the line numbers of this text, counted from 1: Ref on 3, Alias
// on 5 and the free text from 8. A line added here moves them.
constexpr std::string_view kExample =
    "// a sample\n"
    "%%\n"
    "  Ref: A1\n"
    " Name: Small room\n"
    "Alias: ROOM\n"
    "       CHAMBER\n"
    "\n"
    "A plain small room.\n"
    "It is quiet here.\n"
    "    An indented line.\n"
    "\n"
    "New paragraph.\n"
    "%%\n";

// In free text a plain line joins the one before it with a space, while the break before an
// indented line and blank lines are kept. The line feed before the closing separator is not part
// of the value.
TEST(Read, WorkedExample) {
  const Jar want = {
      {{"REF", "A1"},
       {"NAME", "Small room"},
       {"ALIAS", "ROOM CHAMBER"},
       {"DESCRIPTION", "A plain small room. It is quiet here.\n    An indented line.\n\nNew paragraph."}}};
  EXPECT_EQ(readBoth(kExample), want);
}

// A blank line has two roles. After a header field it only ends the header, so "Name: a", blank,
// "Text" gives "Text". As the first line of a record it belongs to the text and gives "\nText", or
// an empty value if a separator follows at once. A continuation is joined with a space even to an
// empty value, hence " more".
TEST(Read, Cases) {
  struct Case {
    std::string_view name, in;
    Jar want;
  };
  const Case cases[] = {
      {"empty input", "", {}},
      {"only comments and separators", "// c\n%%\n%%\n  // x\n%%", {}},
      {"no leading separator, no closing one", "Name: a", {{{"NAME", "a"}}}},
      {"records in order", "Name: a\n%%\nName: b\n%%\n", {{{"NAME", "a"}}, {{"NAME", "b"}}}},
      {"separator with surrounding blanks", "Name: a\n \t%% \nName: b", {{{"NAME", "a"}}, {{"NAME", "b"}}}},
      {"separator with text is a continuation", "Name: a\n%%x\n", {{{"NAME", "a %%x"}}}},
      {"separator with text is free text", "\ntext\n%% x\n", {{{"DESCRIPTION", "\ntext %% x\n"}}}},
      {"blank line between separators", "%%\n\n%%\n", {{{"DESCRIPTION", ""}}}},
      {"blank line first sets blankLine", "%%\n\nText", {{{"DESCRIPTION", "\nText"}}}},
      {"blank line after a named line does not", "Name: a\n\nText", {{{"NAME", "a"}, {"DESCRIPTION", "Text"}}}},
      {"free text to the end gains the final line feed",
       "Name: a\n\nText\n",
       {{{"NAME", "a"}, {"DESCRIPTION", "Text\n"}}}},
      {"trailing blank line after the last separator", "Name: a\n%%\n\n", {{{"NAME", "a"}}, {{"DESCRIPTION", "\n"}}}},
      {"blank final piece in header mode is nothing", "Name: a\n \t ", {{{"NAME", "a"}}}},
      {"empty value then continuation", "Name:\n   more\n", {{{"NAME", " more"}}}},
      {"continuations lose their indent", "Alias: a\n\t  b\n    c", {{{"ALIAS", "a b c"}}}},
      {"indented field-like line is a field", "Name: a\n    Alias: b\n", {{{"NAME", "a"}, {"ALIAS", "b"}}}},
      {"names are case-insensitive and repeat", "alias: a\nALIAS: b\nAlias:c\n", {{{"ALIAS", "a b c"}}}},
      {"dotted name", "server.greeting: hi", {{{"SERVER.GREETING", "hi"}}}},
      {"first colon ends the name", "Exit: north:x", {{{"EXIT", "north:x"}}}},
      {"a first word without colon is no name", "Name: a\nb c: d", {{{"NAME", "a b c: d"}}}},
      {"a leading colon is no name", "Name: a\n:b", {{{"NAME", "a :b"}}}},
      {"tab after the colon is skipped", "Name:\t\tx", {{{"NAME", "x"}}}},
      {"vertical tab may stand in a name", "A\vB: x", {{{"A\vB", "x"}}}},
      {"vertical tab after the colon stays", "Name:\vx", {{{"NAME", "\vx"}}}},
      {"no-break space after the colon stays", "Name: \u00a0x", {{{"NAME", "\u00a0x"}}}},
      {"Unicode blanks are trimmed", "\u00a0Name: a\u00a0\u2003\n", {{{"NAME", "a"}}}},
      {"Unicode name upper-cased", "\u00e9moi: x", {{{"\u00c9MOI", "x"}}}},
      {"header comment after blanks", "  // Name: x\nName: a", {{{"NAME", "a"}}}},
      {"comment is text in free-text mode",
       "\n// not a comment\nName: x",
       {{{"DESCRIPTION", "\n// not a comment Name: x"}}}},
      {"free text without a blank line keeps its indent",
       "  Indented start\nmore",
       {{{"DESCRIPTION", "  Indented start more"}}}},
      {"named free-text line starts the free text",
       "Name: a\nDescription: first\nName: no field\n  %%\nName: b",
       {{{"NAME", "a"}, {"DESCRIPTION", "first Name: no field"}}, {{"NAME", "b"}}}},
      {"several blank lines", "\nA\n\n\nB", {{{"DESCRIPTION", "\nA\n\n\nB"}}}},
      {"indented free-text lines", "N: a\n\nx\n  y\n  z\nw", {{{"N", "a"}, {"DESCRIPTION", "x\n  y\n  z w"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readBoth(c.in), c.want);
  }
}

// Comparing the two readings alone would pass if both were wrong in the same way, so the joined
// text is also checked against a fixed value.
TEST(Read, CrLfReadsLikeLf) {
  const std::string lf = "Name: a\nAlias: b\n c\n\nText one\ntwo\n   three\n\nfour\n%%\n\n";
  std::string crlf;
  for (const char ch : lf) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  EXPECT_EQ(readBoth(crlf), readBoth(lf));
  EXPECT_EQ(readBoth(crlf).at(0).at("DESCRIPTION"), "Text one two\n   three\n\nfour");
}

// The caller chooses which field takes the free text. Its name may come in any case, but the field
// is stored in upper case.
TEST(Read, FreetextNameIsCaseInsensitive) {
  const std::string_view in = "Port: 1\n\nWelcome!\n";
  const Jar want = {{{"PORT", "1"}, {"SERVER.GREETING", "Welcome!\n"}}};
  EXPECT_EQ(readBoth(in, "server.greeting"), want);
  EXPECT_EQ(readBoth(in, "SERVER.Greeting"), want);
}

// Lines around and far past the stream reader's chunk size, so that lines and
// line ends fall on both sides of every read boundary.
TEST(Read, LongLines) {
  // The lengths lie one below, at and one above 64 KiB, one below twice that, and several times
  // past it.
  for (const std::size_t length : {65535u, 65536u, 65537u, 131071u, 300000u}) {
    SCOPED_TRACE(length);
    const std::string value(length, 'v');
    const std::string in = "Name: " + value + "\n\n" + value + "\n" + value + "\n%%\nName: b";
    const Jar got = readBoth(in);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].at("NAME"), value);
    EXPECT_EQ(got[0].at("DESCRIPTION"), value + " " + value);
    EXPECT_EQ(got[1].at("NAME"), "b");
  }
  // The first line is prefix bytes long with its line feed, three of them "A: ", so field B starts
  // at offset prefix. Each step shifts the two short lines, and the CR LF between them, by one
  // byte.
  for (std::size_t prefix = 65532; prefix <= 65540; ++prefix) {
    SCOPED_TRACE(prefix);
    const std::string in = "A: " + std::string(prefix - 4, 'x') + "\nB: y\r\nC: z";
    const Jar got = readBoth(in);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].at("B"), "y");
    EXPECT_EQ(got[0].at("C"), "z");
  }
}

TEST(Read, FromAFile) {
  std::string in(kExample);
  // The example ends with a separator, so these lines start records of their own: 20000 and the
  // example's one make 20001. Each 300th name is empty.
  for (int i = 0; i < 20000; ++i)
    in += "Ref: R" + std::to_string(i) + "\nName: " + std::string(i % 300, 'n') + "\n%%\n";
  // The process id keeps test runs at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("recordjar_test_" + std::to_string(::getpid()) + ".zam");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading.
  std::ofstream(path, std::ios::binary) << in;
  std::ifstream file(path, std::ios::binary);
  const Jar got = Read(file, "description");
  // POSIX lets a file be removed while it is still open, so nothing stays behind even if the
  // checks below fail.
  std::filesystem::remove(path);
  EXPECT_EQ(got.size(), 20001u);
  EXPECT_EQ(got, Read(in, "description"));
}

// Hands out its text, then fails as a broken file or socket would.
class FailingBuf : public std::streambuf {
 public:
  explicit FailingBuf(std::string text) : text_(std::move(text)) {}

 protected:
  // The first call hands out the whole text, which must not be empty, since its first character is
  // returned. The second call throws.
  int_type underflow() override {
    if (given_) throw std::runtime_error("read error");
    given_ = true;
    setg(text_.data(), text_.data(), text_.data() + text_.size());
    return traits_type::to_int_type(text_[0]);
  }

 private:
  std::string text_;
  bool given_ = false;
};

// What arrived before the error is kept, down to the last line without a line feed, and the caller
// learns of the error only from the stream's state.
TEST(Read, ReadErrorEndsInputThere) {
  FailingBuf buf("Name: a\n\nfree\nmore");
  std::istream in(&buf);
  const Jar want = {{{"NAME", "a"}, {"DESCRIPTION", "free more"}}};
  EXPECT_EQ(Read(in, "description"), want);
  EXPECT_TRUE(in.bad());
}

TEST(Read, StreamThatThrowsAtEndIsReadWhole) {
  std::istringstream in("Name: a\nAlias: b");
  // With this mask the stream throws as soon as reaching the end sets one of these bits. Read must
  // keep that exception in and still return the unfinished last line.
  in.exceptions(std::ios::failbit | std::ios::eofbit);
  Jar got;
  EXPECT_NO_THROW(got = Read(in, "description"));
  EXPECT_EQ(got, (Jar{{{"NAME", "a"}, {"ALIAS", "b"}}}));
}

// "first FIELD=line/name ..." for each record, fields in name order.
std::vector<std::string> linesOf(std::string_view in) {
  const LinedJar got = ReadLines(in, "description");
  // Tracking lines must not change what is read.
  EXPECT_EQ(got.jar, Read(in, "description"));
  EXPECT_EQ(got.lines.size(), got.jar.size());
  std::vector<std::string> out;
  // Both sizes bound the loop because EXPECT_EQ carries on after a mismatch, and the shorter list
  // would be read past its end.
  for (std::size_t i = 0; i < got.lines.size() && i < got.jar.size(); ++i) {
    const auto& r = got.lines[i];
    // The sorted copy gives the fields a fixed order, so the strings can be compared.
    std::map<std::string, RecordLines::Field> sorted(r.fields.begin(), r.fields.end());
    std::string s = std::to_string(r.first);
    for (const auto& [name, f] : sorted) s += " " + name + "=" + std::to_string(f.line) + "/" + f.name;
    // Every field of the record has its line, and no other.
    EXPECT_EQ(sorted.size(), got.jar[i].size()) << s;
    for (const auto& [name, value] : got.jar[i]) EXPECT_TRUE(sorted.contains(name)) << name;
    out.push_back(s);
  }
  return out;
}

TEST(ReadLines, WhereRecordsAndFieldsStart) {
  struct Case {
    std::string_view name, in;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"worked example: the comment and separator belong to no record",
       kExample,
       {"3 ALIAS=5/Alias DESCRIPTION=8/ NAME=4/Name REF=3/Ref"}},
      {"a repeated name keeps its first line, a continuation adds none",
       "Name: a\n  more\nname: b\nAlias: X\n%%\n",
       {"1 ALIAS=4/Alias NAME=1/Name"}},
      {"free text right after the separator, with and without a blank line",
       "%%\nSome text.\n%%\n\n\nLater text.\n%%\n",
       {"2 DESCRIPTION=2/", "4 DESCRIPTION=6/"}},
      {"free text named in the header",
       "Ref: A\nDescription: Here.\nMore.\n%%\n",
       {"1 DESCRIPTION=2/Description REF=1/Ref"}},
      {"a trailing blank line is a record of its own", "Ref: A\n%%\n\n", {"1 REF=1/Ref", "3 DESCRIPTION=3/"}},
      {"free text with no text is placed on its blank line",
       "Ref: A\n\n%%\nRef: B\n",
       {"1 DESCRIPTION=2/ REF=1/Ref", "4 REF=4/Ref"}},
      {"comments and CR line ends count as lines", "// one\r\n// two\r\n  Ref: A\r\n", {"3 REF=3/Ref"}},
      {"records without fields take no line", "%%\n%%\n// c\n%%\nName: n\n", {"5 NAME=5/Name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linesOf(c.in), c.want);
  }
}

// Names are padded on the left so that the colons of a record line up, one space before the
// longest: Server.Greeting gets 1 and Zonelinks 7. The width is worked out for each record, the
// fields come in name order, and the free text goes last behind a blank line.
TEST(Write, ExactRecords) {
  const Jar jar = {
      {{"NAME", "Bob"}, {"GENDER", "male"}, {"DESCRIPTION", "The description."}},
      {{"REF", "A1"}},
      {{"DESCRIPTION", "only text"}},
      {{"ZONELINKS", "a\nb"}, {"INVENTORY", ""}, {"SERVER.GREETING", "hi"}},
  };
  EXPECT_EQ(WriteString(jar, "description"),
            " Gender: male\n"
            "   Name: Bob\n"
            "\n"
            "The description.\n"
            "%%\n"
            " Ref: A1\n"
            "%%\n"
            "\n"
            "only text\n"
            "%%\n"
            "       Inventory: \n"
            " Server.Greeting: hi\n"
            "       Zonelinks: a\nb\n"
            "%%\n");
  EXPECT_EQ(WriteString({}, "description"), "");
  // A record without fields still writes its separator, though Read makes no record of that.
  EXPECT_EQ(WriteString({{}}, "description"), "%%\n");
}

// The two calls spell the free-text name differently, so this also shows that its case does not
// matter in writing.
TEST(Write, StreamMatchesString) {
  const Jar jar = Read(kExample, "description");
  std::ostringstream out;
  Write(jar, out, "DESCRIPTION");
  EXPECT_EQ(out.str(), WriteString(jar, "description"));
}

// A letter stays upper case at the start and after white space or ASCII punctuation other than the
// underscore. Digits and underscores do not start a new word, so ON_ACTION becomes On_action and
// 1A becomes 1a.
TEST(Write, TitleCasesNames) {
  struct Case {
    std::string_view stored, written;
  };
  const Case cases[] = {
      {"SERVER.GREETING", "Server.Greeting"},
      {"ZONELINKS", "Zonelinks"},
      {"ON_ACTION", "On_action"},
      {"X-Y Z", "X-Y Z"},
      {"A1B", "A1b"},
      {"1A", "1a"},
      {"\u00c9T\u00c9.\u00c0B", "\u00c9t\u00e9.\u00c0b"},
      {"A\u00b7B", "A\u00b7b"},  // middle dot: not a separator beyond ASCII
      {"A\u00a0B", "A\u00a0B"},  // no-break space: white space separates
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const Jar jar = {{{std::string(c.stored), "v"}}};
    EXPECT_EQ(WriteString(jar, "description"), " " + std::string(c.written) + ": v\n%%\n");
  }
}

TEST(Write, RoundTrip) {
  const Jar jar = Read(kExample, "description");
  EXPECT_EQ(Read(WriteString(jar, "description"), "description"), jar);

  // These values hold only line breaks that the reader keeps, before an indented line or around a
  // blank one. A break between two plain lines would come back as a space.
  const Jar several = {
      {{"NAME", "a"}, {"ALIAS", "X Y"}, {"EXITS", "N→L2 S→L3"}},
      {{"NAME", "b"}, {"DESCRIPTION", "One.\n  Two.\n\nThree."}},
      {{"SERVER.GREETING", "text: with colon"}},
  };
  EXPECT_EQ(Read(WriteString(several, "description"), "description"), several);

  // Free text alone comes back behind the blank line that precedes it.
  const Jar onlyText = {{{"DESCRIPTION", "text"}}};
  EXPECT_EQ(Read(WriteString(onlyText, "description"), "description"), (Jar{{{"DESCRIPTION", "\ntext"}}}));
}

// Text that starts on a line of its own, as an indented first line or text
// alone in its record reads, stays as it was however often it is rewritten.
TEST(Write, RewritingLeavesTextThatStartsOnANewLineAlone) {
  for (const std::string_view file :
       {"Ref: R\n\n  Indented first.\nMore.\n%%\n", "\nAlone.\n%%\n", "Ref: R\n\n  \n\n  Second paragraph.\n%%\n"}) {
    SCOPED_TRACE(file);
    const Jar read = Read(file, "description");
    Jar again = read;
    // Each pass reads what the last one wrote, so a line feed gained or lost per rewrite would
    // show.
    for (int i = 0; i < 3; ++i) again = Read(WriteString(again, "description"), "description");
    EXPECT_EQ(again, read);
  }
}

// A free-text line that trims to "%%" would end its record when read back. The
// first line goes into the header, where the reader takes it as text; a later
// one can not be told from a separator in any form and is kept behind a
// backslash. Either way the record stays one record.
TEST(Write, FreeTextLinesThatReadAsSeparators) {
  // The record and what is read back are listed apart because they may differ: " %%\t" comes back
  // trimmed, and the break before an escaped line becomes a space.
  struct Case {
    std::string_view name;
    Record record;
    std::string_view written;
    Record readBack;
  };
  // A named first line counts towards the padding, so Name is moved right to line up with
  // Description. Only a whole line that trims to %% needs care, and "100%% sure" is written as it
  // is.
  const Case cases[] = {
      {"first line, with a header field",
       {{"NAME", "n"}, {"DESCRIPTION", "%%\n  indented"}},
       "        Name: n\n Description: %%\n  indented\n%%\n",
       {{"NAME", "n"}, {"DESCRIPTION", "%%\n  indented"}}},
      {"first line alone", {{"DESCRIPTION", "%%"}}, " Description: %%\n%%\n", {{"DESCRIPTION", "%%"}}},
      {"first line with blanks around",
       {{"DESCRIPTION", " %%\t"}},
       " Description:  %%\t\n%%\n",
       {{"DESCRIPTION", "%%"}}},
      {"a later line",
       {{"NAME", "n"}, {"DESCRIPTION", "Above.\n%%\n\nBelow."}},
       " Name: n\n\nAbove.\n\\%%\n\nBelow.\n%%\n",
       {{"NAME", "n"}, {"DESCRIPTION", "Above. \\%%\n\nBelow."}}},
      {"a later indented line",
       {{"NAME", "n"}, {"DESCRIPTION", "Above.\n  %%"}},
       " Name: n\n\nAbove.\n\\  %%\n%%\n",
       {{"NAME", "n"}, {"DESCRIPTION", "Above. \\  %%"}}},
      {"%% inside a line is text",
       {{"NAME", "n"}, {"DESCRIPTION", "100%% sure"}},
       " Name: n\n\n100%% sure\n%%\n",
       {{"NAME", "n"}, {"DESCRIPTION", "100%% sure"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string written = WriteString({c.record}, "description");
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(Read(written, "description"), Jar{c.readBack});
  }
  // What the reader makes of a named first line writes back as it was read.
  const Jar read = Read("Ref: R\nDescription: %%\n  more\n%%\nRef: S\n%%\n", "description");
  // The %% after the field name must not end the first record, or its indented line would land in
  // another one.
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(Read(WriteString(read, "description"), "description"), read);
}

}  // namespace
}  // namespace recordjar
