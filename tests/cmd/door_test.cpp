#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "cmd/command.hpp"
#include "support/world.hpp"

namespace cmdtest {
namespace {

using support::Heard;
using support::Player;
using support::Prompted;

using enum has::Direction;

using Words = std::vector<std::string>;

class Doors : public support::WorldTest {
 protected:
  // The hall, with Bob and Ann, and north of it the yard, with Cid; between
  // them the oak door, closed, with its other side in the yard.
  void SetUp() override {
    hall_ = Room("the hall", "A long hall.");
    yard_ = Room("the yard", "A muddy yard.");
    Link(hall_, kNorth, yard_);
    door_ = Put(hall_, door("the oak door", {"DOOR", "OAK"}, "EXIT→N"));
    attr::FindDoor(door_)->OtherSide();
    far_ = attr::FindInventory(yard_)->Narratives().at(0);
    bob_ = NewPlayer("Bob", hall_);
    ann_ = NewPlayer("Ann", hall_);
    cid_ = NewPlayer("Cid", yard_);
  }

  // A narrative thing with a door read from the DOOR field.
  std::shared_ptr<has::Thing> door(std::string_view name, std::vector<std::string> aliases, std::string_view field) {
    auto t = Item(name, std::move(aliases), {attr::NewNarrative()});
    t->Unmarshal(-1, {{"DOOR", std::string(field)}});
    return t;
  }

  // Runs line for who and returns the one write it got.
  static std::string run(const Player& who, std::string_view line) {
    cmd::Parse(who.thing, line);
    auto writes = who.out->Take();
    EXPECT_EQ(writes.size(), 1u) << line;
    return writes.empty() ? "" : writes.front();
  }

  // Forgets what the players have received so far.
  void quiet() {
    for (const auto* p : {&bob_, &ann_, &cid_}) p->out->Take();
  }

  bool opened() const { return attr::FindDoor(door_)->Opened(); }

  std::shared_ptr<has::Thing> hall_, yard_, door_, far_;
  Player bob_, ann_, cid_;
};

TEST_F(Doors, Refusals) {
  Put(hall_, Item("a kettle", {"KETTLE"}));
  Put(hall_, Item("", {"SLAB"}));
  Put(bob_.thing, Item("a pebble", {"PEBBLE"}));
  struct Case {
    std::string_view line;
    std::string want;
  };
  const Case cases[] = {
      {"open", "\033[33mWhat did you want to open?\n"},
      {"close", "\033[33mWhat did you want to close?\n"},
      {"open the gate", "\033[31mYou see no 'GATE' to open.\n"},
      {"close gate", "\033[31mYou see no 'GATE' to close.\n"},
      {"open pebble", "\033[31mYou see no 'PEBBLE' to open.\n"},  // carried things are not looked at
      {"open kettle", "\033[31mYou cannot open a kettle.\n"},
      {"close kettle", "\033[31mYou cannot close a kettle.\n"},
      {"open slab", "\033[31mYou cannot open SLAB.\n"},
      {"close door", "\033[33mThe oak door is already closed.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(bob_, c.line), Prompted(c.want));
    EXPECT_FALSE(opened());
  }
  EXPECT_TRUE(ann_.out->Writes().empty());  // refusals tell nobody else
  EXPECT_TRUE(cid_.out->Writes().empty());
  run(bob_, "open door");
  quiet();
  EXPECT_EQ(run(bob_, "open oak"), Prompted("\033[33mThe oak door is already open.\n"));
  // The far side is a thing of its own sharing the state: open there too.
  EXPECT_EQ(run(cid_, "open door"), Prompted("\033[33mThe oak door is already open.\n"));
  EXPECT_TRUE(ann_.out->Writes().empty());
}

TEST_F(Doors, OpeningTakesBothLocksThenTellsBothSides) {
  cmd::State s(bob_.thing, "open door");
  EXPECT_FALSE(s.Sync());  // the first pass only asks for the yard
  EXPECT_FALSE(opened());
  EXPECT_EQ(s.locks.size(), 2u);
  EXPECT_TRUE(s.Sync());
  EXPECT_TRUE(s.ok);
  EXPECT_TRUE(opened());
  EXPECT_TRUE(attr::FindDoor(far_)->Opened());
  EXPECT_EQ(bob_.out->Take(), Words{Prompted("\033[32mYou open the oak door.\n")});
  EXPECT_EQ(ann_.out->Take(), Words{Heard("\033[33mBob opens the oak door.\n")});
  EXPECT_EQ(cid_.out->Take(), Words{Heard("\033[33mThe oak door opens.\n")});

  // And closing from the other side.
  const auto dan = NewPlayer("Dan", yard_);
  EXPECT_EQ(run(cid_, "close the door"), Prompted("\033[32mYou close the oak door.\n"));
  EXPECT_FALSE(opened());
  EXPECT_EQ(dan.out->Take(), Words{Heard("\033[33mCid closes the oak door.\n")});
  EXPECT_EQ(bob_.out->Take(), Words{Heard("\033[33mThe oak door closes.\n")});
  EXPECT_EQ(ann_.out->Take(), Words{Heard("\033[33mThe oak door closes.\n")});
}

TEST_F(Doors, TheDoorsOwnCommandTellsBothSidesThatNobodyDidIt) {
  run(bob_, "open door");
  ann_.out->Take();
  cid_.out->Take();
  EXPECT_EQ(cmd::Script(door_, "CLOSE " + door_->UID()), "CLOSE");
  EXPECT_FALSE(opened());
  for (const auto* p : {&bob_, &ann_, &cid_}) {
    SCOPED_TRACE(attr::FindName(p->thing)->NameText(""));
    EXPECT_EQ(p->out->Take(), Words{Heard("\033[33mThe oak door closes.\n")});
  }
  // The far side finds itself by its own UID.
  EXPECT_EQ(cmd::Script(far_, "OPEN " + far_->UID()), "OPEN");
  EXPECT_TRUE(opened());
  for (const auto* p : {&bob_, &ann_, &cid_}) {
    SCOPED_TRACE(attr::FindName(p->thing)->NameText(""));
    EXPECT_EQ(p->out->Take(), Words{Heard("\033[33mThe oak door opens.\n")});
  }
}

TEST_F(Doors, AClosedDoorBlocksWalkingItsWay) {
  const std::string blocked = "\033[31mYou cannot go north, the oak door is blocking your way.\n";
  EXPECT_EQ(run(bob_, "n"), Prompted(blocked));
  EXPECT_EQ(run(bob_, "north"), Prompted(blocked));
  EXPECT_TRUE(Holds(hall_, bob_.thing));
  EXPECT_TRUE(ann_.out->Writes().empty());  // a refused move shows nothing

  run(ann_, "open door");
  cmd::Parse(bob_.thing, "n");
  EXPECT_TRUE(Holds(yard_, bob_.thing));
  quiet();
  run(cid_, "close door");
  bob_.out->Take();
  EXPECT_EQ(run(bob_, "s"), Prompted("\033[31mYou cannot go south, the oak door is blocking your way.\n"));
  EXPECT_TRUE(Holds(yard_, bob_.thing));
}

TEST_F(Doors, OnlyNarrativesBlock) {
  // A door among the ordinary things is not asked.
  const auto field = Room("the field");
  Link(hall_, kEast, field);
  auto hatch = Item("a hatch", {"HATCH"});
  hatch->Unmarshal(-1, {{"DOOR", "EXIT→E"}});
  Put(hall_, hatch);
  EXPECT_TRUE(attr::FindDoor(hatch)->Closed());
  cmd::Parse(bob_.thing, "e");
  EXPECT_TRUE(Holds(field, bob_.thing));
}

TEST_F(Doors, ADoorWithoutAnExitWorksOnItsSideOnly) {
  const auto hatch = Put(hall_, door("the hatch", {"HATCH"}, "EXIT→W"));
  EXPECT_EQ(run(bob_, "open hatch"), Prompted("\033[32mYou open the hatch.\n"));
  EXPECT_TRUE(attr::FindDoor(hatch)->Opened());
  EXPECT_EQ(ann_.out->Take(), Words{Heard("\033[33mBob opens the hatch.\n")});
  EXPECT_TRUE(cid_.out->Writes().empty());
}

TEST_F(Doors, ExamineShowsTheStateOnEitherSide) {
  EXPECT_EQ(run(bob_, "examine door"), Prompted("\033[0mYou examine the oak door. It is closed.\n"));
  run(bob_, "open door");
  quiet();
  EXPECT_EQ(run(cid_, "examine door"), Prompted("\033[0mYou examine the oak door. It is open.\n"));
  EXPECT_EQ(run(bob_, "examine oak"), Prompted("\033[0mYou examine the oak door. It is open.\n"));
}

// Both sides worked at once by players and by the door itself, while someone
// walks through: every change holds both locations' locks.
TEST_F(Doors, BothSidesAtOnce) {
  constexpr int kRounds = 200;
  const std::string nearUID = door_->UID();
  const std::string farUID = far_->UID();
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int k = 0; k < kRounds; ++k) cmd::Parse(bob_.thing, k % 2 ? "close door" : "open door");
  });
  threads.emplace_back([&] {
    for (int k = 0; k < kRounds; ++k) cmd::Parse(cid_.thing, k % 2 ? "open door" : "close door");
  });
  threads.emplace_back([&] {
    for (int k = 0; k < kRounds; ++k) {
      if (k % 2) {
        cmd::Script(door_, "CLOSE " + nearUID);
      } else {
        cmd::Script(far_, "OPEN " + farUID);
      }
    }
  });
  threads.emplace_back([&] {
    for (int k = 0; k < kRounds; ++k) cmd::Parse(ann_.thing, Holds(hall_, ann_.thing) ? "n" : "s");
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(attr::FindDoor(door_)->Opened(), attr::FindDoor(far_)->Opened());
  EXPECT_EQ(bob_.out->Writes().size() >= kRounds, true);
}

// Exits that do not lead back the way they came: the landing side's commands
// hold the locks of the landing and the cellar, not the porch's, and the state
// the porch's side reads meanwhile must still be safe (run under TSan).
TEST_F(Doors, ExitsThatDoNotLeadBack) {
  const auto a = Room("the porch");
  const auto b = Room("the landing");
  const auto c = Room("the cellar");
  attr::FindExits(a)->Link(kNorth, attr::FindInventory(b));
  attr::FindExits(b)->Link(kSouth, attr::FindInventory(c));
  const auto near = Put(a, door("the trapdoor", {"TRAPDOOR"}, "EXIT→N"));
  attr::FindDoor(near)->OtherSide();
  const auto looker = NewPlayer("Eve", a);
  const auto opener = NewPlayer("Fay", b);
  constexpr int kRounds = 200;
  std::thread looking([&] {
    for (int k = 0; k < kRounds; ++k) cmd::Parse(looker.thing, "examine trapdoor");
  });
  for (int k = 0; k < kRounds; ++k) cmd::Parse(opener.thing, k % 2 ? "close trapdoor" : "open trapdoor");
  looking.join();
  EXPECT_TRUE(attr::FindDoor(near)->Closed());
}

}  // namespace
}  // namespace cmdtest
