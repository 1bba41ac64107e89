/*
 * Runs typed commands as a player and compares the exact text, colours included, that the player
 * and the bystanders receive. The commands covered look around, move, examine, read, list what is
 * carried and announce an arrival. Each test starts from two linked rooms with Bob in one of them,
 * adds the things or players it needs, sends lines through cmd::Parse and then takes the collected
 * writes. Text for the one who acts ends up in Prompted, text for onlookers in Heard. Since taking
 * empties a player's output, the order of commands and takes within a test matters.
 */
#include <gtest/gtest.h>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "config/inventory.hpp"
#include "support/config.hpp"
#include "support/world.hpp"

namespace cmdtest {
namespace {

using support::Heard;
using support::Player;
using support::Prompted;

using enum has::Direction;

using Words = std::vector<std::string>;

class Looking : public support::WorldTest {
 protected:
  // The kitchen (north of it the larder), with Bob in it.
  void SetUp() override {
    kitchen_ = Room("the kitchen", "A warm kitchen.");
    larder_ = Room("the larder", "A cold larder.");
    Link(kitchen_, kNorth, larder_);
    bob_ = NewPlayer("Bob", kitchen_);
  }

  // Runs line for who and returns the one write it got.
  static std::string run(const Player& who, std::string_view line) {
    // Exactly one write is expected per command, so a command that answers twice, or not at all,
    // fails here with its line shown. The empty fallback keeps front() from being called on an
    // empty list.
    cmd::Parse(who.thing, line);
    auto writes = who.out->Take();
    EXPECT_EQ(writes.size(), 1u) << line;
    return writes.empty() ? "" : writes.front();
  }

  std::shared_ptr<has::Thing> kitchen_, larder_;
  Player bob_;
};

TEST_F(Looking, LookListsPlayersBeforeThingsAndNoNarratives) {
  // Writing on the room itself adds a sentence to its description instead of a line in the list of
  // things.
  kitchen_->Add({attr::NewWriting("Mind the step.")});
  Put(kitchen_, Item("a kettle", {"KETTLE"}));
  Put(kitchen_, Item("the hearth", {"HEARTH"}, {attr::NewNarrative()}));
  // Ann comes in after the kettle and the hearth and is still listed first, so the order is
  // players before things and not order of arrival.
  const auto ann = NewPlayer("Ann", kitchen_);
  Put(kitchen_, Item("", {"THING"}));  // nameless
  EXPECT_EQ(run(bob_, "look"),
            Prompted("\033[36mThe kitchen\033[0m\nA warm kitchen. It has something written on it.\n\n"
                     "\033[32mYou see Ann here.\n\033[33mYou see a kettle here.\n\033[33mYou see something here.\n\n"
                     "\033[36mThe only exit you can see from here is north.\n"));
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mBob starts looking around.\n")});
}

TEST_F(Looking, LookWithNothingToSeeHasOneBlankLine) {
  // The blanks around the letter and the short form make no difference to the command.
  EXPECT_EQ(run(bob_, "  L "), Prompted("\033[36mThe kitchen\033[0m\nA warm kitchen.\n\n"
                                        "\033[36mThe only exit you can see from here is north.\n"));
}

TEST_F(Looking, LookInACrowd) {
  const support::ScopedConfig restore;
  // A room is crowded once it holds more players than CrowdSize: Bob, Ann and Cid make 3, which is
  // above 2. The crowd line then stands in for the names and for the kettle too.
  config::Inventory.CrowdSize = 2;
  const auto ann = NewPlayer("Ann", kitchen_);
  const auto cid = NewPlayer("Cid", kitchen_);
  Put(kitchen_, Item("a kettle", {"KETTLE"}));
  EXPECT_EQ(run(bob_, "look"),
            Prompted("\033[36mThe kitchen\033[0m\nA warm kitchen.\n\n\033[32mYou see a crowd here.\n\n"
                     "\033[36mThe only exit you can see from here is north.\n"));
  EXPECT_TRUE(ann.out->Writes().empty());  // a crowded room's players hear nothing
  EXPECT_TRUE(cid.out->Writes().empty());
}

TEST_F(Looking, MoveRefusals) {
  const auto nowhere = Room("nowhere special");
  // A room without the exits attribute gets a different answer from one whose exits merely lack
  // the direction, which is why Eve's refusal differs from Bob's.
  nowhere->Remove({attr::FindExits(nowhere)});
  const auto eve = NewPlayer("Eve", nowhere);
  struct Case {
    const Player* who;
    std::string_view line;
    std::string want;
  };
  const Case cases[] = {
      {&bob_, "s", "\033[31mYou can't go south from here!\n"},
      {&bob_, "SOUTH", "\033[31mYou can't go south from here!\n"},
      {&bob_, "Up", "\033[31mYou can't go up from here!\n"},
      {&eve, "n", "\033[33mYou can't see anywhere to go from here.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(*c.who, c.line), Prompted(c.want));
  }
  EXPECT_TRUE(Holds(kitchen_, bob_.thing));
}

TEST_F(Looking, NarrativeVetoBlocksItsDirection) {
  // The veto hangs on a thing standing in the room, not on the exit. Being a narrative, the door
  // would not be listed by a look, yet it can still stop the move.
  Put(kitchen_,
      Item("the door", {"DOOR"}, {attr::NewNarrative(), attr::NewVetoes({attr::NewVeto("N", "The door is shut.")})}));
  EXPECT_EQ(run(bob_, "n"), Prompted("\033[31mThe door is shut.\n"));
  EXPECT_TRUE(Holds(kitchen_, bob_.thing));
  // The veto is for the word typed: the long form passes.
  run(bob_, "north");
  EXPECT_TRUE(Holds(larder_, bob_.thing));
}

TEST_F(Looking, MoveIsSeenOnBothSides) {
  const auto ann = NewPlayer("Ann", kitchen_);
  const auto cid = NewPlayer("Cid", larder_);
  EXPECT_EQ(cmd::Parse(bob_.thing, "n"), "N");
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mYou see Bob go north.\n")});
  EXPECT_EQ(cid.out->Take(), Words{Heard("\033[33mYou see Bob enter.\n")});
  // The mover gets a single write, the view of the room entered, with no separate line about
  // having moved. The exit south is there because linking the rooms northward also made the way
  // back.
  EXPECT_EQ(bob_.out->Take(),
            Words{Prompted("\033[36mThe larder\033[0m\nA cold larder.\n\n\033[32mYou see Cid here.\n\n"
                           "\033[36mThe only exit you can see from here is south.\n")});
  cmd::Parse(bob_.thing, "s");
  EXPECT_EQ(cid.out->Take(), Words{Heard("\033[33mYou see Bob go south.\n")});
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mYou see Bob enter.\n")});
}

TEST_F(Looking, Examine) {
  const auto bag = Put(kitchen_, Item("a bag", {"BAG"}, {attr::NewDescription("A canvas bag."), attr::NewInventory()}));
  Put(bag, Item("a coin", {"COIN"}));
  Put(kitchen_, Item("a crate", {"CRATE"}, {attr::NewInventory()}));
  Put(kitchen_, Item("the ghost", {"GHOST"}, {attr::NewVetoes({attr::NewVeto("EXAM", "It fades from view.")})}));
  const auto ann = NewPlayer("Ann", kitchen_);
  // What another player carries must not show: the expected text for examining Ann has no mention
  // of the secret, whereas the bag does tell of its coin.
  Put(ann.thing, Item("a secret", {"SECRET"}));
  Put(bob_.thing, Item("a pebble", {"PEBBLE"}, {attr::NewWriting("X")}));
  struct Case {
    std::string_view line;
    std::string want;
  };
  const Case cases[] = {
      {"examine", "\033[33mYou examine this and that, find nothing special.\n"},
      {"examine spoon", "\033[31mYou see no 'SPOON' to examine.\n"},
      {"exam the bag", "You examine a bag. A canvas bag. It contains a coin.\n"},
      {"examine crate", "You examine a crate. It is empty.\n"},
      {"examine ann", "You examine Ann. An adventurer called Ann.\n"},
      {"examine ghost", "\033[31mIt fades from view.\n"},
      {"examine pebble", "You examine a pebble. It has something written on it.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Refusals bring their own colour code and are compared as they stand. Successful answers are
    // written in the table without one, so the reset code is put in front of them here.
    EXPECT_EQ(run(bob_, c.line), Prompted(c.want.front() == '\033' ? c.want : "\033[0m" + c.want));
  }
  const auto seen = ann.out->Take();
  // Of the seven lines, those for the bag, the crate, Ann and the pebble succeed, in that order,
  // so index 2 is the one about Ann. She hears of it in the same words as any onlooker would. The
  // assertion stops the test before a shorter list is indexed.
  ASSERT_EQ(seen.size(), 4u);  // only the examinations that worked
  EXPECT_EQ(seen[0], Heard("\033[33mBob studies a bag.\n"));
  EXPECT_EQ(seen[2], Heard("\033[33mBob studies Ann.\n"));
}

TEST_F(Looking, Read) {
  Put(kitchen_, Item("a note", {"NOTE"}, {attr::NewWriting("Back soon.")}));
  // The letter shares the alias NOTE with the note in the room, so "read note" has two candidates,
  // while LETTER names only this one.
  Put(bob_.thing, Item("a letter", {"NOTE", "LETTER"}, {attr::NewWriting("Dear Bob.")}));
  Put(kitchen_, Item("a spoon", {"SPOON"}));
  const auto ann = NewPlayer("Ann", kitchen_);
  struct Case {
    std::string_view line;
    std::string want;
  };
  const Case cases[] = {
      {"read", "\033[33mDid you want to read something specific?\n"},
      {"read the fork", "\033[31mYou see no 'FORK' to read.\n"},
      {"read spoon", "\033[31mYou see no writing on a spoon to read.\n"},
      {"read note", "\033[0mYou read a note. Back soon.\n"},  // the room before what is carried
      {"read letter", "\033[0mYou read a letter. Dear Bob.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(bob_, c.line), Prompted(c.want));
  }
  // Five lines were run but only the two that found writing are told to Ann; the refusals stay
  // between the game and Bob.
  EXPECT_EQ(ann.out->Take(),
            (Words{Heard("\033[33mYou see Bob read a note.\n"), Heard("\033[33mYou see Bob read a letter.\n")}));
}

TEST_F(Looking, Inventory) {
  const auto ann = NewPlayer("Ann", kitchen_);
  EXPECT_EQ(run(bob_, "inventory"), Prompted("\033[33mYou are not carrying anything.\n"));
  // Checking empty hands is not announced. Ann hears of it only below, once there is something to
  // list.
  EXPECT_TRUE(ann.out->Writes().empty());
  Put(bob_.thing, Item("a pebble", {"PEBBLE"}));
  Put(bob_.thing, Item("", {"THING"}));
  EXPECT_EQ(run(bob_, "INV"), Prompted("\033[0mYou are currently carrying:\n  a pebble\n  something\n"));
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mYou see Bob check over their gear.\n")});
}

// A thing in no inventory finds itself in a place where nothing is found.
TEST_F(Looking, ActorInNoInventory) {
  // Made without a room, this player has no surroundings to look at, leave or talk in. Each
  // command must still answer with one write, and sneeze works as usual.
  const auto lost = NewPlayer("Lost");
  struct Case {
    std::string_view line;
    std::string want;
  };
  const Case cases[] = {
      {"look", "\033[36mSomewhere\033[0m\n\n\n\033[36mYou can see no immediate exits from here.\n"},
      {"north", "\033[33mYou can't see anywhere to go from here.\n"},
      {"examine rock", "\033[31mYou see no 'ROCK' to examine.\n"},
      {"say hello", "\033[33mTalking to yourself again?\n"},
      {"sneeze", "\033[32mYou sneeze. Aaahhhccchhhooo!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(lost, c.line), Prompted(c.want));
  }
}

TEST_F(Looking, PoofAnnouncesTheNewcomer) {
  const auto ann = NewPlayer("Ann", kitchen_);
  // A "$" verb is refused when typed, so it has to go through Script. Bob already stands in the
  // kitchen from the set-up; the command announces him and shows him the room.
  EXPECT_EQ(cmd::Script(bob_.thing, "$POOF"), "$POOF");
  EXPECT_EQ(ann.out->Take(),
            Words{Heard("\033[32mThere is a cloud of smoke from which Bob emerges coughing and spluttering.\n")});
  EXPECT_EQ(bob_.out->Take(),
            Words{Prompted("\033[36mThe kitchen\033[0m\nA warm kitchen.\n\n\033[32mYou see Ann here.\n\n"
                           "\033[36mThe only exit you can see from here is north.\n")});
}

}  // namespace
}  // namespace cmdtest
