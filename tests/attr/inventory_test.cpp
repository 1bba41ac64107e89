/*
 * Checks how an inventory keeps its things, and with it the locate attribute and the lock set that
 * orders locking. A thing is either in play or disabled: Add brings it in disabled, Enable puts it
 * in play, Disable and then Remove take it out again, and Move transfers it between inventories
 * while in play. Things in play are split into narratives, at the front, and ordinary contents.
 * Each thing's locate records where it is, and Carried and Outermost answer from such nesting. The
 * tests fill inventories through the World helper, whose Put leaves things in play.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "attr/attr.hpp"
#include "attr/inventory.hpp"
#include "config/inventory.hpp"
#include "support/config.hpp"
#include "support/world.hpp"

namespace {

// Keeps the order, so comparing the result checks positions as well as membership. A nameless
// thing shows as "?".
std::vector<std::string> names(const std::vector<std::shared_ptr<has::Thing>>& things) {
  std::vector<std::string> out;
  for (const auto& t : things) out.push_back(attr::FindName(t)->NameText("?"));
  return out;
}

using Names = std::vector<std::string>;

// A room holding a pillar (a narrative), a box and, inside the box, a coin; and a
// hall next to it.
class Rooms : public support::WorldTest {
 protected:
  void SetUp() override {
    // Starts from the default limits, which the expectations on crowding depend on. Tests are free
    // to change them afterwards.
    config::Inventory = {};
    room_ = Place("room");
    hall_ = Place("hall");
    pillar_ = Put(room_, Named("pillar", {attr::NewNarrative(), attr::NewAlias({"pillar"})}));
    box_ = Put(room_, Place("box"));
    coin_ = Put(box_, Named("coin", {attr::NewAlias({"coin"})}));
    roomInv_ = attr::FindInventory(room_);
    hallInv_ = attr::FindInventory(hall_);
  }
  const support::ScopedConfig restore_;
  std::shared_ptr<has::Thing> room_, hall_, pillar_, box_, coin_;
  std::shared_ptr<has::Inventory> roomInv_, hallInv_;
};

// The IDs come from one running count, and a copy draws a new one instead of taking over the
// original's. With a at n, b is n+1 and c is n+2, provided nothing else creates an inventory in
// between.
TEST(Inventory, LockIDsFollowCreation) {
  const auto a = attr::NewInventory();
  const auto b = attr::NewInventory();
  const auto c = a->Copy();
  EXPECT_EQ(b->LockID(), a->LockID() + 1);
  EXPECT_EQ(std::dynamic_pointer_cast<has::Inventory>(c)->LockID(), a->LockID() + 2);
}

TEST_F(Rooms, AddGivesALocateAndEnableShowsIt) {
  const auto ball = Named("ball");
  // A thing that has never been placed has no locate of its own; FindLocate still returns a usable
  // object whose Found() is false.
  EXPECT_FALSE(attr::FindLocate(ball)->Found());
  roomInv_->Add(ball);
  EXPECT_EQ(attr::FindLocate(ball)->Where(), roomInv_);
  EXPECT_EQ(names(roomInv_->Disabled()), Names{"ball"});
  EXPECT_EQ(names(roomInv_->Contents()), Names{"box"});
  // Enable puts the ball at the end of the contents, behind the box that was there before, and
  // takes it off the disabled list.
  roomInv_->Enable(ball);
  EXPECT_EQ(names(roomInv_->Contents()), (Names{"box", "ball"}));
  EXPECT_TRUE(roomInv_->Disabled().empty());
}

TEST_F(Rooms, NarrativesStandFirstAndApart) {
  // A new narrative goes to the very front, so the statue comes before the pillar, which the
  // fixture put in earlier.
  const auto statue = Put(room_, Named("statue", {attr::NewNarrative()}));
  EXPECT_EQ(names(roomInv_->Narratives()), (Names{"statue", "pillar"}));
  EXPECT_EQ(names(roomInv_->Contents()), Names{"box"});
  EXPECT_EQ(roomInv_->Search("PILLAR"), pillar_);
  // Search compares exactly, and aliases are held in upper case even though this one was given as
  // "pillar". Callers have to pass upper-case words.
  EXPECT_EQ(roomInv_->Search("pillar"), nullptr);

  const auto shrine = Place("shrine");
  const auto shrineInv = attr::FindInventory(shrine);
  Put(shrine, Named("altar", {attr::NewNarrative()}));
  // Empty and List look at ordinary contents only, so a place with nothing but narratives counts
  // as empty.
  EXPECT_TRUE(shrineInv->Empty());
  EXPECT_EQ(shrineInv->List(), "It is empty.");
  shrine->Free();
}

// Each operation checks the thing's state first and ignores a call that does not fit. The cases
// share one set of rooms without a reset, which works only because none of them may change
// anything.
TEST_F(Rooms, OperationsInTheWrongStateDoNothing) {
  const auto ball = Named("ball");
  hallInv_->Add(ball);  // disabled in the hall
  struct Case {
    std::string_view what;
    std::function<void()> op;
  };
  const Case cases[] = {
      {"Remove of a thing in play", [&] { roomInv_->Remove(box_); }},
      {"Enable of a thing in play", [&] { roomInv_->Enable(box_); }},
      {"Enable of a thing disabled elsewhere", [&] { roomInv_->Enable(ball); }},
      {"Disable of a thing not in play here", [&] { roomInv_->Disable(ball); }},
      {"Disable of a thing inside a thing here", [&] { roomInv_->Disable(coin_); }},
      {"Move of a disabled thing", [&] { hallInv_->Move(ball, roomInv_); }},
      {"Move of an empty handle", [&] { roomInv_->Move(nullptr, hallInv_); }},
      {"Move to the null inventory", [&] { roomInv_->Move(box_, attr::FindInventory(coin_)); }},
      {"Move to the empty handle", [&] { roomInv_->Move(box_, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.op();
    EXPECT_EQ(names(roomInv_->Contents()), Names{"box"});
    EXPECT_EQ(names(roomInv_->Narratives()), Names{"pillar"});
    EXPECT_TRUE(roomInv_->Disabled().empty());
    EXPECT_EQ(names(hallInv_->Disabled()), Names{"ball"});
    EXPECT_TRUE(hallInv_->Contents().empty());
    EXPECT_EQ(attr::FindLocate(box_)->Where(), roomInv_);
    EXPECT_EQ(attr::FindLocate(ball)->Where(), hallInv_);
  }
}

// Where() still names the room after Remove, so a locate alone does not prove that a thing is in
// that inventory.
TEST_F(Rooms, DisableThenRemoveKeepsTheLocate) {
  roomInv_->Disable(box_);
  EXPECT_TRUE(roomInv_->Empty());
  EXPECT_EQ(names(roomInv_->Disabled()), Names{"box"});
  roomInv_->Remove(box_);
  EXPECT_TRUE(roomInv_->Disabled().empty());
  EXPECT_EQ(attr::FindLocate(box_)->Where(), roomInv_);
  // Out of the room, so the fixture's Free does not reach it.
  box_->Free();
}

TEST_F(Rooms, DisabledNarrativeComesBackAsOneAndSplitStaysRight) {
  // The boundary between narratives and contents has to move with the pillar, down on Disable and
  // up on Enable. If it did not, the box would show up among the narratives or the pillar among
  // the contents.
  roomInv_->Disable(pillar_);
  EXPECT_TRUE(roomInv_->Narratives().empty());
  EXPECT_EQ(names(roomInv_->Contents()), Names{"box"});
  roomInv_->Enable(pillar_);
  EXPECT_EQ(names(roomInv_->Narratives()), Names{"pillar"});
  EXPECT_EQ(names(roomInv_->Contents()), Names{"box"});
}

TEST_F(Rooms, MoveKeepsNarrativesAtTheFront) {
  Put(hall_, Named("lamp"));
  Put(hall_, Named("bench", {attr::NewNarrative()}));
  // The pillar lands in front of the bench and the box behind the lamp: Move places a thing by its
  // kind, just as putting it there would.
  roomInv_->Move(pillar_, hallInv_);
  roomInv_->Move(box_, hallInv_);
  EXPECT_TRUE(roomInv_->Narratives().empty());
  EXPECT_TRUE(roomInv_->Empty());
  EXPECT_EQ(names(hallInv_->Narratives()), (Names{"pillar", "bench"}));
  EXPECT_EQ(names(hallInv_->Contents()), (Names{"lamp", "box"}));
  EXPECT_EQ(attr::FindLocate(box_)->Where(), hallInv_);
  EXPECT_EQ(attr::FindLocate(pillar_)->Where(), hallInv_);
  // To the same inventory: an ordinary thing goes to the end, a narrative to the front.
  hallInv_->Move(attr::FindInventory(hall_)->Contents()[0], hallInv_);
  // Narratives() is {pillar, bench} at this point, so index 1 is the bench, and it moves to the
  // front.
  hallInv_->Move(hallInv_->Narratives()[1], hallInv_);
  EXPECT_EQ(names(hallInv_->Contents()), (Names{"box", "lamp"}));
  EXPECT_EQ(names(hallInv_->Narratives()), (Names{"bench", "pillar"}));
}

TEST_F(Rooms, PlayersAreCountedAndCrowd) {
  std::vector<std::shared_ptr<has::Thing>> players;
  // Eleven players is the smallest number that crowds a room at the default limit of ten.
  for (int i = 0; i < 11; ++i)
    players.push_back(
        Put(room_, Named("player", {attr::NewInventory(), attr::NewPlayer({}, has::PromptStyle::kMarker)})));
  const auto bob = players.back();
  EXPECT_TRUE(roomInv_->Crowded());
  EXPECT_FALSE(hallInv_->Players());
  roomInv_->Move(bob, hallInv_);
  EXPECT_FALSE(roomInv_->Crowded());  // ten is not more than ten
  EXPECT_TRUE(roomInv_->Players());
  EXPECT_TRUE(hallInv_->Players());
  EXPECT_FALSE(hallInv_->Crowded());
  // A disabled player no longer counts, so Players() turns false although Bob is still held by the
  // hall.
  hallInv_->Disable(bob);
  EXPECT_FALSE(hallInv_->Players());
  config::Inventory.CrowdSize = 9;
  // The limit is read at the time of the call: the same ten players are a crowd as soon as it
  // drops to nine.
  EXPECT_TRUE(roomInv_->Crowded());
  hallInv_->Enable(bob);
  EXPECT_TRUE(hallInv_->Players());
}

// Storage is trimmed to fit when capacity - 2 * size reaches config::Inventory.Compact after a
// move out. The default threshold is 4.
TEST(Inventory, CompactsAfterAMoveByCapacity) {
  support::World w;
  const support::ScopedConfig restore;
  config::Inventory = {};
  const auto from = w.Place("from");
  const auto to = w.Place("to");
  const auto fromInv = attr::FindInventory(from);
  const auto toInv = attr::FindInventory(to);
  for (int i = 0; i < 16; ++i) w.Put(from, w.Named("thing"));
  // The capacity is read through the concrete class, and the reference stays valid because fromInv
  // holds the inventory.
  const auto& concrete = dynamic_cast<const attr::Inventory&>(*fromInv);
  // The figures below all start from this capacity, so the test stops here if the sixteen things
  // left another one.
  ASSERT_EQ(concrete.ContentsCapacity(), 16u);
  // 16 - 2 * 7 = 2: kept; 16 - 2 * 6 = 4 reaches the threshold: fitted to 6.
  for (int i = 0; i < 9; ++i) fromInv->Move(fromInv->Contents()[0], toInv);
  EXPECT_EQ(concrete.ContentsCapacity(), 16u);
  fromInv->Move(fromInv->Contents()[0], toInv);
  EXPECT_EQ(concrete.ContentsCapacity(), 6u);
  EXPECT_EQ(fromInv->Contents().size(), 6u);
  // 6 - 2 * 5 is below 4: kept.
  fromInv->Move(fromInv->Contents()[0], toInv);
  EXPECT_EQ(concrete.ContentsCapacity(), 6u);
  // A larger threshold compacts later: 6 - 2 * 1 = 4 < 5, 6 - 0 = 6 >= 5.
  config::Inventory.Compact = 5;
  // Five things remain at this point and these moves leave one. Under the threshold of 4, the
  // value 6 - 2 * 1 = 4 would have compacted here already.
  for (int i = 0; i < 4; ++i) fromInv->Move(fromInv->Contents()[0], toInv);
  EXPECT_EQ(concrete.ContentsCapacity(), 6u);
  fromInv->Move(fromInv->Contents()[0], toInv);
  EXPECT_EQ(concrete.ContentsCapacity(), 0u);
  // Adds up as 10 + 1 + 4 + 1 moves, so no thing was lost while storage was being refitted.
  EXPECT_EQ(toInv->Contents().size(), 16u);
  from->Free();
  to->Free();
}

// One thing is named within the sentence, two or more get a line each with two spaces of indent,
// and a thing without a name is listed as "Something".
TEST(Inventory, ListTexts) {
  support::World w;
  struct Case {
    std::string_view what;
    std::vector<std::string> things;
    bool narrative;
    std::string want;
  };
  const Case cases[] = {
      {"none", {}, false, "It is empty."},
      {"one", {"a ball"}, false, "It contains a ball."},
      {"two", {"a ball", "a coin"}, false, "It contains:\n  a ball\n  a coin"},
      {"three, one unnamed", {"a ball", "", "a coin"}, false, "It contains:\n  a ball\n  Something\n  a coin"},
      {"an empty narrative", {}, true, ""},
      {"a narrative holding one", {"a ball"}, true, "It contains a ball."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto box = w.Place("box");
    // The mark goes on the container itself. An empty narrative lists as an empty string, where an
    // ordinary box would say that it is empty.
    if (c.narrative) box->Add({attr::NewNarrative()});
    for (const auto& n : c.things) w.Put(box, n.empty() ? attr::NewThing() : w.Named(n));
    // Narratives and disabled things are never listed.
    w.Put(box, w.Named("a pillar", {attr::NewNarrative()}));
    attr::FindInventory(box)->Disable(w.Put(box, w.Named("a ghost")));
    // In the case "one" the box holds three things by now, yet the short form is expected, so the
    // choice of form has to rest on the listed things alone.
    EXPECT_EQ(attr::FindInventory(box)->List(), c.want);
    box->Free();
  }
}

// Carried looks up through the enclosing things for a player, at whatever depth. Outermost climbs
// the same way and stops at the inventory whose thing is not inside anything.
TEST(Inventory, CarriedAndOutermost) {
  support::World w;
  const auto room = w.Place("room");
  const auto bob = w.Put(room, w.Named("Bob", {attr::NewInventory(), attr::NewPlayer({}, has::PromptStyle::kMarker)}));
  const auto box = w.Put(bob, w.Place("box"));
  const auto bag = w.Put(box, w.Place("bag"));
  const auto chest = w.Put(room, w.Place("chest"));
  const auto sack = w.Put(chest, w.Place("sack"));
  const auto roomInv = attr::FindInventory(room);

  EXPECT_TRUE(attr::FindInventory(bag)->Carried());
  // The player's own inventory counts as carried too, not just what lies deeper in it.
  EXPECT_TRUE(attr::FindInventory(bob)->Carried());
  EXPECT_FALSE(attr::FindInventory(sack)->Carried());
  EXPECT_FALSE(roomInv->Carried());

  EXPECT_EQ(attr::FindInventory(bag)->Outermost(), roomInv);
  EXPECT_EQ(attr::FindInventory(sack)->Outermost(), roomInv);
  EXPECT_EQ(roomInv->Outermost(), roomInv);
  const auto loose = attr::NewInventory();
  // An inventory that belongs to no thing is its own outermost one.
  EXPECT_EQ(loose->Outermost(), loose);
  room->Free();
}

TEST(Inventory, CopyReversesNarrativesAndKeepsDisabled) {
  support::World w;
  const auto room = w.Place("room");
  const auto inv = attr::FindInventory(room);
  w.Put(room, w.Named("N1", {attr::NewNarrative()}));
  w.Put(room, w.Named("N2", {attr::NewNarrative()}));
  w.Put(room, w.Named("T1"));
  w.Put(room, w.Named("T2"));
  // D1 is disabled after being in play and D2 is added without ever being enabled. Both ways lead
  // to the same list, and the copy keeps both in order.
  inv->Disable(w.Put(room, w.Named("D1")));
  inv->Add(w.Named("D2"));
  ASSERT_EQ(names(inv->Narratives()), (Names{"N2", "N1"}));

  const auto copy = std::dynamic_pointer_cast<has::Inventory>(inv->Copy());
  EXPECT_GT(copy->LockID(), inv->LockID());
  // Narratives go to the front as they arrive, so taking N2 and then N1 gives N1, N2. Contents are
  // appended and keep their order.
  EXPECT_EQ(names(copy->Narratives()), (Names{"N1", "N2"}));
  EXPECT_EQ(names(copy->Contents()), (Names{"T1", "T2"}));
  EXPECT_EQ(names(copy->Disabled()), (Names{"D1", "D2"}));
  // The copy is not attached to a thing yet, which is also why it is freed on its own below.
  EXPECT_EQ(copy->Parent(), nullptr);
  // The copied things must point to the new inventory; a locate carried over unchanged would still
  // name the original room.
  for (const auto& t : copy->Disabled()) EXPECT_EQ(attr::FindLocate(t)->Where(), copy);
  copy->Free();
  room->Free();
}

TEST(Inventory, DumpCountsAndNests) {
  support::World w;
  const auto room = w.Place("room");
  const auto inv = attr::FindInventory(room);
  w.Put(room, w.Named("Bob", {attr::NewInventory(), attr::NewPlayer({}, has::PromptStyle::kMarker)}));
  inv->Disable(w.Put(room, w.Named("ghost")));
  const auto lines = inv->Dump();
  // The item count covers disabled things as well, so Bob and the ghost make 2. The split is 0
  // because there are no narratives.
  EXPECT_EQ(lines[0], "  " + support::Address(inv) + " *attr.Inventory Lock ID: " + std::to_string(inv->LockID()) +
                          ", 2 items (players: 1, split: 0, disabled: 1):");
  // Bob: his line, Name, Inventory, Player, Locate; the ghost: its line, Name, Locate.
  ASSERT_EQ(lines.size(), 1u + 5u + 3u);
  // Bob was made with three attributes; the fourth is the locate he gained when he was put in the
  // room.
  EXPECT_EQ(lines[1], "    " + inv->Contents()[0]->String() + ", 4 attributes:");
  EXPECT_TRUE(lines[2].starts_with("      0x")) << lines[2];
  // Index 6 is the header plus Bob's five lines. Disabled things follow those in play.
  EXPECT_EQ(lines[6], "    " + inv->Disabled()[0]->String() + ", 2 attributes:");
  room->Free();
}

TEST(Locate, CopyKeepsWhereAndDropsOrigin) {
  support::World w;
  const auto room = w.Place("room");
  const auto inv = attr::FindInventory(room);
  const auto loc = attr::NewLocate(inv);
  loc->SetOrigin(inv);
  const auto copy = std::dynamic_pointer_cast<has::Locate>(loc->Copy());
  EXPECT_EQ(copy->Where(), inv);
  // The origin is not copied, so a copied thing has none until one is set for it.
  EXPECT_EQ(copy->Origin(), nullptr);
  loc->Free();
  EXPECT_EQ(loc->Where(), nullptr);
  EXPECT_EQ(loc->Origin(), nullptr);
  // Two different things without a locate yield the very same null object, and copying it returns
  // that object instead of making a new one.
  EXPECT_EQ(attr::FindLocate(attr::NewThing())->Copy(), attr::FindLocate(attr::NewThing()));
  room->Free();
}

TEST(Locate, Dump) {
  support::World w;
  const auto room = w.Place("room");
  const auto unnamed = attr::NewThing({attr::NewInventory()});
  const auto loc = attr::NewLocate(attr::FindInventory(room));
  EXPECT_EQ(loc->Dump(),
            std::vector<std::string>{"  " + support::Address(loc) + " *attr.Locate -> Origin: <nil> Nowhere, Where: " +
                                     support::Address(attr::FindInventory(room)) + " room"});
  loc->SetOrigin(attr::FindInventory(unnamed));
  // "Nowhere" is also printed for an inventory whose thing has no name, so only the address tells
  // a set origin from the <nil> of an unset one.
  EXPECT_TRUE(loc->Dump()[0].find("Origin: " + support::Address(attr::FindInventory(unnamed)) + " Nowhere,") !=
              std::string::npos);
  EXPECT_EQ(attr::FindLocate(nullptr)->Dump()[0], "  0x0 *attr.Locate -> Origin: <nil> Nowhere, Where: <nil> Nowhere");
  room->Free();
}

TEST(LockSet, TakesEachLockOnceInIDOrder) {
  const auto a = attr::NewInventory();
  const auto b = attr::NewInventory();
  const auto c = attr::NewInventory();
  {
    // Duplicates and the null inventory would deadlock a non-re-entrant lock.
    attr::LockSet locks({c, a, b, a, attr::FindInventory(nullptr), nullptr});
  }
  // Released: each can be taken again.
  { attr::LockSet again({a, b, c}); }
  // Two threads asking in opposite orders never deadlock.
  auto worker = [](std::shared_ptr<has::Inventory> x, std::shared_ptr<has::Inventory> y) {
    // The set has a name and so holds both locks until the end of its round. A temporary without a
    // name would release them at once.
    for (int i = 0; i < 2000; ++i) attr::LockSet locks({x, y});
  };
  // Created first, a has the lower ID, so both threads take a before c whatever order they ask in.
  // A deadlock would show as a join that never returns, not as a failed expectation.
  std::thread t1(worker, a, c);
  std::thread t2(worker, c, a);
  t1.join();
  t2.join();
}

}  // namespace
