/*
 * Drives the commands that move things between a location, a player's hands and containers (get,
 * drop, put, take, junk, quit) and checks the actor's reply, what a bystander hears and where the
 * thing ends up. Tests start with Bob and Ann in a kitchen that leads to a larder. Lines normally
 * go through cmd::Parse, and the replies are taken from fake writers; one junk test steps through
 * State by hand to see its locking. Timers sit on one shared context that is polled but never
 * waited on, so tests compare counts of pending events with an earlier count.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "cmd/command.hpp"
#include "event/event.hpp"
#include "net/asio.hpp"
#include "support/world.hpp"

namespace cmdtest {
namespace {

using support::Heard;
using support::Player;
using support::Prompted;

using enum has::Direction;

using cmd::State;
using Words = std::vector<std::string>;

// Events go to a context that only the tests drive: timers are started and
// called off, and a long delay is never reached.
asio::io_context& events() {
  // Built on first use and kept until the program ends, so it outlives each fixture and events
  // left queued by one test still have their context during the next.
  static asio::io_context context;
  return context;
}

// The number of pending events once the events called off have ended.
std::int64_t settled() {
  // A context that has run out of work stays stopped until restarted, and poll would then do
  // nothing. Poll runs what is ready and returns at once: events called off finish and leave the
  // count, while one due in an hour stays in it.
  events().restart();
  events().poll();
  return event::Pending();
}

// Bob acts and Ann listens. Both stand in the kitchen, so a message to the others in the location
// shows up in Ann's writer.
class Carrying : public support::WorldTest {
 protected:
  // The kitchen (north of it the larder), with Bob and Ann in it.
  void SetUp() override {
    // Other tests in this binary point the events elsewhere.
    event::Init(events());
    kitchen_ = Room("the kitchen", "A warm kitchen.");
    larder_ = Room("the larder", "A cold larder.");
    Link(kitchen_, kNorth, larder_);
    bob_ = NewPlayer("Bob", kitchen_);
    ann_ = NewPlayer("Ann", kitchen_);
  }

  // Adds the attribute that one record field describes, such as a CLEANUP.
  static void give(const std::shared_ptr<has::Thing>& t, const std::string& field, const std::string& value) {
    // Unmarshal here extends a thing that already exists, so a test can place the thing first and
    // add its timers afterwards. Adding a timer does not start it.
    t->Unmarshal(-1, {{field, value}});
  }

  // A thing placed where it starts: its container becomes its origin.
  std::shared_ptr<has::Thing> placed(const std::shared_ptr<has::Thing>& container, std::string_view name,
                                     std::vector<std::string> aliases,
                                     std::vector<std::shared_ptr<has::Attribute>> more = {}) {
    return Start(container, Item(name, std::move(aliases), std::move(more)));
  }

  // Runs line for Bob and returns the one write he got.
  std::string run(std::string_view line) { return runFor(bob_, line); }
  // Take also empties the writer, so each command is judged by its own output. A function that
  // returns a value cannot use ASSERT, hence the EXPECT and the guard that keeps front() off an
  // empty vector.
  static std::string runFor(const Player& who, std::string_view line) {
    cmd::Parse(who.thing, line);
    auto writes = who.out->Take();
    EXPECT_EQ(writes.size(), 1u) << line;
    return writes.empty() ? "" : writes.front();
  }

  struct Case {
    std::string_view line;
    std::string want;    // what Bob gets, without the prompt
    std::string others;  // what Ann hears, or "" for nothing
  };
  void check(const Case& c) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(c.line), Prompted(c.want));
    // Ann's writer is taken even when she should hear nothing, so a stray message fails the case
    // that caused it instead of the next one.
    EXPECT_EQ(ann_.out->Take(), c.others.empty() ? Words{} : Words{Heard(c.others)});
  }

  std::shared_ptr<has::Thing> kitchen_, larder_;
  Player bob_, ann_;
};

TEST_F(Carrying, GetRefusals) {
  Put(kitchen_, Item("the hearth", {"HEARTH"}, {attr::NewNarrative()}));
  Put(kitchen_, Item("the stove", {"STOVE"},
                     {attr::NewNarrative(), attr::NewVetoes({attr::NewVeto("GET", "The stove is bolted down.")})}));
  Put(kitchen_, Item("a ghost", {"GHOST"}, {attr::NewVetoes({attr::NewVeto("GET", "Your hand passes through it.")})}));
  Put(bob_.thing, Item("a pebble", {"PEBBLE"}));
  // The cases need no order among themselves: each is a refusal and leaves the kitchen and Bob's
  // hands as they were, which the two checks after the loop confirm.
  const Case cases[] = {
      {"get", "\033[33mYou go to get... something?\n", ""},
      {"get the spoon", "\033[31mYou see no 'SPOON' to get.\n", ""},
      {"get bob", "\033[33mTrying to pick youreself up by your bootlaces?\n", ""},
      // Only the location is searched.
      {"get pebble", "\033[31mYou see no 'PEBBLE' to get.\n", ""},
      {"get ghost", "\033[31mYour hand passes through it.\n", ""},
      // A veto comes before the narrative's own refusal.
      {"get stove", "\033[31mThe stove is bolted down.\n", ""},
      {"get hearth", "\033[31mFor some reason you cannot get the hearth.\n", ""},
  };
  for (const auto& c : cases) check(c);
  EXPECT_TRUE(Holds(bob_.thing, attr::FindInventory(bob_.thing)->Search("PEBBLE")));
  // Five things were in the kitchen, counting Bob and Ann, but the hearth and the stove are
  // narratives and Contents leaves those out.
  EXPECT_EQ(attr::FindInventory(kitchen_)->Contents().size(), 3u);  // Bob, Ann and the ghost
}

TEST_F(Carrying, GetMovesTheThingAndTellsTheOthers) {
  const auto kettle = Put(kitchen_, Item("a kettle", {"KETTLE"}));
  check({"get the kettle", "\033[32mYou get a kettle.\n", "\033[33mYou see Bob get a kettle.\n"});
  EXPECT_TRUE(Holds(bob_.thing, kettle));
  EXPECT_FALSE(Holds(kitchen_, kettle));
  // Nameless things are named by the word typed.
  const auto thing = Put(kitchen_, Item("", {"THING"}));
  // The word comes back upper-cased: "thing" is typed and THING is shown, to Bob and to Ann alike.
  check({"get thing", "\033[32mYou get THING.\n", "\033[33mYou see Bob get THING.\n"});
  EXPECT_TRUE(Holds(bob_.thing, thing));
}

TEST_F(Carrying, TheLocationCanVetoAndTheThingVetoesFirst) {
  // The vetoes sit on the location itself: GET keeps things from leaving it and DROP keeps things
  // from being left in it.
  kitchen_->Add({attr::NewVetoes(
      {attr::NewVeto("GET", "Nothing leaves this kitchen."), attr::NewVeto("DROP", "Keep this kitchen tidy.")})});
  Put(kitchen_, Item("a kettle", {"KETTLE"}));
  Put(kitchen_, Item("a ghost", {"GHOST"}, {attr::NewVetoes({attr::NewVeto("GET", "Your hand passes through it.")})}));
  Put(bob_.thing, Item("a pebble", {"PEBBLE"}));
  Put(bob_.thing, Item("a feather", {"FEATHER"}, {attr::NewVetoes({attr::NewVeto("DROP", "It clings to you.")})}));
  // The kettle and the pebble have no veto of their own, so the kitchen's text is given. The ghost
  // and the feather do, and their text is given in place of the kitchen's.
  const Case cases[] = {
      {"get kettle", "\033[31mNothing leaves this kitchen.\n", ""},
      {"get ghost", "\033[31mYour hand passes through it.\n", ""},
      {"drop pebble", "\033[31mKeep this kitchen tidy.\n", ""},
      {"drop feather", "\033[31mIt clings to you.\n", ""},
  };
  for (const auto& c : cases) check(c);
  EXPECT_EQ(attr::FindInventory(bob_.thing)->Contents().size(), 2u);
}

TEST_F(Carrying, AnActorWithoutAnInventoryCarriesNothing) {
  const auto out = std::make_shared<support::FakeWriter>();
  // Put together by hand because the players from NewPlayer can carry things. The mouse gets a
  // player attribute with a writer, so its replies can be read, but no inventory.
  const Player mouse{Put(kitchen_, Item("a mouse", {"MOUSE"}, {attr::NewPlayer(out, has::PromptStyle::kMarker)})), out};
  const auto chest = Put(kitchen_, Item("a chest", {"CHEST"}, {attr::NewInventory()}));
  Put(chest, Item("a coin", {"COIN"}));
  Put(kitchen_, Item("a crumb", {"CRUMB"}));
  EXPECT_EQ(runFor(mouse, "get crumb"), Prompted("\033[31mYou can't carry anything!\n"));
  EXPECT_EQ(runFor(mouse, "take coin from chest"),
            Prompted("\033[31mYou have nowhere to put a coin if you remove it from a chest.\n"));
  // Having no inventory gives the same reply as having an empty one, even with a crumb lying in
  // the room.
  EXPECT_EQ(runFor(mouse, "drop crumb"), Prompted("\033[31mYou don't have anything to drop.\n"));
  // None of the three refusals is announced to the location.
  EXPECT_TRUE(ann_.out->Writes().empty());
}

TEST_F(Carrying, DropRefusals) {
  // These must run while Bob's hands are empty. Once he carries something that counts, the word is
  // looked up and the reply changes, as the spoon case below shows.
  const Case empty[] = {
      {"drop", "\033[33mYou go to drop... something?\n", ""},
      // Whatever the word, when nothing is carried.
      {"drop the kettle", "\033[31mYou don't have anything to drop.\n", ""},
      {"drop bob", "\033[31mYou don't have anything to drop.\n", ""},
  };
  for (const auto& c : empty) check(c);
  // Narratives are not counted as carried.
  Put(bob_.thing, Item("a scar", {"SCAR"}, {attr::NewNarrative()}));
  check({"drop scar", "\033[31mYou don't have anything to drop.\n", ""});
  Put(bob_.thing, Item("a pebble", {"PEBBLE"}));
  check({"drop spoon", "\033[31mYou have no 'SPOON' to drop.\n", ""});
}

TEST_F(Carrying, DropPutsTheThingDownAndStartsItsTimers) {
  const auto pebble = Put(bob_.thing, Item("a pebble", {"PEBBLE"}));
  give(pebble, "CLEANUP", "AFTER=1h");
  give(pebble, "ACTION", "AFTER=1h");
  // Counted after the attributes are added and before the drop, so events left by other tests
  // cancel out and the rise of 2 comes from the drop alone.
  const auto pending = settled();
  check({"drop the pebble", "\033[32mYou drop a pebble.\n", "\033[33mBob drops a pebble.\n"});
  EXPECT_TRUE(Holds(kitchen_, pebble));
  EXPECT_FALSE(Holds(bob_.thing, pebble));
  EXPECT_TRUE(attr::FindCleanup(pebble)->Active());
  EXPECT_EQ(settled(), pending + 2);  // its clean-up and its action
}

TEST_F(Carrying, PutRefusals) {
  const auto bag = Put(bob_.thing, Item("a bag", {"BAG"}, {attr::NewInventory()}));
  Put(bob_.thing, Item("a pebble", {"PEBBLE"}));
  Put(bob_.thing, Item("a feather", {"FEATHER"}, {attr::NewVetoes({attr::NewVeto("DROP", "It clings to you.")})}));
  Put(bob_.thing, Item("a ring", {"RING"}, {attr::NewVetoes({attr::NewVeto("PUT", "You want it on your finger.")})}));
  Put(kitchen_, Item("a kettle", {"KETTLE"}));
  Put(kitchen_,
      Item("a safe", {"SAFE"}, {attr::NewInventory(), attr::NewVetoes({attr::NewVeto("PUT", "It is locked.")})}));
  // The kettle lies in the room, so it cannot be the thing put, yet it is found as the target and
  // refused for having no inventory. Putting also counts as letting go: the feather is held back
  // by its DROP veto, the ring by its own PUT veto and the pebble by the PUT veto of the safe.
  const Case cases[] = {
      {"put", "\033[33mYou go to put something into something else...\n", ""},
      {"put kettle into bag", "\033[31mYou have no 'KETTLE' to put into anything.\n", ""},
      {"put pebble", "\033[31mWhat did you want to put a pebble into?\n", ""},
      {"put the pebble into the box", "\033[31mYou see no 'BOX' to put a pebble into.\n", ""},
      {"put bag into bag",
       "\033[33mIt might be interesting putting a bag inside itself, but probably paradoxical as well.\n",
       "\033[33mBob seems to be trying to turn a bag into a paradox.\n"},
      {"put pebble into kettle", "\033[31mYou cannot put a pebble into a kettle.\n", ""},
      {"put feather into bag", "\033[31mIt clings to you.\n", ""},
      {"put ring into bag", "\033[31mYou want it on your finger.\n", ""},
      {"put pebble into safe", "\033[31mIt is locked.\n", ""},
  };
  for (const auto& c : cases) check(c);
  EXPECT_TRUE(attr::FindInventory(bag)->Empty());
  // The bag, the pebble, the feather and the ring are all still in Bob's hands.
  EXPECT_EQ(attr::FindInventory(bob_.thing)->Contents().size(), 4u);
}

TEST_F(Carrying, PutStartsTheCleanupOnlyOutsideSomeonesHands) {
  const auto bag = Put(bob_.thing, Item("a bag", {"BAG"}, {attr::NewInventory()}));
  const auto chest = Put(kitchen_, Item("a chest", {"CHEST"}, {attr::NewInventory()}));
  const auto pebble = Put(bob_.thing, Item("a pebble", {"PEBBLE"}));
  const auto coin = Put(bob_.thing, Item("a coin", {"COIN"}));
  give(pebble, "CLEANUP", "AFTER=1h");
  give(coin, "CLEANUP", "AFTER=1h");
  // Ann learns which container is used but not what goes in: she hears "something", where get and
  // drop name the thing.
  check({"put pebble into bag", "\033[32mYou put a pebble into a bag.\n",
         "\033[33mYou see Bob put something into a bag.\n"});
  EXPECT_TRUE(Holds(bag, pebble));
  // Active also answers for the containers around a thing, so false here means that neither the
  // pebble nor the bag is waiting to be cleaned up. Bob still carries the pebble, inside the bag;
  // the chest below stands in the room, so the coin's clean-up does start.
  EXPECT_FALSE(attr::FindCleanup(pebble)->Active());
  check({"put the coin in the chest", "\033[32mYou put a coin into a chest.\n",
         "\033[33mYou see Bob put something into a chest.\n"});
  EXPECT_TRUE(Holds(chest, coin));
  EXPECT_TRUE(attr::FindCleanup(coin)->Active());
}

TEST_F(Carrying, TakeRefusals) {
  const auto chest = Put(kitchen_, Item("a chest", {"CHEST"}, {attr::NewInventory()}));
  Put(chest, Item("the label", {"LABEL"}, {attr::NewNarrative()}));
  Put(chest,
      Item("a ghost", {"GHOST"},
           {attr::NewVetoes({attr::NewVeto("GET", "It will not be held."), attr::NewVeto("TAKE", "It hides.")})}));
  // Having no TAKE veto, the bone shows that GET vetoes stop a take as well.
  Put(chest, Item("a bone", {"BONE"}, {attr::NewVetoes({attr::NewVeto("GET", "The dog growls.")})}));
  Put(chest, Item("a spider", {"SPIDER"}));
  const auto safe =
      Put(kitchen_,
          Item("a safe", {"SAFE"}, {attr::NewInventory(), attr::NewVetoes({attr::NewVeto("TAKE", "It is locked.")})}));
  // The coin has no veto, so the refusal in its case can come only from the safe.
  Put(safe, Item("a coin", {"COIN"}));
  Put(kitchen_, Item("a kettle", {"KETTLE"}));
  // Ann hears of two failures: the spoon that is not in the chest and the label that will not come
  // out. Missing words, unknown containers and vetoes are told to Bob alone.
  const Case cases[] = {
      {"take", "\033[33mYou go to take something out of something else...\n", ""},
      {"take coin", "\033[31mWhat did you want to take 'COIN' out of?\n", ""},
      {"take coin out of box", "\033[31mYou see no 'BOX' to take things out of.\n", ""},
      // No full stop.
      {"take coin from kettle", "\033[31mYou cannot take anything from a kettle\n", ""},
      {"take spoon from chest", "\033[31mA chest does not seem to contain SPOON.\n",
       "\033[33mYou see Bob rummage around in a chest.\n"},
      // TAKE is asked before GET.
      {"take ghost from chest", "\033[31mIt hides.\n", ""},
      {"take bone from chest", "\033[31mThe dog growls.\n", ""},
      {"take coin from safe", "\033[31mIt is locked.\n", ""},
      {"take label from chest", "\033[31mFor some reason you cannot take the label from a chest.\n",
       "\033[33mYou see Bob having trouble removing something from a chest.\n"},
  };
  for (const auto& c : cases) check(c);
  EXPECT_TRUE(attr::FindInventory(bob_.thing)->Empty());
}

TEST_F(Carrying, TakeFromAChestOrACarriedBag) {
  const auto chest = Put(kitchen_, Item("a chest", {"CHEST"}, {attr::NewInventory()}));
  const auto coin = Put(chest, Item("a coin", {"COIN"}));
  give(coin, "CLEANUP", "AFTER=1h");
  // Put merely places the coin, so its clean-up is started by hand; otherwise the later check that
  // taking it calls the clean-up off would prove nothing.
  attr::FindCleanup(coin)->Schedule();
  const auto bag = Put(bob_.thing, Item("a bag", {"BAG"}, {attr::NewInventory()}));
  const auto pebble = Put(bag, Item("a pebble", {"PEBBLE"}));
  check({"take the coin out of the chest", "\033[32mYou take a coin from a chest.\n",
         "\033[33mYou see Bob take something from a chest.\n"});
  EXPECT_TRUE(Holds(bob_.thing, coin));
  EXPECT_FALSE(attr::FindCleanup(coin)->Active());  // picked up: no longer cleaned up
  // A container Bob carries is searched before the location.
  Put(kitchen_, Item("a sack", {"BAG"}, {attr::NewInventory()}));
  // Both the bag and the sack answer to BAG. The sack is empty, so choosing it would give the
  // "does not seem to contain" reply instead of the pebble.
  check({"take pebble from bag", "\033[32mYou take a pebble from a bag.\n",
         "\033[33mYou see Bob take something from a bag.\n"});
  EXPECT_TRUE(Holds(bob_.thing, pebble));
}

TEST_F(Carrying, PutAndTakeInNoLocation) {
  // Created without a room, so Eve is in no location. Each command still has to answer her, and a
  // missing box is worded differently from the same failure in the kitchen.
  const auto eve = NewPlayer("Eve");
  Put(eve.thing, Item("a pebble", {"PEBBLE"}));
  EXPECT_EQ(runFor(eve, "put pebble into box"), Prompted("\033[31mThere is no 'BOX' to put a pebble into.\n"));
  EXPECT_EQ(runFor(eve, "take coin from box"), Prompted("\033[31mYou see no 'BOX' to take anything from.\n"));
  // Nowhere to drop it: it stays carried.
  EXPECT_EQ(runFor(eve, "drop pebble"), Prompted(""));
  // The drop gave no message, just the prompt, so the inventory is what shows that the pebble was
  // neither moved nor lost.
  EXPECT_FALSE(attr::FindInventory(eve.thing)->Empty());
}

TEST_F(Carrying, JunkRefusals) {
  Put(kitchen_, Item("the hearth", {"HEARTH"}, {attr::NewNarrative()}));
  Put(kitchen_, Item("a ghost", {"GHOST"}, {attr::NewVetoes({attr::NewVeto("JUNK", "It is already dead.")})}));
  const auto bag = Put(kitchen_, Item("a bag", {"BAG"}, {attr::NewInventory()}));
  const auto box = Put(bag, Item("a box", {"BOX"}, {attr::NewInventory()}));
  Put(bag, Item("a sock", {"SOCK"}));
  // The ring lies two levels down, in the box inside the bag, so a check of the bag's direct
  // contents would miss its veto.
  const auto ring = Put(box, Item("a ring", {"RING"}, {attr::NewVetoes({attr::NewVeto("JUNK", "It is precious.")})}));
  const auto things = attr::ThingCount();
  const Case cases[] = {
      {"junk", "\033[33mYou go to junk... something?\n", ""},
      {"junk the spoon", "\033[31mYou see no 'SPOON' to junk.\n", ""},
      {"junk hearth", "\033[31mYou cannot junk the hearth.\n", ""},
      {"junk ann", "\033[31mYou can't junk Ann!\n", ""},
      {"junk bob", "\033[31mYou can't junk Bob!\n", ""},
      {"junk ghost", "\033[31mIt is already dead.\n", ""},
      // Found at any depth.
      {"junk bag", "\033[31mA bag seems to contain something that cannot be junked.\n", ""},
  };
  for (const auto& c : cases) check(c);
  // A refusal is complete: the sock could be junked by itself, but nothing in the bag is freed
  // when one thing in it cannot be.
  EXPECT_EQ(attr::ThingCount(), things);
  EXPECT_TRUE(Holds(kitchen_, bag));
  EXPECT_TRUE(Holds(box, ring));
}

TEST_F(Carrying, JunkTakesWhatIsCarriedFirstAndFreesIt) {
  const auto room = Put(kitchen_, Item("a rusty tin", {"TIN"}));
  const auto carried = Put(bob_.thing, Item("a shiny tin", {"TIN"}));
  const auto things = attr::ThingCount();
  check({"junk tin", "\033[32mYou junk a shiny tin.\n", "\033[33mYou see Bob junk a shiny tin.\n"});
  // The test still points to the tin, yet the count has dropped: it follows the freeing of a
  // thing, not the end of its last pointer.
  EXPECT_EQ(attr::ThingCount(), things - 1);
  EXPECT_TRUE(attr::FindInventory(bob_.thing)->Empty());
  // Contents alone would not show a thing left behind out of play, so the disabled list is checked
  // as well.
  EXPECT_TRUE(attr::FindInventory(bob_.thing)->Disabled().empty());
  EXPECT_TRUE(carried->Attrs().empty());  // freed
  EXPECT_TRUE(Holds(kitchen_, room));
  check({"junk tin", "\033[32mYou junk a rusty tin.\n", "\033[33mYou see Bob junk a rusty tin.\n"});
  EXPECT_FALSE(Holds(kitchen_, room));
  EXPECT_EQ(attr::ThingCount(), things - 2);
}

// The bag started in the kitchen, its contents in the larder: the first pass only
// asks for the larder's lock.
TEST_F(Carrying, JunkReturnsContentsToOriginsInAnotherLocation) {
  // The larder becomes the origin of the coin and the crumb, and moving them into the bag leaves
  // that origin alone. Junking the bag therefore reaches into a location where Bob is not.
  const auto bag = placed(kitchen_, "a bag", {"BAG"}, {attr::NewInventory()});
  const auto coin = placed(larder_, "a coin", {"COIN"});
  const auto crumb = placed(larder_, "a crumb", {"CRUMB"});
  give(coin, "RESET", "AFTER=1h");
  give(coin, "CLEANUP", "AFTER=1h");
  attr::FindInventory(larder_)->Move(coin, attr::FindInventory(bag));
  attr::FindInventory(larder_)->Move(crumb, attr::FindInventory(bag));
  attr::FindCleanup(coin)->Schedule();
  const auto things = attr::ThingCount();
  const auto pending = settled();

  // The state is built directly instead of through Parse, so that the test can look at the world
  // between the two passes.
  State s(bob_.thing, "junk bag");
  // False means that the pass met a lock it did not hold and must be run again. Such a pass may
  // add to the lock list but must not move, free or write anything, as the following checks
  // confirm.
  EXPECT_FALSE(s.Sync());
  // Comparing vectors fixes the order too: the kitchen comes before the larder.
  EXPECT_EQ(s.locks, (std::vector{attr::FindInventory(kitchen_), attr::FindInventory(larder_)}));
  EXPECT_TRUE(Holds(kitchen_, bag));
  EXPECT_TRUE(Holds(bag, coin));
  EXPECT_TRUE(bob_.out->Writes().empty());
  EXPECT_TRUE(ann_.out->Writes().empty());

  // With both inventories on the list, the second pass does the whole job.
  EXPECT_TRUE(s.Sync());
  EXPECT_TRUE(s.ok);
  // The coin waits, disabled, in the larder for its reset; its clean-up is off.
  EXPECT_TRUE(Disables(larder_, coin));
  EXPECT_FALSE(Holds(larder_, coin));
  EXPECT_FALSE(attr::FindCleanup(coin)->Active());
  // One event fewer and one more leave the total unchanged, so this equality relies on the
  // clean-up having been queued before the count was taken.
  EXPECT_EQ(settled(), pending);  // the clean-up called off, the reset queued
  // The crumb and the bag have neither a reset nor anywhere to go back to.
  EXPECT_TRUE(crumb->Attrs().empty());
  EXPECT_TRUE(bag->Attrs().empty());
  EXPECT_FALSE(Holds(kitchen_, bag));
  EXPECT_TRUE(attr::FindInventory(kitchen_)->Disabled().empty());
  // The crumb and the bag are gone; the coin still counts while it waits.
  EXPECT_EQ(attr::ThingCount(), things - 2);
  EXPECT_EQ(bob_.out->Take(), Words{Prompted("\033[32mYou junk a bag.\n")});
  EXPECT_EQ(ann_.out->Take(), Words{Heard("\033[33mYou see Bob junk a bag.\n")});
}

TEST_F(Carrying, JunkOfAResettableThingInItsOwnPlace) {
  // Started with placed and not Put, because the kettle needs an origin to wait in until its
  // reset.
  const auto kettle = placed(kitchen_, "a kettle", {"KETTLE"});
  give(kettle, "RESET", "AFTER=1h");
  give(kettle, "ACTION", "AFTER=1h");
  attr::FindAction(kettle)->Schedule();
  const auto pending = settled();
  check({"junk kettle", "\033[32mYou junk a kettle.\n", "\033[33mYou see Bob junk a kettle.\n"});
  // A thing with a reset is taken out of play instead of being freed: it sits disabled at its
  // origin and keeps its attributes.
  EXPECT_TRUE(Disables(kitchen_, kettle));
  EXPECT_FALSE(kettle->Attrs().empty());
  EXPECT_EQ(settled(), pending);  // its action called off, its reset queued
}

TEST_F(Carrying, GetOfASpawningThingLeavesTheOriginalAtItsOrigin) {
  const auto kettle = placed(kitchen_, "a kettle", {"KETTLE"});
  give(kettle, "RESET", "AFTER=1h SPAWN=TRUE");
  check({"get kettle", "\033[32mYou get a kettle.\n", "\033[33mYou see Bob get a kettle.\n"});
  // Bob ends up with a copy, not the kettle he named. The copy has a UID of its own and no reset,
  // so it cannot spawn in turn, while the original stays at its origin, disabled.
  const auto carried = attr::FindInventory(bob_.thing)->Contents();
  ASSERT_EQ(carried.size(), 1u);
  const auto copy = carried.front();
  EXPECT_NE(copy, kettle);
  EXPECT_NE(copy->UID(), kettle->UID());
  EXPECT_EQ(attr::FindName(copy)->NameText(""), "a kettle");
  EXPECT_FALSE(attr::FindReset(copy)->Found());
  EXPECT_TRUE(Disables(kitchen_, kettle));
  EXPECT_FALSE(Holds(kitchen_, kettle));
  EXPECT_FALSE(Holds(kitchen_, copy));
}

TEST_F(Carrying, QuitDropsWhatIsCarried) {
  const auto pebble = Put(bob_.thing, Item("a pebble", {"PEBBLE"}));
  const auto feather =
      Put(bob_.thing, Item("a feather", {"FEATHER"}, {attr::NewVetoes({attr::NewVeto("DROP", "It clings to you.")})}));
  const auto bag = Put(bob_.thing, Item("a bag", {"BAG"}, {attr::NewInventory()}));
  // Quitting tries to drop each carried thing in inventory order. The feather's veto is reported
  // to Bob but does not stop the quit, and the feather stays with him.
  EXPECT_EQ(cmd::Parse(bob_.thing, "quit"), "QUIT");
  // All of it arrives as a single write, and with no prompt after it, unlike the replies to other
  // commands.
  EXPECT_EQ(bob_.out->Take(), Words{"\033[32mYou drop a pebble.\n\033[31mIt clings to you.\n\033[32mYou drop a bag.\n"
                                    "\033[32mYou leave this world behind.\n"});
  // Ann also gets one write, which leaves out the feather because nothing happened to it that she
  // could see.
  EXPECT_EQ(ann_.out->Take(),
            Words{Heard("\033[33mBob drops a pebble.\n\033[33mBob drops a bag.\n"
                        "\033[33mBob gives a strangled cry of 'Bye Bye', slowly fades away and is gone.\n")});
  EXPECT_TRUE(Holds(kitchen_, pebble));
  EXPECT_TRUE(Holds(kitchen_, bag));
  EXPECT_TRUE(Holds(bob_.thing, feather));
}

}  // namespace
}  // namespace cmdtest
