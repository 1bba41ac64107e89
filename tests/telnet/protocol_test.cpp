#include "telnet/protocol.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace telnet {
namespace {

using namespace std::string_literals;

// The data Feed leaves of bytes, fed in one piece.
std::string feed(Protocol& t, std::string bytes) {
  const std::size_t n = t.Feed(bytes);
  for (std::size_t i = n; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i << " not wiped";
  return bytes.substr(0, n);
}

// The same, one byte per call: the state must carry over between reads.
std::string feedBytewise(Protocol& t, const std::string& bytes) {
  std::string data;
  for (const char c : bytes) data += feed(t, std::string(1, c));
  return data;
}

// A client that has answered our offers the way MUD clients do.
Protocol negotiated(std::string_view answers) {
  Protocol t(true);
  t.Offer();
  (void)t.TakeOutput();
  (void)feed(t, std::string(answers));
  (void)t.TakeOutput();
  (void)t.TakeEvents();
  return t;
}

TEST(Protocol, CommandsLeaveTheDataWhateverTheReads) {
  struct Case {
    std::string name, in, data;
  };
  const Case cases[] = {
      {"plain line", "look\r\n", "look\r\n"},
      {"IAC IAC is a data byte",
       "a\xff\xff"
       "b\n",
       "a\xff"
       "b\n"},
      {"CR NUL ends a line", "look\r\0next\r\0"s, "look\r\nnext\r\n"},
      {"NUL elsewhere is data", "a\0b"s, "a\0b"s},
      {"two-byte commands",
       "a\xff\xf1\xff\xf2\xff\xf3\xff\xf4\xff\xf5\xff\xf7\xff\xf8\xff\xf9\xff\xef\xff\xf0"
       "b",
       "ab"},
      {"Ctrl-C of telnet", "\xff\xf4\xff\xfd\x06say hi\r\n", "say hi\r\n"},
      {"negotiation", "\xff\xfd\x26\xff\xfb\x26\xff\xfd\x03\xff\xfb\x18look\r\n", "look\r\n"},
      // A window 10 wide and 13 high: neither byte is a line end.
      {"subnegotiation with 10 and 13",
       "a\xff\xfa\x1f\x00\x0a\x00\x0d\xff\xf0"
       "b"s,
       "ab"},
      {"escaped IAC in a subnegotiation", "\xff\xfa\xc9x\xff\xffy\xff\xf0z", "z"},
      {"a command ends an unterminated subnegotiation",
       "\xff\xfa\x18"
       "abc\xff\xfb\x01"
       "d",
       "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Protocol whole(false);
    EXPECT_EQ(feed(whole, c.in), c.data);
    Protocol bytewise(false);
    EXPECT_EQ(feedBytewise(bytewise, c.in), c.data);
  }
}

TEST(Protocol, WithoutNegotiationEveryOptionIsRefusedOnceAndNothingIsOffered) {
  Protocol t(false);
  t.Offer();
  t.HideInput(true);
  EXPECT_EQ(t.TakeOutput(), "");
  std::string repeated;
  for (int i = 0; i < 1000; ++i) repeated += "\xff\xfb\x18\xff\xfd\x01\xff\xfc\x1f\xff\xfe\x19";
  EXPECT_EQ(feed(t, repeated), "");
  // WILL TTYPE gets DONT, DO ECHO gets WONT, once; WONT and DONT need no answer.
  EXPECT_EQ(t.TakeOutput(), "\xff\xfe\x18\xff\xfc\x01");
  EXPECT_EQ(t.PromptMark(), "");
  EXPECT_TRUE(t.Negotiated());
  EXPECT_EQ(feed(t, "\xff\xf6"), "");  // no answer to AYT either
  EXPECT_EQ(t.TakeOutput(), "");
}

// Options the server never takes keep no state of their own but the refusal:
// each side of each such option is refused once, whichever options came before.
TEST(Protocol, WithNegotiationAnOptionNeverTakenIsRefusedOncePerSide) {
  Protocol t(true);
  std::string in, want;
  for (const unsigned char opt : {0, 5, 99, 255}) {
    const std::string o(1, static_cast<char>(opt));
    in += "\xff\xfd" + o + "\xff\xfb" + o + "\xff\xfd" + o + "\xff\xfb" + o + "\xff\xfc" + o;
    want += "\xff\xfc" + o + "\xff\xfe" + o;  // DO gets WONT, WILL gets DONT
  }
  EXPECT_EQ(feed(t, in), "");
  EXPECT_EQ(t.TakeOutput(), want);
  EXPECT_FALSE(t.Ours(0));
  EXPECT_FALSE(t.Theirs(99));
  // The options it takes are untouched by those refusals.
  feed(t, "\xff\xfb\x1f");  // WILL NAWS
  EXPECT_EQ(t.TakeOutput(), "\xff\xfd\x1f");
  EXPECT_TRUE(t.Theirs(kWindowSize));
}

TEST(Protocol, OffersOnceInTheirOrder) {
  Protocol t(true);
  t.Offer();
  EXPECT_EQ(t.TakeOutput(), "\xff\xfb\x19\xff\xfb\xc9\xff\xfb\x46\xff\xfb\x2a\xff\xfd\x18\xff\xfd\x1f");
  t.Offer();
  EXPECT_EQ(t.TakeOutput(), "");
  // Answers to our own offers are acknowledgements, never answered again.
  feed(t, "\xff\xfd\x19\xff\xfd\x19\xff\xfe\xc9\xff\xfe\x46");
  EXPECT_EQ(t.TakeOutput(), "");
  EXPECT_TRUE(t.Ours(kEndOfRecord));
  EXPECT_FALSE(t.Ours(kGMCP));
}

TEST(Protocol, PromptMarkFollowsWhatTheClientAgreed) {
  {
    Protocol silent(true);
    silent.Offer();
    EXPECT_EQ(silent.PromptMark(), "\xff\xf9");  // go-ahead until told otherwise
  }
  {
    Protocol t = negotiated("\xff\xfd\x19");
    EXPECT_EQ(t.PromptMark(), "\xff\xef");
    feed(t, "\xff\xfe\x19");
    EXPECT_EQ(t.TakeOutput(), "\xff\xfc\x19");
    EXPECT_EQ(t.PromptMark(), "\xff\xf9");
  }
  {
    Protocol t = negotiated("\xff\xfe\x19");
    feed(t, "\xff\xfd\x03");
    EXPECT_EQ(t.TakeOutput(), "\xff\xfb\x03");  // we agree to suppress go-ahead
    EXPECT_EQ(t.PromptMark(), "");
    feed(t, "\xff\xfd\x19");
    EXPECT_EQ(t.TakeOutput(), "\xff\xfb\x19");  // EOR asked for later still counts
    EXPECT_EQ(t.PromptMark(), "\xff\xef");
  }
}

TEST(Protocol, EchoIsClaimedOnlyWhileInputIsHidden) {
  Protocol t = negotiated("");
  // Unasked, we do not echo.
  feed(t, "\xff\xfd\x01\xff\xfd\x01");
  EXPECT_EQ(t.TakeOutput(), "\xff\xfc\x01");
  t.HideInput(true);
  EXPECT_EQ(t.TakeOutput(), "\xff\xfb\x01");
  feed(t, "\xff\xfd\x01");
  EXPECT_EQ(t.TakeOutput(), "");
  EXPECT_TRUE(t.Ours(kEcho));
  t.HideInput(false);
  EXPECT_EQ(t.TakeOutput(), "\xff\xfc\x01");
  EXPECT_FALSE(t.Ours(kEcho));
  // Asked again without the acknowledgement of the WONT, as TinTin++ does.
  t.HideInput(true);
  EXPECT_EQ(t.TakeOutput(), "\xff\xfb\x01");
  feed(t, "\xff\xfe\x01");  // declined
  t.HideInput(false);
  t.HideInput(true);
  EXPECT_EQ(t.TakeOutput(), "");  // not asked again
}

TEST(Protocol, WindowSizeTakesEscapedBytes) {
  Protocol t = negotiated("\xff\xfb\x1f");
  EXPECT_FALSE(t.Width());
  EXPECT_EQ(feed(t, "x\xff\xfa\x1f\x00\xff\xff\x00\x0a\xff\xf0y"s), "xy");
  EXPECT_EQ(t.Width(), 255);
  EXPECT_TRUE(t.TakeEvents() & Protocol::kWidthChanged);
  feed(t, "\xff\xfa\x1f\xff\xff\xff\xff\xff\xff\xff\xff\xff\xf0");
  EXPECT_EQ(t.Width(), 65535);
  feed(t, "\xff\xfa\x1f\x00\x3c\xff\xf0"s);  // too short: ignored
  EXPECT_EQ(t.Width(), 65535);
  feed(t, "\xff\xfc\x1f");
  EXPECT_FALSE(t.Width());
}

TEST(Protocol, TerminalTypeAsksUntilThreeNamesOrARepeat) {
  const std::string send = "\xff\xfa\x18\x01\xff\xf0";
  {
    Protocol t = negotiated("");
    feed(t, "\xff\xfb\x18");
    EXPECT_EQ(t.TakeOutput(), send);
    feed(t, "\xff\xfa\x18\x00Mudlet\xff\xf0"s);
    EXPECT_EQ(t.TakeOutput(), send);
    feed(t, "\xff\xfa\x18\x00xterm-256color\xff\xf0"s);
    EXPECT_EQ(t.TakeOutput(), send);
    feed(t, "\xff\xfa\x18\x00MTTS 137\xff\xf0"s);
    EXPECT_EQ(t.TakeOutput(), "");
    EXPECT_TRUE(t.TakeEvents() & Protocol::kTerminalKnown);
    EXPECT_EQ(t.TerminalNames(), (std::vector<std::string>{"MUDLET", "XTERM-256COLOR", "MTTS 137"}));
    EXPECT_EQ(t.MTTS(), 137u);
    feed(t, "\xff\xfa\x18\x00LATE\xff\xf0"s);
    EXPECT_EQ(t.TerminalNames().size(), 3u);
  }
  {
    Protocol t = negotiated("\xff\xfb\x18");
    feed(t,
         "\xff\xfa\x18\x00"
         "DUMB\xff\xf0\xff\xfa\x18\x00"
         "DUMB\xff\xf0"s);
    EXPECT_EQ(t.TakeOutput(), send);  // one more question after the first name only
    EXPECT_EQ(t.TerminalNames(), std::vector<std::string>{"DUMB"});
    EXPECT_FALSE(t.MTTS());
  }
}

TEST(Protocol, AgreedOptionsStartTheirExchanges) {
  Protocol t = negotiated("");
  feed(t, "\xff\xfd\x2a");
  EXPECT_EQ(t.TakeOutput(), "\xff\xfa\x2a\x01;UTF-8\xff\xf0");
  feed(t, "\xff\xfa\x2a\x02UTF-8\xff\xf0");
  EXPECT_TRUE(t.TakeEvents() & Protocol::kCharsetAnswered);
  EXPECT_EQ(t.CharsetAnswer(), "accepted UTF-8");

  feed(t, "\xff\xfd\x46");
  EXPECT_TRUE(t.TakeEvents() & Protocol::kMSSPWanted);

  // GMCP subnegotiations count only once GMCP is agreed.
  feed(t,
       "\xff\xfa\xc9"
       "Core.Ping\xff\xf0");
  EXPECT_TRUE(t.TakeGMCP().empty());
  feed(t,
       "\xff\xfd\xc9\xff\xfa\xc9"
       "Core.Ping\xff\xf0");
  EXPECT_EQ(t.TakeGMCP(), std::vector<std::string>{"Core.Ping"});

  // A stock telnet asks for LINEMODE; editing stays with it.
  feed(t, "\xff\xfb\x22");
  EXPECT_EQ(t.TakeOutput(), "\xff\xfd\x22\xff\xfa\x22\x01\x03\xff\xf0");
}

TEST(Protocol, EraseKeyOfACharacterModeClientIsABackspace) {
  Protocol lineMode = negotiated("");
  EXPECT_EQ(feed(lineMode, "ab\x7f"), "ab\x7f");
  Protocol characterMode = negotiated("\xff\xfd\x03");
  EXPECT_EQ(feed(characterMode, "ab\x7f"), "ab\b");
  Protocol editing = negotiated("\xff\xfd\x03\xff\xfb\x22");
  EXPECT_EQ(feed(editing, "ab\x7f"), "ab\x7f");
}

TEST(Protocol, AreYouThereIsAnsweredOncePerRead) {
  Protocol t = negotiated("");
  EXPECT_EQ(feed(t, "\xff\xf6\xff\xf6\xff\xf6"), "");
  EXPECT_EQ(t.TakeOutput(), "\r\n[Yes]\r\n");
}

TEST(Protocol, AnOverlongSubnegotiationIsDroppedAndDataFollows) {
  Protocol t = negotiated("\xff\xfd\xc9");
  std::string in = "\xff\xfa\xc9" + std::string(kMaxSubnegotiation, 'a') + "look\r\n";
  EXPECT_EQ(feed(t, in), "look\r\n");
  EXPECT_TRUE(t.TakeGMCP().empty());
  // Exactly at the cap it still counts.
  in = "\xff\xfa\xc9" + std::string(kMaxSubnegotiation, 'a') + "\xff\xf0";
  EXPECT_EQ(feed(t, in), "");
  EXPECT_EQ(t.TakeGMCP().at(0).size(), kMaxSubnegotiation);
}

TEST(Protocol, TenMegabytesOfIACAreHalfAsMuchData) {
  Protocol t = negotiated("");
  const std::string chunk(511, '\xff');  // odd: every other read starts inside a pair
  const std::size_t reads = 20522;       // an even number of reads: just over 10 MiB
  std::size_t data = 0;
  for (std::size_t i = 0; i < reads; ++i) {
    std::string bytes = chunk;
    const std::size_t n = t.Feed(bytes);
    ASSERT_TRUE(
        std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), [](char c) { return c == '\xff'; }));
    data += n;
  }
  EXPECT_EQ(data, reads * chunk.size() / 2);
  EXPECT_EQ(t.TakeOutput(), "");
}

TEST(Protocol, FramingDoublesIAC) {
  EXPECT_EQ(Subnegotiation(kGMCP,
                           "a\xff"
                           "b"),
            "\xff\xfa\xc9"
            "a\xff\xff"
            "b\xff\xf0");
  std::string out;
  AppendEscaped(out, "\xff\xff");
  EXPECT_EQ(out, "\xff\xff\xff\xff");
}

}  // namespace
}  // namespace telnet
