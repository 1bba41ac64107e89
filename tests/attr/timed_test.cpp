#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "event/event.hpp"
#include "logging/log.hpp"
#include "net/asio.hpp"
#include "support/world.hpp"

namespace {

constexpr std::string_view kIdle = "    0x0 event.Cancel";

// A thing built from record fields, as the zone loader builds them.
std::shared_ptr<has::Thing> fromFields(const recordjar::Record& record) {
  auto t = attr::NewThing();
  t->Unmarshal(-1, record);
  return t;
}

// Whether a timer's dump shows a pending (or delivered but not yet replaced) event.
bool holdsEvent(const std::shared_ptr<has::Attribute>& a) {
  const auto lines = a->Dump();
  return lines.size() == 2 && lines[1] != kIdle && lines[1].ends_with(" event.Cancel");
}

// Events queue on a context that nobody runs: nothing fires, and polling lets
// the tasks of fired handles end, so Pending counts the events still queued.
class Timed : public support::WorldTest {
 protected:
  Timed() { event::Init(ctx_); }
  std::int64_t pending() {
    ctx_.restart();  // a context that ran out of work stays stopped until restarted
    ctx_.poll();
    return event::Pending() - base_;
  }

  asio::io_context ctx_;
  const std::int64_t base_ = event::Pending();
};

TEST_F(Timed, FieldsAndDumps) {
  struct Case {
    std::string field, value;
    std::string want;                   // the first dump line after the address
    std::vector<std::string> warnings;  // the decoders'
  };
  const Case cases[] = {
      {"ACTION", "AFTER=1m JITTER=30s", " *attr.Action After: 1m0s Jitter: 30s", {}},
      {"ACTION", "after→90s jitter:10S", " *attr.Action After: 1m30s Jitter: 10s", {}},
      {"ACTION", "", " *attr.Action After: 0s Jitter: 0s", {}},
      {"ACTION", "AFTER=1s AFTER=2.5s", " *attr.Action After: 2.5s Jitter: 0s", {}},
      // Keys a kind does not have are ignored without a word.
      {"ACTION", "SPAWN=true COLOUR=red JITTER=1h", " *attr.Action After: 0s Jitter: 1h0m0s", {}},
      {"ACTION",
       "AFTER=ten JITTER",
       " *attr.Action After: 0s Jitter: 0s",
       {"Duration field has invalid value \"TEN\", using default: 0s",
        "Duration field has invalid value \"\", using default: 0s"}},
      {"RESET", "AFTER=5m SPAWN=true", " *attr.Reset After: 5m0s Jitter: 0s Spawn: true", {}},
      {"RESET", "spawn=1 jitter=2s", " *attr.Reset After: 0s Jitter: 2s Spawn: true", {}},
      {"RESET",
       "SPAWN=yes",
       " *attr.Reset After: 0s Jitter: 0s Spawn: false",
       {"Boolean field has invalid value \"YES\", using default: false"}},
      {"CLEANUP", "after=10s jitter=5s", " *attr.Cleanup After: 10s Jitter: 5s", {}},
      {"ONRESET", "  The clock: it ticks again. ", " *attr.OnReset \"  The clock: it ticks again. \"", {}},
      {"ONCLEANUP", "", " *attr.OnCleanup \"\"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + ": " + c.value);
    logging::Capture log;
    const auto t = fromFields({{c.field, c.value}});
    const auto attrs = t->Attrs();
    ASSERT_EQ(attrs.size(), 1u);
    const auto lines = attrs[0]->Dump();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "  " + support::Address(attrs[0]) + c.want);
    if (c.field == "ACTION" || c.field == "RESET" || c.field == "CLEANUP") {
      EXPECT_EQ(lines, (std::vector<std::string>{lines[0], std::string(kIdle)}));
    } else {
      EXPECT_EQ(lines.size(), 1u);
    }
    // Values arrive upper-cased from the pair list, and are reported so.
    EXPECT_EQ(log.Lines(), c.warnings);
  }
}

TEST_F(Timed, OnActionTextsAndDump) {
  const auto t = fromFields({{"ONACTION", " The clock ticks. :: The clock \"tocks\".: "}});
  const auto a = attr::FindOnAction(t);
  ASSERT_TRUE(a->Found());
  EXPECT_EQ(a->Dump(), (std::vector<std::string>{
                           "  " + support::Address(a) + " *attr.OnAction 2 actions:", "    #0: \"The clock ticks.\"",
                           "    #1: \"The clock \\\"tocks\\\".\""}));
  const auto none = attr::FindOnAction(fromFields({{"ONACTION", " : :: "}}));
  EXPECT_EQ(none->Dump(), std::vector<std::string>{"  " + support::Address(none) + " *attr.OnAction 0 actions:"});
  EXPECT_EQ(none->ActionText(), "");
}

TEST_F(Timed, ActionTextOnlyFromTheTexts) {
  const auto a = attr::FindOnAction(fromFields({{"ONACTION", "one:two:three"}}));
  std::set<std::string> seen;
  for (int i = 0; i < 300; ++i) seen.insert(a->ActionText());
  EXPECT_EQ(seen, (std::set<std::string>{"one", "two", "three"}));
  // A copy shares the texts.
  const auto copy = std::dynamic_pointer_cast<has::OnAction>(a->Copy());
  ASSERT_TRUE(copy && copy->Found());
  EXPECT_NE(copy, a);
  EXPECT_EQ(copy->Dump()[1], "    #0: \"one\"");
}

TEST_F(Timed, NullHandlesDoNothing) {
  const auto plain = Named("a pebble");
  attr::FindAction(plain)->Schedule();
  attr::FindAction(plain)->Abort();
  attr::FindReset(plain)->Schedule();
  attr::FindCleanup(plain)->Schedule();
  attr::FindCleanup(plain)->Abort();
  attr::FindAction(plain)->Free();
  EXPECT_EQ(pending(), 0);
  EXPECT_FALSE(attr::FindCleanup(plain)->Active());
  EXPECT_FALSE(attr::FindCleanup(plain)->Queued());
  EXPECT_FALSE(attr::FindAction(plain)->Queued());
  EXPECT_EQ(attr::FindReset(plain)->Spawn(), nullptr);
  EXPECT_EQ(attr::FindOnAction(plain)->ActionText(), "");
  EXPECT_EQ(attr::FindOnReset(plain)->ResetText(), "");
  EXPECT_EQ(attr::FindOnCleanup(plain)->CleanupText(), "");
  EXPECT_FALSE(attr::FindAction(plain)->Copy()->Found());
  EXPECT_FALSE(attr::FindOnReset(plain)->Copy()->Found());
  EXPECT_EQ(attr::FindAction(plain)->Dump()[0], "  0x0 *attr.Action After: 0s Jitter: 0s");
}

TEST_F(Timed, ScheduleRestartsAndCopiesStartIdle) {
  const auto room = Place("a room", true);
  const auto clock = Put(room, fromFields({{"NAME", "a clock"}, {"ACTION", "AFTER=1m"}}));
  const auto action = attr::FindAction(clock);
  action->Schedule();
  action->Schedule();
  // The first event was called off: one is left.
  EXPECT_EQ(pending(), 1);
  EXPECT_TRUE(holdsEvent(action));

  const auto copy = clock->Copy();
  EXPECT_FALSE(holdsEvent(attr::FindAction(copy)));
  EXPECT_EQ(attr::FindAction(copy)->Dump()[0],
            "  " + support::Address(attr::FindAction(copy)) + " *attr.Action After: 1m0s Jitter: 0s");
  EXPECT_EQ(pending(), 1);

  action->Abort();
  EXPECT_FALSE(holdsEvent(action));
  EXPECT_EQ(pending(), 0);
  action->Abort();  // idle: nothing to call off

  // Freeing the thing calls its pending events off.
  action->Schedule();
  attr::FindReset(clock)->Schedule();  // no Reset: nothing
  EXPECT_EQ(pending(), 1);
  clock->Free();
  EXPECT_EQ(pending(), 0);
}

TEST_F(Timed, ScheduleNeedsAThing) {
  const auto t = fromFields({{"ACTION", "AFTER=1s"}});
  const auto a = attr::FindAction(t);
  t->Remove({a});
  a->Schedule();
  EXPECT_EQ(pending(), 0);
  EXPECT_FALSE(holdsEvent(a));
}

TEST_F(Timed, SpawnWithoutTheFlagDoesNothing) {
  for (const std::string value : {"AFTER=1m", "AFTER=1m SPAWN=no", "SPAWN=0"}) {
    SCOPED_TRACE(value);
    const auto room = Place("a room", true);
    const auto ball = Put(room, fromFields({{"NAME", "a ball"}, {"RESET", value}}));
    ball->SetOrigins();
    logging::Capture quiet;  // the warning of the invalid flag
    EXPECT_EQ(attr::FindReset(ball)->Spawn(), nullptr);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(attr::FindInventory(room)->Contents(), std::vector<std::shared_ptr<has::Thing>>{ball});
  }
}

TEST_F(Timed, SpawnLeavesAFreshCopy) {
  const auto room = Place("a room", true);
  const auto chest = Put(room, fromFields({{"NAME", "a chest"},
                                           {"ALIAS", "CHEST"},
                                           {"INVENTORY", ""},
                                           {"RESET", "AFTER=1m SPAWN=true"},
                                           {"ACTION", "AFTER=1m"}}));
  Put(chest, Named("a coin", {attr::NewAlias({"COIN"})}));
  chest->SetOrigins();

  const auto copy = attr::FindReset(chest)->Spawn();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, chest);
  // The copy is in play where the chest was, resets never and belongs nowhere.
  const auto inv = attr::FindInventory(room);
  EXPECT_EQ(inv->Contents(), std::vector<std::shared_ptr<has::Thing>>{copy});
  EXPECT_FALSE(attr::FindReset(copy)->Found());
  EXPECT_EQ(attr::FindLocate(copy)->Origin(), nullptr);
  EXPECT_EQ(attr::FindLocate(copy)->Where(), inv);
  EXPECT_TRUE(attr::FindAlias(copy)->HasAlias(copy->UID()));
  EXPECT_FALSE(holdsEvent(attr::FindAction(copy)));
  // What the copy holds is a copy, whose origin is the copy.
  const auto inside = attr::FindInventory(copy)->Contents();
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(attr::FindLocate(inside[0])->Origin(), attr::FindInventory(copy));
  // The chest waits in its origin, out of play, for its reset.
  EXPECT_EQ(inv->Disabled(), std::vector<std::shared_ptr<has::Thing>>{chest});
  EXPECT_TRUE(holdsEvent(attr::FindReset(chest)));
  EXPECT_EQ(pending(), 1);
}

TEST_F(Timed, CleanupInsideACleanedContainerQueuesNothing) {
  const auto room = Place("a room", true);
  const auto bag = Put(room, fromFields({{"NAME", "a bag"}, {"INVENTORY", ""}, {"CLEANUP", "AFTER=1m"}}));
  const auto ball = Put(bag, fromFields({{"NAME", "a ball"}, {"CLEANUP", "AFTER=1m"}}));
  attr::FindCleanup(ball)->Schedule();
  EXPECT_EQ(pending(), 1);
  EXPECT_TRUE(attr::FindCleanup(ball)->Active());
  EXPECT_TRUE(attr::FindCleanup(ball)->Queued());
  EXPECT_FALSE(attr::FindCleanup(bag)->Active());

  // The bag's clean-up calls the ball's off and takes the ball with it.
  attr::FindCleanup(bag)->Schedule();
  EXPECT_EQ(pending(), 1);
  EXPECT_FALSE(holdsEvent(attr::FindCleanup(ball)));
  attr::FindCleanup(ball)->Schedule();
  EXPECT_EQ(pending(), 1);
  EXPECT_FALSE(holdsEvent(attr::FindCleanup(ball)));
  EXPECT_TRUE(attr::FindCleanup(ball)->Active());
  // Active through the bag, but no event of its own to run.
  EXPECT_FALSE(attr::FindCleanup(ball)->Queued());
  EXPECT_TRUE(holdsEvent(attr::FindCleanup(bag)));
}

// bag > box > coin, and bag > pouch > gem where the pouch has no Cleanup.
TEST_F(Timed, AbortReachesEveryLevelWithACleanup) {
  const auto room = Place("a room", true);
  const auto withCleanup = [&](std::string_view name, bool inventory) {
    recordjar::Record r{{"NAME", std::string(name)}, {"CLEANUP", "AFTER=1m"}};
    if (inventory) r["INVENTORY"] = "";
    return Put(room, fromFields(r));
  };
  const auto bag = withCleanup("a bag", true);
  const auto box = withCleanup("a box", true);
  const auto coin = withCleanup("a coin", false);
  const auto gem = withCleanup("a gem", false);
  const auto pouch = Put(room, Named("a pouch", {attr::NewInventory()}));
  // Each clean-up starts while its thing lies in the open, before it is packed.
  for (const auto& t : {bag, box, coin, gem}) attr::FindCleanup(t)->Schedule();
  EXPECT_EQ(pending(), 4);
  const auto inv = attr::FindInventory(room);
  inv->Move(coin, attr::FindInventory(box));
  inv->Move(gem, attr::FindInventory(pouch));
  inv->Move(box, attr::FindInventory(bag));
  inv->Move(pouch, attr::FindInventory(bag));

  attr::FindCleanup(bag)->Abort();
  EXPECT_EQ(pending(), 1);
  for (const auto& t : {bag, box, coin}) {
    SCOPED_TRACE(attr::FindName(t)->NameText(""));
    EXPECT_FALSE(holdsEvent(attr::FindCleanup(t)));
    EXPECT_FALSE(attr::FindCleanup(t)->Active());
  }
  EXPECT_TRUE(holdsEvent(attr::FindCleanup(gem)));
}

}  // namespace
