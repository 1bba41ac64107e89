// Output that waits for a client: a player who reads slower than a crowd's
// commands come stays in the world, and the ends of a connection lose none of
// the answers already written.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>

#include "harness.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

// What a player is told, once for each spell in which others' output to them was dropped.
const std::string kLost =
    Wire("\033[31m\nYour client fell behind: some of what happened around you was lost.\n\033[0m");

std::size_t count(std::string_view in, std::string_view what) {
  std::size_t n = 0;
  for (auto at = in.find(what); at != std::string_view::npos; at = in.find(what, at + what.size())) ++n;
  return n;
}

struct ZoneData : DataDir {
  ZoneData() { Write("zones/test.zam", kHallAndYard); }
};

class BacklogE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.WaitForLine("Loaded test.zam: Testing Grounds (TEST)")); }

  ZoneData data_;
  Server server_{{data_.ConfigPath().string()}};
};

// Bob looks around thousands of times in one write while Ann, in the same room,
// reads nothing: what she is told of it piles up past the cap. She is not put
// out of the world: what would pass the cap is dropped, she is told once, and
// her own command is answered after the rest.
TEST_F(BacklogE2E, APlayerWhoFallsBehindStaysInTheWorld) {
  Client ann(server_.Port(), nullptr, /*receiveBuffer=*/4096);
  EnterWorld(ann, "Ann");
  Client bob(server_.Port());
  EnterWorld(bob, "Bob");

  std::string batch;
  for (int i = 0; i < 8000; ++i) batch += "look\n";
  batch += "get MARKBOB\n";
  // Bob's answers must be read while he sends, or the server stops reading him.
  std::thread sender([&bob, &batch] { bob.Send(batch); });
  bob.ReadUntil("MARKBOB", 4 * kPatience);
  sender.join();
  bob.ReadUntil(kPrompt);

  ann.Line("get MARKANN");
  const std::string seen = ann.ReadUntil("MARKANN", 4 * kPatience);
  EXPECT_EQ(count(seen, kLost), 1u);
  EXPECT_GT(count(seen, "Bob starts looking around."), 1000u);
  ann.ReadUntil(kPrompt);

  bob.Line("who");
  EXPECT_NE(bob.ReadUntil(kPrompt).find("Ann"), std::string::npos);
  EXPECT_TRUE(server_.WaitForLine("Output dropped for a client that is behind: " + ann.Addr()));
  for (const auto& line : server_.Lines()) EXPECT_EQ(line.find("No buffer space"), std::string::npos) << line;
}

// A client that sends its commands and then ends its sending side, as a script
// piped into a network tool does, still reads: every answer reaches it, and so
// does the goodbye of the player leaving the world.
TEST_F(BacklogE2E, AClientThatEndsItsSendingStillGetsEveryAnswer) {
  Client ann(server_.Port(), nullptr, /*receiveBuffer=*/4096);
  EnterWorld(ann, "Ann");
  constexpr std::size_t kLooks = 600;  // answers enough to pause the reading more than once
  std::string batch;
  for (std::size_t i = 0; i < kLooks; ++i) batch += "look\n";
  ann.Send(batch + "get MARKANN\n");
  ann.ShutdownSend();
  const std::string got = ann.ReadToClose(4 * kPatience);
  EXPECT_EQ(count(got, "The great hall"), kLooks);
  EXPECT_EQ(count(got, "MARKANN"), 1u);
  EXPECT_NE(got.find("You leave this world behind."), std::string::npos);
  EXPECT_TRUE(got.ends_with(Goodbye()));
  EXPECT_TRUE(server_.WaitForLine("Connection dropped by remote client: " + ann.Addr()));
}

// Commands that come after the goodbye, too late to be answered: the server
// reads and throws them away until the client ends its side or a short time
// passes. Closing with them unread would reset the connection, and a reset can
// make the client's system throw away the goodbye before the client reads it.
TEST_F(BacklogE2E, InputAfterTheGoodbyeDoesNotResetTheConnection) {
  Client ann(server_.Port());
  EnterWorld(ann, "Ann");
  ann.Line("quit");
  ann.ReadUntil("Select an option:");
  ann.Line("0");
  EXPECT_TRUE(ann.ReadToClose().ends_with(Goodbye()));
  // Long enough for the server to have closed, had it not waited.
  std::this_thread::sleep_for(300ms);
  ann.Line("look");
  // Ann keeps her end open: the server gives up waiting for it.
  EXPECT_TRUE(server_.WaitForLine("Connection closed: " + ann.Addr()));
  // A reset would follow the close at once.
  for (int i = 0; i < 30 && !ann.WasReset(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(ann.WasReset());
}

}  // namespace
}  // namespace e2e
