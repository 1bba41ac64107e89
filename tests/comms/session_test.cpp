#include "comms/internal/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "comms/internal/gmcp.hpp"
#include "comms/internal/output.hpp"
#include "log/log.hpp"
#include "text/fold.hpp"

namespace comms::internal {
namespace {

using namespace std::string_literals;

const std::string kOffers = "\xff\xfb\x19\xff\xfb\xc9\xff\xfb\x46\xff\xfb\x2a\xff\xfd\x18\xff\xfd\x1f";

std::string feed(TelnetSession& s, std::string bytes, std::string* reply = nullptr) {
  std::string answer;
  bytes.resize(s.Feed(bytes, answer));
  if (reply != nullptr) *reply = answer;
  return bytes;
}

TEST(Output, ShapeIsTodaysFoldWithoutOptions) {
  const std::string text =
      "\033[32mA line long enough to be folded somewhere along its way across the screen, "
      "surely.\033[0m\nNext.\n";
  EXPECT_EQ(Shape(text, false, {}), text::Fold(text, 80));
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
  EXPECT_EQ(StripColour("\033[1;31mred\033[0m [RED] \033x\033"), "red [RED] x");
}

TEST(Session, FoldWidthFromTheWindow) {
  EXPECT_EQ(FoldWidth(std::nullopt), 80);
  EXPECT_EQ(FoldWidth(0), 80);
  EXPECT_EQ(FoldWidth(1), 20);
  EXPECT_EQ(FoldWidth(60), 60);
  EXPECT_EQ(FoldWidth(65535), 250);
}

TEST(Session, OffersGoInFrontOfTheGreetingOnly) {
  TelnetSession s(true);
  s.Offer();
  EXPECT_EQ(s.Shape("Hi\n", true), kOffers + "Hi\r\n\033[35m>\xff\xf9");
  EXPECT_EQ(s.Shape("Hi\n", false), "Hi\r\n");

  TelnetSession off(false);
  off.Offer();
  EXPECT_EQ(off.Shape("Hi\n", true), "Hi\r\n\033[35m>");
}

TEST(Session, WhatTheClientToldShapesItsOutput) {
  struct Case {
    std::string name, answers;
    int width;
    bool strip;
  };
  const Case cases[] = {
      {"window 60", "\xff\xfb\x1f\xff\xfa\x1f\x00\x3c\x00\x18\xff\xf0"s, 60, false},
      {"window 0 by 0", "\xff\xfb\x1f\xff\xfa\x1f\x00\x00\x00\x00\xff\xf0"s, 80, false},
      {"window 65535 by 65535", "\xff\xfb\x1f\xff\xfa\x1f\xff\xff\xff\xff\xff\xff\xff\xff\xff\xf0", 250, false},
      {"a dumb terminal",
       "\xff\xfb\x18\xff\xfa\x18\x00"
       "DUMB\xff\xf0\xff\xfa\x18\x00"
       "DUMB\xff\xf0"s,
       80, true},
      {"MTTS with ANSI",
       "\xff\xfb\x18\xff\xfa\x18\x00X\xff\xf0\xff\xfa\x18\x00Y\xff\xf0\xff\xfa\x18\x00MTTS 137\xff\xf0"s, 80, false},
      {"MTTS without ANSI",
       "\xff\xfb\x18\xff\xfa\x18\x00X\xff\xf0\xff\xfa\x18\x00Y\xff\xf0\xff\xfa\x18\x00MTTS 4\xff\xf0"s, 80, true},
      {"a screen reader",
       "\xff\xfb\x1f\xff\xfa\x1f\x00\x3c\x00\x18\xff\xf0\xff\xfb\x18\xff\xfa\x18\x00X\xff\xf0\xff\xfa"s
       "\x18\x00Y\xff\xf0\xff\xfa\x18\x00MTTS 65\xff\xf0"s,
       0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetSession s(true);
    s.Offer();
    EXPECT_EQ(feed(s, c.answers), "");
    const OutputOptions o = s.Options();
    EXPECT_EQ(o.width, c.width);
    EXPECT_EQ(o.stripColour, c.strip);
    EXPECT_TRUE(o.escapeIAC);
  }
}

TEST(Session, HiddenLinesEndOnALineOfTheirOwn) {
  TelnetSession s(true);
  EXPECT_EQ(s.HideInput(true), "\xff\xfb\x01");
  feed(s, "\xff\xfd\x01");
  EXPECT_EQ(s.HideInput(true), "\r\n");  // the password read, its confirmation next
  EXPECT_EQ(s.HideInput(false), "\xff\xfc\x01\r\n");
  EXPECT_EQ(s.HideInput(false), "");

  // A client that did not agree echoes the line itself.
  TelnetSession refused(true);
  refused.HideInput(true);
  feed(refused, "\xff\xfe\x01");
  EXPECT_EQ(refused.HideInput(false), "");
}

// The play page over a WebSocket, with negotiation on or off: it is told, not
// asked, and gets what a telnet stream needs and nothing it did not ask for.
TEST(Session, AWebSocketIsToldOfHiddenInputAndOfferedNothing) {
  for (const bool negotiate : {false, true}) {
    SCOPED_TRACE(negotiate);
    TelnetSession s(negotiate, Channel::kWebSocket);
    s.Offer();
    EXPECT_EQ(s.Shape("Hi\xff\n", true), "Hi\xff\xff\r\n\033[35m>");  // no offers, no go-ahead
    EXPECT_EQ(s.HideInput(true), "\xff\xfb\x01");
    EXPECT_EQ(s.HideInput(true), "");  // no line end: the page shows no line for a hidden one
    // A client that agrees changes nothing; the statement already stood.
    std::string reply;
    feed(s, "\xff\xfd\x01", &reply);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(s.HideInput(false), "\xff\xfc\x01");
    EXPECT_EQ(s.HideInput(false), "");
  }
  // Asked for, a prompt mark is given.
  TelnetSession s(true, Channel::kWebSocket);
  std::string reply;
  feed(s, "\xff\xfd\x19", &reply);
  EXPECT_EQ(reply, "\xff\xfb\x19");
  EXPECT_EQ(s.Shape("Hi\n", true), "Hi\r\n\033[35m>\xff\xef");
}

TEST(Session, MSSPAnswersWithTheServersFacts) {
  TelnetSession s(true);
  s.SetPeer("127.0.0.1:5555", 4001);
  s.Offer();
  std::string reply;
  feed(s, "\xff\xfd\x46", &reply);
  ASSERT_TRUE(reply.starts_with("\xff\xfa\x46") && reply.ends_with("\xff\xf0")) << reply;
  for (const std::string& want : {"\x01NAME\x02Hearth"s,
                                  "\x01PLAYERS\x02"
                                  "0"s,
                                  "\x01PORT\x02"
                                  "4001"s,
                                  "\x01UPTIME\x02" + std::to_string(ServerStarted()),
                                  "\x01"
                                  "CODEBASE\x02Hearth "s}) {
    EXPECT_NE(reply.find(want), std::string::npos) << want;
  }
}

TEST(Session, GMCPCoreMessages) {
  logging::Capture log;
  TelnetSession s(true);
  s.SetPeer("peer", 4001);
  s.Offer();
  std::string reply;
  feed(s,
       "\xff\xfd\xc9"
       "\xff\xfa\xc9"
       "Core.Hello {\"client\":\"Mudlet\",\"version\":\"4.17.2\"}\xff\xf0"
       "\xff\xfa\xc9"
       "Core.Supports.Set [\"Char 1\",\"Room 1\"]\xff\xf0"
       "\xff\xfa\xc9"
       "core.supports.add [\"Comm.Channel 1\"]\xff\xf0"
       "\xff\xfa\xc9"
       "Core.Supports.Remove [\"Char\"]\xff\xf0"
       "\xff\xfa\xc9"
       "Core.Ping\xff\xf0",
       &reply);
  EXPECT_EQ(reply,
            "\xff\xfa\xc9"
            "Core.Ping\xff\xf0");
  EXPECT_TRUE(s.Supports("Room"));
  EXPECT_TRUE(s.Supports("comm"));
  EXPECT_FALSE(s.Supports("Char"));
  EXPECT_FALSE(s.Supports("Ro"));
  EXPECT_EQ(s.Data("Room.Info", "{}"), "\xff\xfa\xc9Room.Info {}\xff\xf0");
  EXPECT_EQ(s.Data("Char.Vitals", "{}"), "");

  // Broken JSON changes nothing and is logged once for the connection.
  feed(s,
       "\xff\xfa\xc9"
       "Core.Supports.Set [\"Room 1\"\xff\xf0"
       "\xff\xfa\xc9"
       "Core.Supports.Set {\"Room\": 1}\xff\xf0"
       "\xff\xfa\xc9"
       "Core.Hello [1]\xff\xf0");
  EXPECT_TRUE(s.Supports("Room"));
  const auto lines = log.Lines();
  int malformed = 0;
  for (const auto& line : lines) malformed += line.starts_with("Ignoring malformed GMCP from peer");
  EXPECT_EQ(malformed, 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "GMCP client of peer: Mudlet 4.17.2"), lines.end());
}

// What a client says of itself is logged once, however often it says it.
TEST(Session, CharsetAndGMCPHelloAreLoggedOncePerConnection) {
  logging::Capture log;
  TelnetSession s(true);
  s.SetPeer("peer", 4001);
  s.Offer();
  feed(s, "\xff\xfd\x2a\xff\xfd\xc9");
  std::string flood;
  for (int i = 0; i < 100; ++i) {
    flood += "\xff\xfa\x2a\x02UTF-8\xff\xf0";
    flood +=
        "\xff\xfa\xc9"
        "Core.Hello {\"client\":\"Flood\",\"version\":\"" +
        std::to_string(i) + "\"}\xff\xf0";
  }
  feed(s, flood);
  const auto lines = log.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Charset of peer: accepted UTF-8"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "GMCP client of peer: Flood 0"), 1);
  EXPECT_EQ(lines.size(), 2u);
}

TEST(GMCP, PackagesAreBounded) {
  GMCPClient c;
  std::string many = "Core.Supports.Set [";
  for (std::size_t i = 0; i < 2 * kMaxGMCPPackages; ++i) many += (i ? ",\"P" : "\"P") + std::to_string(i) + " 1\"";
  many += ",\"Room 1\"]";
  EXPECT_FALSE(c.Handle(many).malformed);
  EXPECT_TRUE(c.Supports("P0"));
  EXPECT_FALSE(c.Supports("Room"));  // past the bound
}

// A WebSocket is encrypted or carried by the page: never compressed.
TEST(TelnetSession, AWebSocketIsNeverCompressed) {
  TelnetSession web(true, Channel::kWebSocket, true);
  std::string reply;
  feed(web, "\xff\xfd\x56", &reply);
  EXPECT_EQ(reply, "\xff\xfc\x56");
  EXPECT_EQ(web.TakeCompression(), TelnetSession::Compression::kUnchanged);
  TelnetSession stream(true, Channel::kStream, true);
  feed(stream, "\xff\xfd\x56", &reply);
  EXPECT_EQ(reply, "\xff\xfb\x56");
  EXPECT_EQ(stream.TakeCompression(), TelnetSession::Compression::kStart);
}

}  // namespace
}  // namespace comms::internal
