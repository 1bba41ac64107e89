#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "harness.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

// The hall, where everyone enters, with the oak door north into the yard; the
// wicket gate leads from the yard east into the shed and shuts itself a second
// after it is opened. The shed can also be reached from the hall.
constexpr std::string_view kZone = R"(Zone: Doorways
Ref: DOORS
%%
Ref: HALL
Name: the great hall
Start:
Exits: N>YARD NE>SHED
Inventory: OAK

A long hall.
%%
Ref: YARD
Name: the yard
Exits: S>HALL E>SHED
Inventory: WICKET

A muddy yard.
%%
Ref: SHED
Name: the shed
Exits: SW>HALL W>YARD

A dusty shed.
%%
Ref: OAK
Name: the oak door
Alias: DOOR OAK
Narrative:
Door: EXIT→N

A heavy oak door.
%%
Ref: WICKET
Name: the wicket gate
Alias: WICKET GATE
Narrative:
Door: EXIT→E RESET→1S

A low wicket gate.
%%
)";

std::string wire(const std::string& delivery) { return Delivered(delivery); }
// One delivery to a player watching what happens around them.
std::string heard(const std::string& message) { return wire("\033[0m\n" + message + "\n"); }

void expect(Client& c, std::string_view line, const std::string& want) {
  c.Line(line);
  EXPECT_EQ(c.ReadUntil(kPrompt), want) << "after " << ::testing::PrintToString(std::string(line));
}

void next(Client& c, const std::string& want) { EXPECT_EQ(c.ReadUntil(kPrompt), want); }

// The title at the top of a location's view.
std::string titleOf(const std::string& view) {
  const auto start = view.find("\033[36m");
  const auto end = view.find("\033[0m", start);
  if (start == std::string::npos || end == std::string::npos) return "";
  return view.substr(start + 5, end - start - 5);
}

struct ZoneData : DataDir {
  explicit ZoneData(std::string_view zone) { Write("zones/test.zam", zone); }
};

class DoorE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.WaitForLine("Finished loading 1 zones.")); }

  // A new player in the world, at the hall.
  std::unique_ptr<Client> enter(const std::string& name) {
    auto c = std::make_unique<Client>(server_.Port());
    c->ReadUntil(kPrompt);
    for (const std::string& line : {std::string(), "account of " + name, std::string("the password"),
                                    std::string("the password"), name, std::string("m")}) {
      c->Line(line);
      c->ReadUntil(kPrompt);
    }
    c->Line("1");
    EXPECT_EQ(titleOf(c->ReadUntil(kPrompt)), "The great hall");
    return c;
  }

  // Walks c one way and returns the title of where it arrived.
  static std::string go(Client& c, std::string_view way) {
    c.Line(way);
    return titleOf(c.ReadUntil(kPrompt));
  }

  ZoneData data_{kZone};
  Server server_{{data_.ConfigPath().string()}};
};

TEST_F(DoorE2E, BothSidesOpenCloseAndBlockTogether) {
  // Loading gives every door its other side without a word.
  for (const auto& m : server_.Messages()) EXPECT_EQ(m.find("door"), std::string::npos) << m;

  auto bob = enter("Bob");
  auto ann = enter("Ann");
  bob->ReadUntil(kPrompt);  // Ann arrives

  expect(*ann, "n", wire("\033[31mYou cannot go north, the oak door is blocking your way.\n"));
  expect(*ann, "examine door", wire("\033[0mYou examine the oak door. A heavy oak door. It is closed.\n"));
  next(*bob, heard("\033[33mAnn studies the oak door."));
  expect(*ann, "open door", wire("\033[32mYou open the oak door.\n"));
  next(*bob, heard("\033[33mAnn opens the oak door."));
  EXPECT_EQ(go(*ann, "n"), "The yard");
  next(*bob, heard("\033[33mYou see Ann go north."));

  // From the yard side: the same door, under the same name.
  expect(*ann, "examine door", wire("\033[0mYou examine the oak door. A heavy oak door. It is open.\n"));
  expect(*ann, "close the door", wire("\033[32mYou close the oak door.\n"));
  next(*bob, heard("\033[33mThe oak door closes."));
  expect(*bob, "n", wire("\033[31mYou cannot go north, the oak door is blocking your way.\n"));
  expect(*ann, "s", wire("\033[31mYou cannot go south, the oak door is blocking your way.\n"));
  expect(*bob, "open door", wire("\033[32mYou open the oak door.\n"));
  next(*ann, heard("\033[33mThe oak door opens."));
  expect(*bob, "examine oak", wire("\033[0mYou examine the oak door. A heavy oak door. It is open.\n"));
  expect(*bob, "open oak", wire("\033[33mThe oak door is already open.\n"));
}

TEST_F(DoorE2E, ADoorWithAResetShutsItselfAndBothSidesSeeIt) {
  auto ann = enter("Ann");
  auto bob = enter("Bob");
  ann->ReadUntil(kPrompt);  // Bob arrives
  expect(*ann, "open door", wire("\033[32mYou open the oak door.\n"));
  next(*bob, heard("\033[33mAnn opens the oak door."));
  EXPECT_EQ(go(*ann, "n"), "The yard");
  next(*bob, heard("\033[33mYou see Ann go north."));
  EXPECT_EQ(go(*bob, "ne"), "The shed");

  expect(*ann, "open wicket", wire("\033[32mYou open the wicket gate.\n"));
  next(*bob, heard("\033[33mThe wicket gate opens."));
  // A second later the gate closes by itself; nobody is said to close it.
  next(*ann, heard("\033[33mThe wicket gate closes."));
  next(*bob, heard("\033[33mThe wicket gate closes."));
  expect(*ann, "e", wire("\033[31mYou cannot go east, the wicket gate is blocking your way.\n"));
}

}  // namespace
}  // namespace e2e
