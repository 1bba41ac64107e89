/*
 * Lets two players handle things in a small zone and checks both sides of every checked action:
 * the reply to the one who acts and the notice to the one who watches. Each client's output is a
 * stream read prompt by prompt, so a notice has to be taken with next, or read away, before that
 * client's next command is checked. A forgotten one would be mistaken for the reply.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness.hpp"
#include "text/fold.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

// A hall with things to carry about and an empty chest, the yard to its north.
constexpr std::string_view kZone = R"(Zone: Carrying Grounds
Ref: CARRY
%%
Ref: HALL
Name: the hall
Start:
Exits: N>YARD
Inventory: BALL CHEST CUP SPOON

A bare hall.
%%
Ref: YARD
Name: the yard
Exits: S>HALL

A muddy yard.
%%
Ref: BALL
Name: a red ball
Alias: BALL

A small rubber ball.
%%
Ref: CHEST
Name: a wooden chest
Alias: CHEST
Inventory:

A sturdy chest.
%%
Ref: CUP
Name: a tin cup
Alias: CUP

A dented tin cup.
%%
Ref: SPOON
Name: a spoon
Alias: SPOON

A wooden spoon.
%%
)";

std::string wire(const std::string& delivery) { return Delivered(delivery); }
std::string heard(const std::string& message) { return wire("\033[0m\n" + message + "\n"); }

std::string hall(const std::vector<std::string>& players) {
  std::string out = "\033[36mThe hall\033[0m\nA bare hall.\n\n";
  for (const auto& p : players) out += "\033[32mYou see " + p + " here.\n";
  // Same order as the Inventory line of HALL in kZone; a thing added there must be added here too.
  // Players are listed before things.
  for (const auto* t : {"a red ball", "a wooden chest", "a tin cup", "a spoon"}) {
    out += "\033[33mYou see " + std::string(t) + " here.\n";
  }
  return wire(out + "\n\033[36mThe only exit you can see from here is north.\n");
}

void expect(Client& c, std::string_view line, const std::string& want) {
  c.Line(line);
  EXPECT_EQ(c.ReadUntil(kPrompt), want) << "after " << ::testing::PrintToString(std::string(line));
}

void next(Client& c, const std::string& want) { EXPECT_EQ(c.ReadUntil(kPrompt), want); }

class CarryE2E : public ::testing::Test {
 protected:
  // Waits for the zone before anyone connects. A fatal failure in SetUp makes GoogleTest skip the
  // test body.
  void SetUp() override { ASSERT_TRUE(server_.WaitForLine("Loaded test.zam: Carrying Grounds (CARRY)")); }

  // A new account's player in the hall.
  std::unique_ptr<Client> enter(const std::string& name, const std::vector<std::string>& others) {
    auto c = std::make_unique<Client>(server_.Port());
    c->ReadUntil(kPrompt);
    // The answers in order: a blank line for a new account, its ID, the password twice, the name
    // and the gender. The menu is then showing, and "1" enters the world. Players already in the
    // hall get a notice, which the caller must read.
    for (const std::string& line : {std::string(), "account of " + name, std::string("the password"),
                                    std::string("the password"), name, std::string("female")}) {
      c->Line(line);
      c->ReadUntil(kPrompt);
    }
    expect(*c, "1", hall(others));
    return c;
  }

  struct ZoneData : DataDir {
    ZoneData() { Write("zones/test.zam", kZone); }
  };
  // Must stay above server_: members are built in this order, so the zone file is written before
  // the server starts, and the server is destroyed before its directory.
  ZoneData data_;
  Server server_{{data_.ConfigPath().string()}};
};

TEST_F(CarryE2E, GetDropPutTakeAndJunk) {
  auto ann = enter("Ann", {});
  auto bob = enter("Bob", {"Ann"});
  next(*ann, heard("\033[32mThere is a cloud of smoke from which Bob emerges coughing and spluttering."));

  expect(*bob, "get the ball", wire("\033[32mYou get a red ball.\n"));
  next(*ann, heard("\033[33mYou see Bob get a red ball."));
  expect(*bob, "inventory", wire("\033[0mYou are currently carrying:\n  a red ball\n"));
  next(*ann, heard("\033[33mYou see Bob check over their gear."));
  expect(*bob, "drop ball", wire("\033[32mYou drop a red ball.\n"));
  next(*ann, heard("\033[33mBob drops a red ball."));

  expect(*bob, "get ball", wire("\033[32mYou get a red ball.\n"));
  next(*ann, heard("\033[33mYou see Bob get a red ball."));
  expect(*bob, "put the ball into the chest", wire("\033[32mYou put a red ball into a wooden chest.\n"));
  // The watcher is not told what went in; examining the chest reveals it.
  next(*ann, heard("\033[33mYou see Bob put something into a wooden chest."));
  expect(*ann, "examine chest", wire("\033[0mYou examine a wooden chest. A sturdy chest. It contains a red ball.\n"));
  next(*bob, heard("\033[33mAnn studies a wooden chest."));
  // The refusal repeats the player's word in upper case, not the name of a thing. Ann still sees
  // the rummaging, although nothing was found.
  expect(*bob, "take cup from chest", wire("\033[31mA wooden chest does not seem to contain CUP.\n"));
  next(*ann, heard("\033[33mYou see Bob rummage around in a wooden chest."));
  expect(*bob, "take ball out of chest", wire("\033[32mYou take a red ball from a wooden chest.\n"));
  next(*ann, heard("\033[33mYou see Bob take something from a wooden chest."));

  expect(*bob, "junk ball", wire("\033[32mYou junk a red ball.\n"));
  next(*ann, heard("\033[33mYou see Bob junk a red ball."));
  expect(*bob, "get ball", wire("\033[31mYou see no 'BALL' to get.\n"));
  // Neither the failed get nor an empty inventory is told to the room. The blank line from Ann
  // below proves it: a stray notice would be read in place of the bare prompt.
  expect(*bob, "inv", wire("\033[33mYou are not carrying anything.\n"));
  // Nothing more reached Ann.
  expect(*ann, "", std::string(kPrompt));
}

TEST_F(CarryE2E, QuitDropsWhatIsCarried) {
  auto ann = enter("Ann", {});
  auto bob = enter("Bob", {"Ann"});
  next(*ann, heard("\033[32mThere is a cloud of smoke from which Bob emerges coughing and spluttering."));
  // Picked up in this order, cup then spoon, which is also the order of the drop messages expected
  // on quitting.
  for (const auto* thing : {"cup", "spoon"}) {
    bob->Line(std::string("get ") + thing);
    bob->ReadUntil(kPrompt);
    ann->ReadUntil(kPrompt);
  }
  // The last delivery of the game has no prompt; the menu follows with one.
  expect(
      *bob, "quit",
      text::Fold("\033[32mYou drop a tin cup.\n\033[32mYou drop a spoon.\n\033[32mYou leave this world behind.\n", 80) +
          wire("\033[0m" + kMenu + "\n"));
  next(*ann, heard("\033[33mBob drops a tin cup.\n\033[33mBob drops a spoon.\n"
                   "\033[33mBob gives a strangled cry of 'Bye Bye', slowly fades away and is gone."));
  // The same text as hall({}): Bob is gone, and the cup and the spoon are back behind the ball and
  // the chest.
  expect(*ann, "look",
         wire("\033[36mThe hall\033[0m\nA bare hall.\n\n\033[33mYou see a red ball here.\n"
              "\033[33mYou see a wooden chest here.\n\033[33mYou see a tin cup here.\n"
              "\033[33mYou see a spoon here.\n\n\033[36mThe only exit you can see from here is north.\n"));
}

}  // namespace
}  // namespace e2e
