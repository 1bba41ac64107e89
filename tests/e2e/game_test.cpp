#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "text/fold.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

// Three rooms in a row, south to north: the hall, where everyone enters, the
// yard and the field. The last record is closed by a separator: free text that
// runs to the end of the file keeps its final line feed.
constexpr std::string_view kZone = R"(Zone: Testing Grounds
Ref: TEST
%%
Ref: HALL
Name: the great hall
Start:
Exits: N>YARD
Inventory: STATUE

A long hall with a high roof.
%%
Ref: YARD
Name: the yard
Exits: S>HALL N>FIELD

A muddy yard.
%%
Ref: FIELD
Name: the field
Exits: S>YARD

An open field.
%%
Ref: STATUE
Name: a marble statue
Alias: STATUE MARBLE

A statue of someone important.
%%
)";

// The peer gets each write folded at 80 columns with CRLF line ends.
std::string wire(const std::string& delivery) { return Delivered(delivery); }
// One delivery to a player watching a command of someone else.
std::string heard(const std::string& message) { return wire("\033[0m\n" + message + "\n"); }

std::string room(std::string_view title, std::string_view description, const std::vector<std::string>& players,
                 bool statue, std::string_view exits) {
  std::string out = "\033[36m" + std::string(title) + "\033[0m\n" + std::string(description) + "\n\n";
  for (const auto& p : players) out += "\033[32mYou see " + p + " here.\n";
  if (statue) out += "\033[33mYou see a marble statue here.\n";
  if (!players.empty() || statue) out += "\n";
  return wire(out + "\033[36m" + std::string(exits) + "\n");
}

std::string hall(const std::vector<std::string>& players = {}) {
  return room("The great hall", "A long hall with a high roof.", players, true,
              "The only exit you can see from here is north.");
}

std::string yard(const std::vector<std::string>& players = {}) {
  return room("The yard", "A muddy yard.", players, false, "You can see exits north and south.");
}

void expect(Client& c, std::string_view line, const std::string& want) {
  c.Line(line);
  EXPECT_EQ(c.ReadUntil(kPrompt), want) << "after " << ::testing::PrintToString(std::string(line));
}

void next(Client& c, const std::string& want) { EXPECT_EQ(c.ReadUntil(kPrompt), want); }

// Creates an account for name and stops at the main menu.
void createAccount(Client& c, const std::string& name) {
  c.ReadUntil(kPrompt);
  for (const std::string& line :
       {std::string(), "account of " + name, std::string("the password"), std::string("the password"), name}) {
    c.Line(line);
    c.ReadUntil(kPrompt);
  }
  expect(c, "female", wire("\033[32mWelcome " + name + "!\033[0m\n" + kMenu + "\n"));
}

// The data directory with the zone written before the server is started: the
// server reads its zones once, as it starts.
struct ZoneData : DataDir {
  explicit ZoneData(std::string_view zone) { Write("zones/test.zam", zone); }
};

class GameE2E : public ::testing::Test {
 protected:
  // A new player in the world, at the hall; wantView is what they see there.
  std::unique_ptr<Client> enter(const std::string& name, const std::string& wantView) {
    auto c = std::make_unique<Client>(server_.Port());
    createAccount(*c, name);
    expect(*c, "1", wantView);
    return c;
  }

  // A server that failed to read the zone would put everyone in the void.
  void SetUp() override { ASSERT_TRUE(server_.WaitForLine("Loaded test.zam: Testing Grounds (TEST)")); }

  static std::string smoke(const std::string& name) {
    return heard("\033[32mThere is a cloud of smoke from which " + name + " emerges coughing and spluttering.");
  }

  ZoneData data_{kZone};
  Server server_{{data_.ConfigPath().string()}};
};

TEST_F(GameE2E, EnterLookAndMove) {
  auto ann = enter("Ann", hall());
  // The same bytes, spelled out once: CRLF line ends, the prompt last.
  expect(*ann, "  LOOK ",
         "\033[36mThe great hall\033[0m\r\nA long hall with a high roof.\r\n\r\n"
         "\033[33mYou see a marble statue here.\r\n\r\n"
         "\033[36mThe only exit you can see from here is north.\r\n\033[35m>");

  auto bob = enter("Bob", hall({"Ann"}));
  next(*ann, smoke("Bob"));
  expect(*bob, "n", yard());
  next(*ann, heard("\033[33mYou see Bob go north."));

  auto cid = enter("Cid", hall({"Ann"}));
  next(*ann, smoke("Cid"));
  expect(*cid, "north", yard({"Bob"}));
  next(*ann, heard("\033[33mYou see Cid go north."));
  next(*bob, heard("\033[33mYou see Cid enter."));
  expect(*cid, "n", room("The field", "An open field.", {}, false, "The only exit you can see from here is south."));
  next(*bob, heard("\033[33mYou see Cid go north."));
  expect(*cid, "e", wire("\033[31mYou can't go east from here!\n"));
}

TEST_F(GameE2E, SayWhoAndSneezeCarry) {
  auto ann = enter("Ann", hall());
  auto bob = enter("Bob", hall({"Ann"}));
  next(*ann, smoke("Bob"));
  expect(*bob, "who", wire("\033[0mAnn\n\nThere is currently 1 other player.\n"));
  next(*ann, heard("\033[33mYou see Bob concentrate for a moment."));

  auto cid = enter("Cid", hall({"Ann", "Bob"}));
  next(*ann, smoke("Cid"));
  next(*bob, smoke("Cid"));
  cid->Line("n");
  cid->ReadUntil(kPrompt);
  next(*ann, heard("\033[33mYou see Cid go north."));
  next(*bob, heard("\033[33mYou see Cid go north."));
  auto dee = enter("Dee", hall({"Ann", "Bob"}));
  next(*ann, smoke("Dee"));
  next(*bob, smoke("Dee"));
  for (const auto* way : {"n", "n"}) {
    dee->Line(way);
    dee->ReadUntil(kPrompt);
  }
  next(*ann, heard("\033[33mYou see Dee go north."));
  next(*bob, heard("\033[33mYou see Dee go north."));
  next(*cid, heard("\033[33mYou see Dee enter."));
  next(*cid, heard("\033[33mYou see Dee go north."));
  // Cid is one move away, Dee two.

  expect(*ann, "say The quick brown FOX of the hills", wire("\033[32mYou say: The quick brown FOX of the hills\n"));
  next(*bob, heard("\033[33mAnn says: The quick brown FOX of the hills"));
  next(*cid, heard("\033[33mYou hear talking nearby."));

  expect(*ann, "sneeze", wire("\033[32mYou sneeze. Aaahhhccchhhooo!\n"));
  next(*bob, heard("\033[33mYou see Ann sneeze."));
  next(*cid, heard("\033[33mYou hear a loud sneeze."));
  next(*dee, heard("\033[33mYou hear a sneeze."));  // and nothing of the talking before

  expect(*ann, "who", wire("\033[0mBob\nCid\nDee\n\nThere are currently 3 other players.\n"));
  next(*bob, heard("\033[33mYou see Ann concentrate for a moment."));
}

// A direction override in what one player says would turn the rest of the
// listener's line around in the listener's terminal; it never arrives.
TEST_F(GameE2E, SayArrivesWithoutDirectionOverrides) {
  auto ann = enter("Ann", hall());
  auto bob = enter("Bob", hall({"Ann"}));
  next(*ann, smoke("Bob"));
  expect(*bob, "say \u202Eevil\u202C and \u2067isolated\u2069 \U0001F469\u200D\U0001F4BB",
         wire("\033[32mYou say: evil and isolated \U0001F469\u200D\U0001F4BB\n"));
  next(*ann, heard("\033[33mBob says: evil and isolated \U0001F469\u200D\U0001F4BB"));
}

TEST_F(GameE2E, QuitReturnsToTheMenuAndOneEntersAgain) {
  auto ann = enter("Ann", hall());
  auto bob = enter("Bob", hall({"Ann"}));
  next(*ann, smoke("Bob"));

  // The farewell comes without a prompt; the menu follows with one.
  expect(*bob, "quit", text::Fold("\033[32mYou leave this world behind.\n", 80) + wire("\033[0m" + kMenu + "\n"));
  next(*ann, heard("\033[33mBob gives a strangled cry of 'Bye Bye', slowly fades away and is gone."));
  expect(*ann, "who", wire("\033[33mYou are all alone in this world.\n"));

  expect(*bob, "1", hall({"Ann"}));
  next(*ann, smoke("Bob"));
  expect(*ann, "who", wire("\033[0mBob\n\nThere is currently 1 other player.\n"));
  next(*bob, heard("\033[33mYou see Ann concentrate for a moment."));
}

TEST_F(GameE2E, DroppedConnectionLeavesTheWorld) {
  auto ann = enter("Ann", hall());
  auto bob = enter("Bob", hall({"Ann"}));
  next(*ann, smoke("Bob"));
  bob->Close();
  next(*ann, heard("\033[33mBob gives a strangled cry of 'Bye Bye', slowly fades away and is gone."));
  expect(*ann, "who", wire("\033[33mYou are all alone in this world.\n"));
  expect(*ann, "look", hall());
}

TEST_F(GameE2E, ExamineReadInventoryCommandsAndVersion) {
  auto ann = enter("Ann", hall());
  auto bob = enter("Bob", hall({"Ann"}));
  next(*ann, smoke("Bob"));
  expect(*bob, "examine the STATUE", wire("\033[0mYou examine a marble statue. A statue of someone important.\n"));
  next(*ann, heard("\033[33mBob studies a marble statue."));
  expect(*bob, "examine bench", wire("\033[31mYou see no 'BENCH' to examine.\n"));
  expect(*bob, "read marble", wire("\033[31mYou see no writing on a marble statue to read.\n"));
  expect(*bob, "read", wire("\033[33mDid you want to read something specific?\n"));
  expect(*bob, "inv", wire("\033[33mYou are not carrying anything.\n"));

  // The columns are 11 wide: the visible spaces reach the peer as blanks.
  bob->Line("commands");
  const std::string list = bob->ReadUntil(kPrompt);
  EXPECT_TRUE(list.starts_with("\033[0m\"          E          INVENTORY  NORTH      QUIT")) << list;
  EXPECT_NE(list.find("\r\nCOMMANDS   EXAM       L          NORTHWEST"), std::string::npos) << list;
  EXPECT_EQ(list.find('$'), std::string::npos) << list;
  EXPECT_EQ(list.find('#'), std::string::npos) << list;

  bob->Line("version");
  const std::string version = bob->ReadUntil(kPrompt);
  EXPECT_TRUE(version.starts_with("\033[33mVersion ")) << version;
  EXPECT_NE(version.find(", built with "), std::string::npos) << version;
  EXPECT_TRUE(version.ends_with("\r\n\033[35m>")) << version;
  // Neither lists nor the version are news for anyone else: Ann has heard nothing more.
  expect(*ann, "", std::string(kPrompt));
}

TEST_F(GameE2E, ScriptedAndUnknownVerbsAreRefused) {
  auto ann = enter("Ann", hall());
  expect(*ann, "$poof", wire("\033[31mEhh?\n"));
  expect(*ann, "xyzzy", wire("\033[31mEh?\n"));
  expect(*ann, "the", wire("\033[31mEh?\n"));
  expect(*ann, "", std::string(kPrompt));
}

// Every walker's move needs both rooms' locks, taken in lock-ID order whichever
// way the walker goes: all of them finish.
TEST_F(GameE2E, ManyWalkersBetweenTwoRooms) {
  constexpr int kWalkers = 30;
  constexpr int kTrips = 10;
  std::vector<std::unique_ptr<Client>> walkers;
  for (int i = 0; i < kWalkers; ++i) {
    auto c = std::make_unique<Client>(server_.Port());
    createAccount(*c, std::string("Walker") + static_cast<char>('a' + i / 26) + static_cast<char>('a' + i % 26));
    c->Line("1");
    c->ReadUntil("\033[36mThe great hall\033[0m");
    walkers.push_back(std::move(c));
  }
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (auto& w : walkers) {
    threads.emplace_back([&done, c = w.get()] {
      for (int k = 0; k < kTrips; ++k) {
        c->Line("n");
        c->ReadUntil("\033[36mThe yard\033[0m");
        c->Line("s");
        c->ReadUntil("\033[36mThe great hall\033[0m");
      }
      ++done;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(done.load(), kWalkers);
  walkers[0]->Line("who");
  walkers[0]->ReadUntil("There are currently 29 other players.");
}

}  // namespace
}  // namespace e2e
