#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "harness.hpp"
#include "texts.hpp"

namespace e2e {
namespace {

// A hall with a clock that ticks every second or so; players enter there.
constexpr std::string_view kZone = R"(Zone: Ticking Grounds
Ref: TICK
%%
Ref: HALL
Name: the hall
Start:
Exits:
Inventory: CLOCK

A quiet hall.
%%
Ref: CLOCK
Name: a brass clock
Alias: CLOCK
Action: AFTER=1s
OnAction: The clock ticks.

A clock on the wall.
%%
)";

std::string wire(const std::string& delivery) { return Delivered(delivery); }

// Creates an account for name and enters the game.
void enter(Client& c, const std::string& name) {
  c.ReadUntil(kPrompt);
  for (const std::string& line : {std::string(), "account of " + name, std::string("the password"),
                                  std::string("the password"), name, std::string("female")}) {
    c.Line(line);
    c.ReadUntil(kPrompt);
  }
  c.Line("1");
}

TEST(EventsE2E, APlayerSeesTheClockTick) {
  DataDir data("Debug.Events: true\n");
  data.Write("zones/tick.zam", kZone);
  Server server({data.ConfigPath().string()});
  ASSERT_TRUE(server.WaitForLine("Loaded tick.zam: Ticking Grounds (TICK)"));
  // The clock started acting when it was placed, before anyone could see it.
  ASSERT_TRUE(server.WaitForLine("Event delivered for "));
  Client ann(server.Port());
  enter(ann, "Ann");
  const std::string view = wire(
      "\033[36mThe hall\033[0m\nA quiet hall.\n\n\033[33mYou see a brass clock here.\n\n"
      "\033[36mYou can see no immediate exits from here.\n");
  const std::string tick = wire("\033[0m\n\033[33mThe clock ticks.\n");
  // A tick may come between arriving and looking around; after the view the
  // clock goes on ticking for the player.
  std::string delivery = ann.ReadUntil(kPrompt);
  if (delivery == tick) delivery = ann.ReadUntil(kPrompt);
  EXPECT_EQ(delivery, view);
  EXPECT_EQ(ann.ReadUntil(kPrompt), tick);
  EXPECT_EQ(ann.ReadUntil(kPrompt), tick);
  const auto queued = server.WaitForLine("Event queued in 1s for ");
  ASSERT_TRUE(queued);
  EXPECT_NE(queued->find(": \"a brass clock\" Input: \"$ACTION #UID-"), std::string::npos) << *queued;
}

// A basket without a clean-up of its own, and a pebble that goes a second after
// it is put down somewhere nobody carries.
constexpr std::string_view kBasketZone = R"(Zone: Tidy Grounds
Ref: TIDY
%%
Ref: HALL
Name: the hall
Start:
Exits:
Inventory: BASKET PEBBLE

A tidy hall.
%%
Ref: BASKET
Name: a basket
Alias: BASKET
Inventory:

A wicker basket.
%%
Ref: PEBBLE
Name: a pebble
Alias: PEBBLE
Cleanup: AFTER=1s

A grey pebble.
%%
)";

// Put into the basket on the floor, the pebble's clean-up starts; picking the
// basket up does not stop it, and the pebble goes from the basket in hand.
TEST(EventsE2E, ACleanupStillComesInsideAContainerPickedUp) {
  DataDir data("Debug.Events: true\n");
  data.Write("zones/tidy.zam", kBasketZone);
  Server server({data.ConfigPath().string()});
  Client ann(server.Port());
  enter(ann, "Ann");
  ann.ReadUntil(kPrompt);
  for (const auto* line : {"get pebble", "put pebble basket", "get basket"}) {
    ann.Line(line);
    ann.ReadUntil(kPrompt);
  }
  ASSERT_TRUE(server.WaitForLine("Event delivered for "));
  // The line is logged as the clean-up starts; it may still wait for the lock.
  const std::string empty = wire("\033[0mYou examine a basket. A wicker basket. It is empty.\n");
  std::string seen;
  for (const auto until = Clock::now() + kPatience; seen != empty && Clock::now() < until;) {
    ann.Line("examine basket");
    seen = ann.ReadUntil(kPrompt);
    if (seen != empty) std::this_thread::sleep_for(50ms);
  }
  // Junked quietly: nobody is inside the basket to see it go.
  EXPECT_EQ(seen, empty);
  ann.Line("inventory");
  EXPECT_EQ(ann.ReadUntil(kPrompt), wire("\033[0mYou are currently carrying:\n  a basket\n"));
}

}  // namespace
}  // namespace e2e
