// Real clients, replayed: the bytes that stock telnets and TinTin++ sent to the
// server in captured sessions (see replay/README.md), sent again line by line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"
#include "inflate.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The chunks the client sent ("C" lines), in order.
std::vector<std::string> clientChunks(std::string_view name) {
  std::ifstream in(fs::path(HEARTH_SOURCE_DIR) / "tests" / "e2e" / "replay" / (std::string(name) + ".capture"));
  EXPECT_TRUE(in.is_open()) << name;
  std::vector<std::string> chunks;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("C ")) continue;
    std::istringstream hex(line.substr(2));
    std::string chunk;
    for (std::string byte; hex >> byte;) chunk += static_cast<char>(std::stoi(byte, nullptr, 16));
    chunks.push_back(chunk);
  }
  EXPECT_FALSE(chunks.empty()) << name;
  return chunks;
}

// A chunk the player ended with Enter. (A subnegotiation may hold a line
// feed anywhere; typed lines come in chunks of their own.)
bool endsLine(const std::string& chunk) { return chunk.ends_with('\n') || chunk.ends_with("\r\0"s); }

// Plays a captured session: after each line the player waits for the answer,
// up to its prompt; the answer to the last line is the goodbye, up to the close.
// Everything the server sent, greeting included.
std::string replay(std::uint16_t port, std::string_view name) {
  const auto chunks = clientChunks(name);
  Client c(port);
  std::string got = c.ReadUntil(kPrompt);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    c.Send(chunks[i]);
    if (!endsLine(chunks[i])) continue;
    got += i + 1 == chunks.size() ? c.ReadToClose() : c.ReadUntil(kPrompt);
  }
  return got;
}

bool has(const std::string& haystack, std::string_view needle) { return haystack.find(needle) != std::string::npos; }

struct Session {
  std::string create, login;  // the captures of account creation and of a game
  bool negotiate;
  std::string character;
  std::vector<std::string> negotiated;  // answers of the server the captures show
};

TEST(Replay, RealClientsCreateAnAccountLogInAndPlay) {
  const std::string linemode = "\xff\xfd\x22\xff\xfa\x22\x01\x03\xff\xf0";
  const std::string willEcho = "\xff\xfb\x01";
  const std::string wontEcho = "\xff\xfc\x01";
  const std::string wontTimingMark = "\xff\xfc\x06";
  const Session sessions[] = {
      {"inetutils-create", "inetutils-login", true, "Telly", {linemode, willEcho, wontEcho, wontTimingMark}},
      {"netkit-create", "netkit-login", true, "Telly", {linemode, willEcho, wontEcho, wontTimingMark}},
      {"tintin-create", "tintin-login", true, "Tinny", {willEcho, wontEcho, "\033[35m>\xff\xef"}},
      // Telnet on port 23 with negotiation off: every option refused, the
      // player still gets in, and Ctrl-C costs nothing.
      {"inetutils-off-create", "inetutils-off-login", false, "Telly", {"\xff\xfc\x03", wontTimingMark}},
  };
  for (const auto& s : sessions) {
    SCOPED_TRACE(s.create);
    DataDir data(s.negotiate ? "Telnet.Negotiate: true" : "");
    Server server({data.ConfigPath().string()});
    const std::string created = replay(server.Port(), s.create);
    EXPECT_TRUE(has(created, "Welcome " + s.character + "!")) << created;
    EXPECT_EQ(std::distance(fs::directory_iterator(data.Path() / "players"), fs::directory_iterator()), 1);

    const std::string played = replay(server.Port(), s.login);
    EXPECT_TRUE(has(played, "Welcome back " + s.character + "!")) << played;
    EXPECT_TRUE(has(played, "The Void"));
    EXPECT_TRUE(has(played, "Talking to yourself again?"));
    EXPECT_TRUE(has(played, "You leave this world behind."));
    EXPECT_FALSE(has(created + played, "Eh?"));
    EXPECT_FALSE(has(created + played, "incorrect"));
    for (const auto& answer : s.negotiated) {
      EXPECT_TRUE(has(created + played, answer)) << ::testing::PrintToString(answer);
    }
    if (!s.negotiate) {
      EXPECT_FALSE(has(created + played, willEcho));
    }
  }
}

TEST(Replay, AMudletLikeClientGetsItsGMCP) {
  DataDir data("Telnet.Negotiate: true");
  Server server({data.ConfigPath().string()});
  Client c(server.Port());
  c.ReadUntil(kPrompt);
  for (const auto& chunk : clientChunks("mudlet-like")) c.Send(chunk);
  // The answers to what it agreed to: the charset request, three terminal-type
  // questions and the MSSP variables, in an order that depends on how its bytes
  // were split into reads.
  const std::string send = "\xff\xfa\x18\x01\xff\xf0";
  const std::string msspEnd =
      "\x01UTF-8\x02"
      "1\xff\xf0";
  std::string answers;
  for (int i = 0; i < 3; ++i) answers += c.ReadUntil(send);
  if (!has(answers, msspEnd)) answers += c.ReadUntil(msspEnd);
  EXPECT_TRUE(has(answers, "\xff\xfa\x2a\x01;UTF-8\xff\xf0"));
  EXPECT_TRUE(has(answers,
                  "\xff\xfa\x46\x01NAME\x02Hearth\x01PLAYERS\x02"
                  "0"))
      << answers;
  ASSERT_TRUE(server.WaitForLine("GMCP client of 127.0.0.1:"));
  EXPECT_TRUE(server.WaitForLine(": Mudlet 4.17.2"));
  EXPECT_TRUE(server.WaitForLine(": MUDLET, ANSI-TRUECOLOR, MTTS 2825"));
  EXPECT_TRUE(server.WaitForLine(": accepted UTF-8"));

  std::string got;
  for (const std::string& line :
       {""s, "a mudlet account"s, "a mudlet secret"s, "a mudlet secret"s, "Mudder"s, "m"s, "1"s}) {
    c.Line(line);
    got = c.ReadUntil("\033[35m>\xff\xef");
  }
  // In the world: the room for the map first, then its description.
  const auto info = got.find(
      "\xff\xfa\xc9Room.Info {\"area\":\"Unknown\",\"coords\":\"1,0,0,0\",\"doors\":{},"
      "\"environment\":\"Unknown\",\"exits\":{},\"name\":\"The Void\",\"num\":");
  EXPECT_NE(info, std::string::npos) << got;
  EXPECT_LT(info, got.find("You are in a dark void."));
}

// The same client with compression on offer: it agrees, and everything after
// the start of the stream, its GMCP included, inflates to what it would have
// read in the clear.
TEST(Replay, AMudletLikeClientPlaysCompressed) {
  DataDir data("Telnet.Negotiate: true\nTelnet.Compress: true\n");
  Server server({data.ConfigPath().string()});
  Client c(server.Port());
  EXPECT_NE(c.ReadUntil(kPrompt).find("\xff\xfb\x56"), std::string::npos);  // offered
  CompressedReader r(c);
  for (const auto& chunk : clientChunks("mudlet-mccp")) c.Send(chunk);
  ASSERT_TRUE(server.WaitForLine(": MUDLET, ANSI-TRUECOLOR, MTTS 2825"));
  std::string got;
  for (const std::string& line :
       {""s, "a mudlet account"s, "a mudlet secret"s, "a mudlet secret"s, "Mudder"s, "m"s, "1"s}) {
    c.Line(line);
    got = r.ReadUntil("\033[35m>\xff\xef");
  }
  EXPECT_TRUE(r.Started());
  EXPECT_NE(got.find("\xff\xfa\xc9Room.Info {"), std::string::npos) << got;
  EXPECT_NE(got.find("You are in a dark void."), std::string::npos);
  c.Line("quit");
  r.ReadUntil("\033[35m>\xff\xef");
  c.Line("0");
  EXPECT_NE(r.ReadToClose().find("Bye bye..."), std::string::npos);
  EXPECT_TRUE(r.Stream().Ended());
}

}  // namespace
}  // namespace e2e
