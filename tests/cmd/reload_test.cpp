#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "cmd/command.hpp"
#include "config/debug.hpp"
#include "support/config.hpp"
#include "support/world.hpp"

namespace cmdtest {
namespace {

using support::Player;
using support::Prompted;
using Words = std::vector<std::string>;

class Reloading : public support::WorldTest {
 protected:
  void SetUp() override {
    config::Debug.AllowReload = true;
    hall_ = Room("the hall", "A bare hall.");
    ann_ = NewPlayer("Ann", hall_);
  }
  void TearDown() override { cmd::SetReload({}); }

  const support::ScopedConfig restore_;
  std::shared_ptr<has::Thing> hall_;
  Player ann_;
};

TEST_F(Reloading, OnlyWithTheSettingAndAServerThatReloads) {
  config::Debug.AllowReload = false;
  cmd::Parse(ann_.thing, "#reload");
  EXPECT_EQ(ann_.out->Take(), Words{Prompted("\033[31m#RELOAD command is not available. Server not running with "
                                             "configuration option Debug.AllowReload=true\n")});
  config::Debug.AllowReload = true;
  cmd::Parse(ann_.thing, "#RELOAD");
  EXPECT_EQ(ann_.out->Take(), Words{Prompted("\033[31mThere is nothing to reload in this server.\n")});
}

// The reload takes every location's lock: it is asked for once the command has
// let go of its own, after the operator has been answered.
TEST_F(Reloading, AsksForTheReloadOnceTheCommandIsDone) {
  std::vector<std::shared_ptr<has::Thing>> askers;
  Words seenBefore;
  cmd::SetReload([&](const std::shared_ptr<has::Thing>& asker) {
    askers.push_back(asker);
    seenBefore = ann_.out->Writes();
    // The hall is free again: a reload could take it.
    const attr::LockSet lock({attr::FindInventory(hall_)});
  });
  EXPECT_EQ(cmd::Parse(ann_.thing, "#reload"), "#RELOAD");
  EXPECT_EQ(askers, std::vector{ann_.thing});
  EXPECT_EQ(seenBefore, Words{Prompted("\033[33mReloading the zones and the TLS certificate; you will be told how it "
                                       "went.\n")});
  // An operator's command: COMMANDS does not list it.
  cmd::Parse(ann_.thing, "commands");
  EXPECT_EQ(ann_.out->Take().back().find("#RELOAD"), std::string::npos);
}

// A reload moves the players of a zone it replaces. A command that read its
// actor's place before the move and waited for that place's lock runs where
// the actor stands now.
TEST_F(Reloading, ACommandWhoseActorWasMovedRunsWhereTheActorIs) {
  const auto renewed = Room("the new hall", "A hall, new and bright.");
  cmd::State s(ann_.thing, "look");
  ASSERT_EQ(s.where, attr::FindInventory(hall_));
  {
    const attr::LockSet both({attr::FindInventory(hall_), attr::FindInventory(renewed)});
    attr::FindInventory(hall_)->Move(ann_.thing, attr::FindInventory(renewed));
  }
  EXPECT_FALSE(s.Sync());  // a pass that only takes the new place's lock
  EXPECT_TRUE(ann_.out->Writes().empty());
  EXPECT_TRUE(s.Sync());
  EXPECT_EQ(s.where, attr::FindInventory(renewed));
  EXPECT_EQ(ann_.out->Take(), Words{Prompted("\033[36mThe new hall\033[0m\nA hall, new and bright.\n\n"
                                             "\033[36mYou can see no immediate exits from here.\n")});
}

// A player who enters the world just as a reload frees the place they were
// given arrives at a start instead.
TEST_F(Reloading, APlayerArrivingInAPlaceAReloadFreedArrivesAtAStart) {
  const auto start = Room("the gatehouse", "A gatehouse.");
  start->Add({attr::NewStart()});
  const auto old = Room("the old hall");
  const auto freed = attr::FindInventory(old);
  const auto bob = NewPlayer("Bob");
  {
    const attr::LockSet lock({freed});
    old->Free();
    freed->Add(bob.thing);
    freed->Enable(bob.thing);
  }
  cmd::Script(bob.thing, "$POOF");
  EXPECT_TRUE(Holds(start, bob.thing));
  EXPECT_EQ(bob.out->Take(), Words{Prompted("\033[36mThe gatehouse\033[0m\nA gatehouse.\n\n"
                                            "\033[36mYou can see no immediate exits from here.\n")});
}

}  // namespace
}  // namespace cmdtest
