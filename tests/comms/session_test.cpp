/*
 * Drives a TelnetSession with raw client bytes and compares its answers, its shaped output and its
 * log lines byte for byte. Most tests build a session from options(), let it make its offers, push
 * the client's side in through feed(), and then look at the state this left behind: width and
 * colour, hidden input, GMCP packages or compression. The order matters, since what a client has
 * agreed to decides what later calls return. WebSocket and encrypted sessions are set against
 * plain streams where their rules differ.
 */
#include "comms/internal/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "attr/attr.hpp"
#include "logging/log.hpp"

namespace comms::internal {
namespace {

using namespace std::string_literals;

// Six commands of three bytes: WILL (\xfb) for options 19, c9, 46 and 2a, then DO (\xfd) for 18
// and 1f, all in hexadecimal. The order is part of the check, because the string is compared
// whole.
const std::string kOffers = "\xff\xfb\x19\xff\xfb\xc9\xff\xfb\x46\xff\xfb\x2a\xff\xfd\x18\xff\xfd\x1f";

// The connections' options, with negotiation on or off, and compression.
std::shared_ptr<const Options> options(bool negotiate, bool compress = false) {
  auto o = std::make_shared<Options>();
  o->telnet.Negotiate = negotiate;
  o->telnet.Compress = compress;
  return o;
}

std::string feed(TelnetSession& s, std::string bytes, std::string* reply = nullptr) {
  std::string answer;
  // Feed returns how many bytes of plain text remain, and the rest is cut off, so input made up of
  // commands alone comes back empty.
  bytes.resize(s.Feed(bytes, answer));
  // The reply is replaced, not added to, so one string can serve several calls.
  if (reply != nullptr) *reply = answer;
  return bytes;
}

TEST(Session, FoldWidthFromTheWindow) {
  // No width and a width of 0 both mean 80; other widths are held between 20 and 250, so 1 becomes
  // 20 and 65535 becomes 250.
  EXPECT_EQ(FoldWidth(std::nullopt), 80);
  EXPECT_EQ(FoldWidth(0), 80);
  EXPECT_EQ(FoldWidth(1), 20);
  EXPECT_EQ(FoldWidth(60), 60);
  EXPECT_EQ(FoldWidth(65535), 250);
}

TEST(Session, OffersGoInFrontOfTheGreetingOnly) {
  TelnetSession s(options(true));
  s.Offer();
  // The offers come out with the first shaped text and are then used up. The second argument asks
  // for a prompt, which ends in a go-ahead (\xff\xf9) while the client has not agreed to another
  // mark.
  EXPECT_EQ(s.Shape("Hi\n", true), kOffers + "Hi\r\n\033[35m>\xff\xf9");
  EXPECT_EQ(s.Shape("Hi\n", false), "Hi\r\n");

  TelnetSession off(options(false));
  off.Offer();
  EXPECT_EQ(off.Shape("Hi\n", true), "Hi\r\n\033[35m>");
}

TEST(Session, WhatTheClientToldShapesItsOutput) {
  struct Case {
    std::string name, answers;
    int width;
    bool strip;
  };
  // A window of \x00\x3c by \x00\x18 is 60 columns by 24 rows, and \xff inside the data is sent
  // twice. A terminal type given twice running ends the list. In MTTS, 1 stands for ANSI and 64
  // for a screen reader: 137 is 128+8+1 and keeps colour, 4 loses it, and 65 loses it too and
  // turns folding off with width 0. DUMB stands in a literal of its own because D would be read as
  // part of the hex escape, and the s suffix keeps the zero bytes.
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
    TelnetSession s(options(true));
    s.Offer();
    EXPECT_EQ(feed(s, c.answers), "");
    const telnet::OutputOptions o = s.Shaping();
    EXPECT_EQ(o.width, c.width);
    EXPECT_EQ(o.stripColour, c.strip);
    EXPECT_TRUE(o.escapeIAC);
  }
}

TEST(Session, HiddenLinesEndOnALineOfTheirOwn) {
  TelnetSession s(options(true));
  // WILL ECHO makes the client stop echoing. Once it agrees, the Enter key is not shown either, so
  // the session supplies the line end after each hidden line; a call that changes nothing when
  // input is already visible sends nothing.
  EXPECT_EQ(s.HideInput(true), "\xff\xfb\x01");
  feed(s, "\xff\xfd\x01");
  EXPECT_EQ(s.HideInput(true), "\r\n");  // the password read, its confirmation next
  EXPECT_EQ(s.HideInput(false), "\xff\xfc\x01\r\n");
  EXPECT_EQ(s.HideInput(false), "");

  // A client that did not agree echoes the line itself.
  TelnetSession refused(options(true));
  refused.HideInput(true);
  feed(refused, "\xff\xfe\x01");
  EXPECT_EQ(refused.HideInput(false), "");
}

// The play page over a WebSocket, with negotiation on or off: it is told, not
// asked, and gets what a telnet stream needs and nothing it did not ask for.
TEST(Session, AWebSocketIsToldOfHiddenInputAndOfferedNothing) {
  for (const bool negotiate : {false, true}) {
    SCOPED_TRACE(negotiate);
    TelnetSession s(options(negotiate), Channel::kWebSocket);
    s.Offer();
    // The \xff in the text is doubled even with negotiation off, since the page still reads the
    // stream as telnet and would take a single one for the start of a command.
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
  TelnetSession s(options(true), Channel::kWebSocket);
  std::string reply;
  feed(s, "\xff\xfd\x19", &reply);
  EXPECT_EQ(reply, "\xff\xfb\x19");
  // Having agreed to option 19, the client gets \xff\xef after the prompt where a plain stream
  // without it gets \xff\xf9.
  EXPECT_EQ(s.Shape("Hi\n", true), "Hi\r\n\033[35m>\xff\xef");
}

TEST(Session, MSSPAnswersWithTheServersFacts) {
  TelnetSession s(options(true));
  s.SetPeer("127.0.0.1:5555", 4001);
  s.Offer();
  std::string reply;
  // The client's DO is enough to bring the whole payload, with no second WILL, because the option
  // was already offered.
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

// What the game tells comes from the providers the server passes in.
TEST(Session, TheGamesFactsComeFromItsProviders) {
  auto o = std::make_shared<Options>();
  o->telnet.Negotiate = true;
  o->facts.players = [] { return std::int64_t{7}; };
  o->facts.version = "1.2.3";
  const std::shared_ptr<has::Thing> room = attr::NewThing();
  o->facts.roomInfo = [room](const std::shared_ptr<has::Thing>& location) -> std::optional<std::string> {
    // An empty optional means that there is nothing to tell of the location, and Located() then
    // returns an empty string.
    if (location != room) return std::nullopt;
    return "{\"num\":1}";
  };
  TelnetSession s(o);
  s.Offer();
  std::string reply;
  feed(s,
       "\xff\xfd\x46\xff\xfd\xc9"
       "\xff\xfa\xc9"
       "Core.Supports.Set [\"Room 1\"]\xff\xf0",
       &reply);
  // The \x01 after the 7 pins the value's end, so 70 would not pass.
  EXPECT_NE(reply.find("\x01PLAYERS\x02"
                       "7\x01"),
            std::string::npos);
  EXPECT_NE(reply.find("\x01"
                       "CODEBASE\x02Hearth 1.2.3\x01"),
            std::string::npos);
  EXPECT_EQ(s.Located(room), "\xff\xfa\xc9Room.Info {\"num\":1}\xff\xf0");
  EXPECT_EQ(s.Located(attr::NewThing()), "");
}

TEST(Session, GMCPCoreMessages) {
  logging::Capture log;
  TelnetSession s(options(true));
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
  // Of the five messages only the ping is answered; the others change state or the log. Set gives
  // Char and Room, add brings in Comm.Channel, and Remove takes Char away again.
  EXPECT_EQ(reply,
            "\xff\xfa\xc9"
            "Core.Ping\xff\xf0");
  EXPECT_TRUE(s.Supports("Room"));
  // Package names match without regard to case and at whole parts: "comm" is found through
  // Comm.Channel, while "Ro" is not found through Room.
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
  // An array left open, an object where an array belongs and an array where an object belongs:
  // three faults, one line.
  EXPECT_EQ(malformed, 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "GMCP client of peer: Mudlet 4.17.2"), lines.end());
}

// What a client says of itself is logged once, however often it says it.
TEST(Session, CharsetAndGMCPHelloAreLoggedOncePerConnection) {
  logging::Capture log;
  TelnetSession s(options(true));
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
  // The client sends 200 messages, and the hello differs each time, so the limit holds per
  // connection and not per distinct text; version 0 is the one kept.
  EXPECT_EQ(lines.size(), 2u);
}

// A WebSocket is encrypted or carried by the page, and TLS is encrypted: never
// compressed.
TEST(TelnetSession, OnlyAStreamInTheClearIsCompressed) {
  TelnetSession web(options(true, true), Channel::kWebSocket);
  std::string reply;
  feed(web, "\xff\xfd\x56", &reply);
  EXPECT_EQ(reply, "\xff\xfc\x56");
  EXPECT_EQ(web.TakeCompression(), TelnetSession::Compression::kUnchanged);
  TelnetSession stream(options(true, true), Channel::kStream);
  feed(stream, "\xff\xfd\x56", &reply);
  EXPECT_EQ(reply, "\xff\xfb\x56");
  EXPECT_EQ(stream.TakeCompression(), TelnetSession::Compression::kStart);
  // Only the encrypted flag differs from the stream before it, and it alone turns the answer from
  // WILL into WONT.
  TelnetSession tls(options(true, true), Channel::kStream, /*encrypted=*/true);
  feed(tls, "\xff\xfd\x56", &reply);
  EXPECT_EQ(reply, "\xff\xfc\x56");
  EXPECT_EQ(tls.TakeCompression(), TelnetSession::Compression::kUnchanged);
}

}  // namespace
}  // namespace comms::internal
