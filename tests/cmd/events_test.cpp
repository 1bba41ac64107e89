#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "config/inventory.hpp"
#include "event/event.hpp"
#include "net/asio.hpp"
#include "support/config.hpp"
#include "support/world.hpp"

namespace cmdtest {
namespace {

using support::Heard;
using support::Player;
using support::Prompted;

using Words = std::vector<std::string>;

// The world's own commands, run as their events run them: through Script, with
// the thing as actor. Events go to a context only the test drives, so nothing
// fires by itself; settled() lets called-off events end and counts the rest.
// The context lives as long as the process: the event module keeps it.
class WorldEvents : public support::WorldTest {
 protected:
  static asio::io_context& events() {
    static asio::io_context context;
    return context;
  }

  void SetUp() override {
    event::Init(events());
    hall_ = Room("the hall", "A high hall.");
    base_ = settled();
  }

  std::int64_t settled() {
    events().restart();
    events().poll();
    return event::Pending() - base_;
  }

  // A thing with the attributes the record fields describe, placed in container
  // where it starts (its origin).
  std::shared_ptr<has::Thing> placed(const std::shared_ptr<has::Thing>& container, std::string_view name,
                                     std::string alias, const recordjar::Record& fields = {}) {
    auto t = Item(name, {std::move(alias)});
    t->Unmarshal(-1, fields);
    return Start(container, t);
  }

  // Whether a timer attribute holds an event (its dump's handle line is not 0x0).
  static bool holdsEvent(const std::shared_ptr<has::Attribute>& a) {
    const auto lines = a->Dump();
    return lines.size() == 2 && !lines[1].starts_with("    0x0 ");
  }
  // The dump line of a timer's handle: a different one means a new event.
  static std::string handleOf(const std::shared_ptr<has::Attribute>& a) {
    const auto lines = a->Dump();
    return lines.size() == 2 ? lines[1] : "";
  }
  // A thing with an action on its way, as the event of its action would find it.
  std::shared_ptr<has::Thing> acting(const std::shared_ptr<has::Thing>& container, const recordjar::Record& fields) {
    auto t = placed(container, "a clock", "CLOCK", fields);
    attr::FindAction(t)->Schedule();
    return t;
  }

  const support::ScopedConfig restore_;
  std::int64_t base_ = 0;
  std::shared_ptr<has::Thing> hall_;
};

TEST_F(WorldEvents, ActionShowsATextWhenSomeoneIsThere) {
  auto ann = NewPlayer("Ann", hall_);
  const auto clock = acting(hall_, {{"ACTION", "AFTER=1m"}, {"ONACTION", "The clock ticks."}});
  EXPECT_EQ(cmd::Script(clock, "$ACTION " + clock->UID()), "$ACTION");
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mThe clock ticks.\n")});
  EXPECT_EQ(settled(), 1);  // the next action

  // Run by someone else, the actor gets a text of its own.
  auto bob = NewPlayer("Bob", hall_);
  cmd::Script(bob.thing, "$ACTION " + clock->UID());
  EXPECT_EQ(bob.out->Take(), Words{Prompted("\033[33mThe clock ticks.\n")});
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mThe clock ticks.\n")});
  EXPECT_EQ(settled(), 1);  // restarted, not added
}

TEST_F(WorldEvents, ActionTextsAreDrawnEachTime) {
  auto ann = NewPlayer("Ann", hall_);
  const auto bird = acting(hall_, {{"ACTION", ""}, {"ONACTION", "It sings.:It hops."}});
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    cmd::Script(bird, "$ACTION " + bird->UID());
    for (const auto& w : ann.out->Take()) seen.insert(w);
  }
  EXPECT_EQ(seen, (std::set<std::string>{Heard("\033[33mIt sings.\n"), Heard("\033[33mIt hops.\n")}));
}

TEST_F(WorldEvents, ActionUnseen) {
  const recordjar::Record withText{{"ACTION", "AFTER=1m"}, {"ONACTION", "The clock ticks."}};
  struct Case {
    std::string name;
    int players;
    bool onAction;
    bool queued;  // the next action
  };
  const Case cases[] = {
      {"nobody there", 0, true, true},
      {"a crowd", 2, true, true},
      // Nothing to show to the player there: the action stops.
      {"no OnAction", 1, false, false},
  };
  config::Inventory.CrowdSize = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto room = Room("a room");
    std::vector<Player> players;
    for (int i = 0; i < c.players; ++i) players.push_back(NewPlayer("P" + std::to_string(i), room));
    const auto clock = acting(room, c.onAction ? withText : recordjar::Record{{"ACTION", "AFTER=1m"}});
    const auto before = handleOf(attr::FindAction(clock));
    cmd::Script(clock, "$ACTION " + clock->UID());
    EXPECT_EQ(handleOf(attr::FindAction(clock)) != before, c.queued);
    for (auto& p : players) EXPECT_TRUE(p.out->Take().empty());
    attr::FindAction(clock)->Abort();
  }
}

TEST_F(WorldEvents, ActionOfAThingNoLongerThere) {
  auto ann = NewPlayer("Ann", hall_);
  const auto clock = acting(hall_, {{"ACTION", "AFTER=1m"}, {"ONACTION", "The clock ticks."}});
  // Junked, waiting for its reset: nothing, and no next action.
  const auto hall = attr::FindInventory(hall_);
  hall->Disable(clock);
  auto before = handleOf(attr::FindAction(clock));
  cmd::Script(clock, "$ACTION " + clock->UID());
  EXPECT_TRUE(ann.out->Take().empty());
  EXPECT_EQ(handleOf(attr::FindAction(clock)), before);
  // No UID at all.
  hall->Enable(clock);
  cmd::Script(clock, "$ACTION");
  EXPECT_EQ(handleOf(attr::FindAction(clock)), before);
  attr::FindAction(clock)->Abort();
}

// An event that woke just as a player took its thing waits for the lock that
// the taking holds, and runs after it: the taking has called it off, and the
// thing stays in the player's hands with its timers stopped.
TEST_F(WorldEvents, EventsCalledOffOnTheirWayDoNothing) {
  auto ann = NewPlayer("Ann", hall_);
  const auto chest = placed(hall_, "a chest", "CHEST", {{"INVENTORY", ""}});
  struct Case {
    std::string name, verb, taking;
    std::shared_ptr<has::Thing> from;
  };
  const Case cases[] = {
      {"action, got", "$ACTION", "get cup", hall_},
      {"action, taken", "$ACTION", "take cup chest", chest},
      {"cleanup, got", "$CLEANUP", "get cup", hall_},
      {"cleanup, taken", "$CLEANUP", "take cup chest", chest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cup = placed(c.from, "a cup", "CUP",
                            {{"ACTION", "AFTER=1m"}, {"ONACTION", "The cup wobbles."}, {"CLEANUP", "AFTER=1m"}});
    attr::FindAction(cup)->Schedule();
    attr::FindCleanup(cup)->Schedule();
    cmd::Parse(ann.thing, c.taking);
    ann.out->Take();
    const auto before = settled();

    cmd::Script(cup, c.verb + " " + cup->UID());
    EXPECT_TRUE(Holds(ann.thing, cup));
    EXPECT_TRUE(ann.out->Take().empty());
    EXPECT_EQ(settled(), before);
    EXPECT_FALSE(attr::FindAction(cup)->Queued());
    EXPECT_FALSE(attr::FindCleanup(cup)->Active());
    cmd::Parse(ann.thing, "junk cup");
    ann.out->Take();
  }
}

// Someone picks up a basket that has no clean-up of its own: what was put into
// it keeps its own timers. Its clean-up comes and takes it quietly out of the
// basket (nobody is inside the basket to notice), and its action goes on unseen.
TEST_F(WorldEvents, ThingsInAContainerPickedUpKeepTheirTimers) {
  auto ann = NewPlayer("Ann", hall_);
  const auto basket = placed(hall_, "a basket", "BASKET", {{"INVENTORY", ""}});
  const auto apple = placed(hall_, "an apple", "APPLE", {{"CLEANUP", "AFTER=1m"}, {"RESET", "AFTER=1m"}});
  for (const auto* line : {"get apple", "put apple basket", "get basket"}) cmd::Parse(ann.thing, line);
  ann.out->Take();
  ASSERT_TRUE(Holds(basket, apple));
  EXPECT_TRUE(attr::FindCleanup(apple)->Active());

  EXPECT_EQ(cmd::Script(apple, "$CLEANUP " + apple->UID()), "$CLEANUP");
  // Junked: back at its origin, out of play, waiting for its reset.
  EXPECT_FALSE(Holds(basket, apple));
  EXPECT_TRUE(Disables(hall_, apple));
  EXPECT_FALSE(attr::FindCleanup(apple)->Active());
  EXPECT_TRUE(holdsEvent(attr::FindReset(apple)));
  EXPECT_TRUE(ann.out->Take().empty());
  attr::FindReset(apple)->Abort();

  // Come back into the basket at its origin, a thing acts there again.
  const auto clock = acting(basket, {{"ACTION", "AFTER=1m"}, {"ONACTION", "The clock ticks."}});
  const auto before = handleOf(attr::FindAction(clock));
  cmd::Script(clock, "$ACTION " + clock->UID());
  EXPECT_NE(handleOf(attr::FindAction(clock)), before);
  EXPECT_TRUE(ann.out->Take().empty());
  attr::FindAction(clock)->Abort();
}

TEST_F(WorldEvents, Reset) {
  struct Case {
    std::string name;
    bool inChest;  // the origin is a chest in the hall, not the hall
    std::optional<std::string> onReset;
    bool player = true;
    std::string annSees;    // "" for nothing
    bool restarted = true;  // the action starts again, the reset is called off
  };
  const Case cases[] = {
      {"location", false, std::nullopt, true, "You notice a clock that you didn't see before.", true},
      {"location, reset text", false, "The clock is back.", true, "The clock is back.", true},
      {"location, empty text", false, "", true, "", false},
      {"location, nobody there", false, std::nullopt, false, "", true},
      {"chest", true, std::nullopt, true, "", false},
      {"chest, reset text", true, "The clock is back in the chest.", true, "The clock is back in the chest.", true},
      {"chest, empty text", true, "", true, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hall = Room("the hall");
    std::optional<Player> ann;
    if (c.player) ann = NewPlayer("Ann", hall);
    const auto origin = c.inChest ? placed(hall, "a chest", "CHEST", {{"INVENTORY", ""}}) : hall;
    recordjar::Record fields{{"ACTION", "AFTER=1m"}, {"RESET", "AFTER=1m"}};
    if (c.onReset) fields["ONRESET"] = *c.onReset;
    const auto clock = placed(origin, "a clock", "CLOCK", fields);
    attr::FindInventory(origin)->Disable(clock);
    attr::FindReset(clock)->Schedule();
    const auto before = settled();

    EXPECT_EQ(cmd::Script(clock, "$RESET"), "$RESET");
    EXPECT_TRUE(Holds(origin, clock));
    if (ann) {
      EXPECT_EQ(ann->out->Take(), c.annSees.empty() ? Words{} : Words{Heard("\033[33m" + c.annSees + "\n")});
    }
    EXPECT_EQ(holdsEvent(attr::FindAction(clock)), c.restarted);
    EXPECT_EQ(holdsEvent(attr::FindReset(clock)), !c.restarted);
    EXPECT_EQ(settled(), before);  // one event for the other
    attr::FindAction(clock)->Abort();
    attr::FindReset(clock)->Abort();
  }
}

TEST_F(WorldEvents, ResetCrowdedAndNowhere) {
  config::Inventory.CrowdSize = 1;
  auto ann = NewPlayer("Ann", hall_);
  auto bob = NewPlayer("Bob", hall_);
  const auto clock = placed(hall_, "a clock", "CLOCK", {{"RESET", "AFTER=1m"}});
  attr::FindInventory(hall_)->Disable(clock);
  cmd::Script(clock, "$RESET");
  EXPECT_TRUE(Holds(hall_, clock));
  EXPECT_TRUE(ann.out->Take().empty());
  EXPECT_TRUE(bob.out->Take().empty());

  // Without an origin there is nowhere to go back to.
  const auto lost = Put(hall_, Item("a lost clock", {"CLOCK"}));
  attr::FindInventory(hall_)->Disable(lost);
  cmd::Script(lost, "$RESET");
  EXPECT_TRUE(Disables(hall_, lost));
}

TEST_F(WorldEvents, CleanupJunksTheThing) {
  struct Case {
    std::string name;
    bool player;
    std::optional<std::string> onCleanup;
    std::string annSees;
  };
  const Case cases[] = {
      {"nobody there", false, std::nullopt, ""},
      {"no text", true, std::nullopt, "You are sure you noticed a cup here, but you can't see it now."},
      {"a text", true, "The cup crumbles to dust.", "The cup crumbles to dust."},
      {"an empty text", true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hall = Room("the hall");
    std::optional<Player> ann;
    if (c.player) ann = NewPlayer("Ann", hall);
    recordjar::Record fields{{"CLEANUP", "AFTER=1m"}, {"RESET", "AFTER=1m"}};
    if (c.onCleanup) fields["ONCLEANUP"] = *c.onCleanup;
    const auto cup = placed(hall, "a cup", "CUP", fields);
    attr::FindCleanup(cup)->Schedule();

    EXPECT_EQ(cmd::Script(cup, "$CLEANUP " + cup->UID()), "$CLEANUP");
    // Junked: back at its origin, out of play, waiting for its reset.
    EXPECT_TRUE(Disables(hall, cup));
    EXPECT_FALSE(attr::FindCleanup(cup)->Active());
    EXPECT_TRUE(holdsEvent(attr::FindReset(cup)));
    if (ann) {
      EXPECT_EQ(ann->out->Take(), c.annSees.empty() ? Words{} : Words{Heard("\033[33m" + c.annSees + "\n")});
    }
    attr::FindReset(cup)->Abort();
  }
}

// The junk needs the lock of the cup's origin, another room: the first pass
// ends without a word, and the second junks the cup and tells of it once.
TEST_F(WorldEvents, CleanupOfAThingFromElsewhere) {
  auto ann = NewPlayer("Ann", hall_);
  const auto larder = Room("the larder");
  const auto cup = placed(larder, "a cup", "CUP", {{"CLEANUP", "AFTER=1m"}, {"RESET", "AFTER=1m"}});
  attr::FindInventory(larder)->Move(cup, attr::FindInventory(hall_));
  attr::FindCleanup(cup)->Schedule();
  cmd::Script(cup, "$CLEANUP " + cup->UID());
  EXPECT_TRUE(Disables(larder, cup));
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mYou are sure you noticed a cup here, but you can't see it now.\n")});
  attr::FindReset(cup)->Abort();
}

TEST_F(WorldEvents, CleanupOfAThingThatMayNotGo) {
  auto ann = NewPlayer("Ann", hall_);
  const auto bag = placed(hall_, "a bag", "BAG", {{"CLEANUP", "AFTER=1m"}, {"INVENTORY", ""}});
  Put(bag, Item("a cursed ring", {"RING"}, {attr::NewVetoes({attr::NewVeto("JUNK", "It will not go.")})}));
  attr::FindCleanup(bag)->Schedule();
  const auto before = handleOf(attr::FindCleanup(bag));
  cmd::Script(bag, "$CLEANUP " + bag->UID());
  EXPECT_TRUE(Holds(hall_, bag));
  EXPECT_TRUE(ann.out->Take().empty());
  EXPECT_EQ(handleOf(attr::FindCleanup(bag)), before);  // and no new clean-up
  attr::FindCleanup(bag)->Abort();
}

// The one test here that waits for real timers: a clock on a running context
// acts again and again, its commands arriving through the script hook that the
// command layer set.
TEST_F(WorldEvents, ActionsRepeatOnARunningContext) {
  asio::io_context running;
  auto work = asio::make_work_guard(running);
  event::Init(running);
  auto ann = NewPlayer("Ann", hall_);
  const auto clock = placed(hall_, "a clock", "CLOCK", {{"ACTION", "AFTER=1s"}, {"ONACTION", "Tick."}});
  {
    // Under the hall's lock, like every command.
    attr::LockSet lock({attr::FindInventory(hall_)});
    attr::FindAction(clock)->Schedule();
  }
  std::thread worker([&] { running.run(); });
  Words heard;
  // The bound only stops a hang.
  for (int i = 0; i < 2000 && heard.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (auto& w : ann.out->Take()) heard.push_back(std::move(w));
  }
  {
    attr::LockSet lock({attr::FindInventory(hall_)});
    attr::FindAction(clock)->Abort();
  }
  work.reset();
  running.stop();
  worker.join();
  event::Init(events());
  EXPECT_EQ(heard, (Words{Heard("\033[33mTick.\n"), Heard("\033[33mTick.\n")}));
}

}  // namespace
}  // namespace cmdtest
