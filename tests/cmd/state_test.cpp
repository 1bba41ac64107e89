/*
 * Checks how a line becomes a command state and how that state is run under locks. A State splits
 * the line into a verb, upper-cased words and the raw input, and starts with the lock of the place
 * its actor is in. Sync then makes one pass: it returns false when the handler asked for a further
 * lock, and the pass must be repeated with the larger set before anything is delivered. The later
 * tests cover scripted commands nested inside another, locks let go after an exception, and many
 * threads moving between two rooms.
 */
#include "cmd/command.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "config/debug.hpp"
#include "config/inventory.hpp"
#include "logging/log.hpp"
#include "support/config.hpp"
#include "support/world.hpp"

namespace cmdtest {
namespace {

using support::Heard;
using support::Player;
using support::Prompted;

using enum has::Direction;

using cmd::State;
using Words = std::vector<std::string>;

TEST(Tokenize, Cases) {
  struct Case {
    std::string_view line;
    std::string cmd;
    Words words, input;
  };
  // The verb is the first word that is not a stop word, and words holds the rest in upper case
  // without stop words. For "say Hello THE  World" that gives SAY with HELLO and WORLD, while
  // input keeps THE and the typed case. A line of stop words alone has no verb and keeps its whole
  // input. A quote is a verb only when it stands apart. Blanks and letter case follow Unicode, as
  // the last two rows show.
  const Case cases[] = {
      {"", "", {}, {}},
      {" \t  ", "", {}, {}},
      {"look", "LOOK", {}, {}},
      {"  LoOk  ", "LOOK", {}, {}},
      {"l", "L", {}, {}},
      {"get the ball", "GET", {"BALL"}, {"the", "ball"}},
      // The first typed word goes from input even when it is a stop word.
      {"the say hi", "SAY", {"HI"}, {"say", "hi"}},
      {"say Hello THE  World", "SAY", {"HELLO", "WORLD"}, {"Hello", "THE", "World"}},
      {"The A an OF", "Eh?", {}, {"The", "A", "an", "OF"}},
      {"\" hi there", "\"", {"HI", "THERE"}, {"hi", "there"}},
      {"\"hi there", "\"HI", {"THERE"}, {"there"}},
      {"get\tball\n", "GET", {"BALL"}, {"ball"}},
      {"examine élan", "EXAMINE", {"ÉLAN"}, {"élan"}},
      {"\u00a0look\u2003", "LOOK", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    State s(nullptr, c.line);
    EXPECT_EQ(s.cmd, c.cmd);
    EXPECT_EQ(s.words, c.words);
    EXPECT_EQ(s.input, c.input);
    EXPECT_FALSE(s.scripting);
    EXPECT_TRUE(s.locks.empty());  // in no inventory: nothing to lock
    EXPECT_EQ(s.where, nullptr);
  }
}

class Dispatch : public support::WorldTest {};

TEST_F(Dispatch, VerbsAndRefusals) {
  const auto room = Room("a room", "A room.");
  const auto bob = NewPlayer("Bob", room);
  struct Case {
    std::string_view line;
    std::string verb;
    std::string write;
  };
  // Parse returns the verb even when it refuses it. A typed "$" verb gets "Ehh?" whether or not it
  // exists, so a player cannot tell the two apart; other unknown verbs get "Eh?".
  const Case cases[] = {
      // A blank line runs the empty verb: only the prompt comes back.
      {"", "", ""},
      {"   ", "", ""},
      {"the of", "Eh?", "\033[31mEh?\n"},
      {"xyzzy plugh", "XYZZY", "\033[31mEh?\n"},
      {"$poof", "$POOF", "\033[31mEhh?\n"},
      {"$nothing", "$NOTHING", "\033[31mEhh?\n"},
      {"\"hello", "\"HELLO", "\033[31mEh?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(cmd::Parse(bob.thing, c.line), c.verb);
    EXPECT_EQ(bob.out->Take(), Words{Prompted(c.write)});
  }
  // Scripted, a "$" verb runs; an unknown one is still unknown.
  EXPECT_EQ(cmd::Script(bob.thing, "$poof"), "$POOF");
  // Only the number of writes matters here: the verb got through, unlike when it was typed.
  ASSERT_EQ(bob.out->Take().size(), 1u);
  EXPECT_EQ(cmd::Script(bob.thing, "$nothing"), "$NOTHING");
  EXPECT_EQ(bob.out->Take(), Words{Prompted("\033[31mEh?\n")});
}

TEST_F(Dispatch, AddLockKeepsLockOrderWithoutRepeats) {
  const auto a = Room("a");
  const auto b = Room("b");
  const auto c = Room("c");
  const auto d = Room("d");
  const auto box = Put(b, Item("a box", {"BOX"}, {attr::NewInventory()}));
  const auto inv = [](const auto& t) { return attr::FindInventory(t); };

  State s(nullptr, "look");
  // The rooms go in as c, a, d, a and then b by way of the box, and must come out as a, b, c, d.
  // Each appears once, and a missing inventory adds nothing.
  s.AddLock(inv(c));
  s.AddLock(inv(a));
  s.AddLock(inv(d));
  s.AddLock(inv(a));
  s.AddLock(inv(box));  // covered by the room it stands in
  s.AddLock(nullptr);
  s.AddLock(attr::FindInventory(nullptr));
  const std::vector<std::shared_ptr<has::Inventory>> want{inv(a), inv(b), inv(c), inv(d)};
  EXPECT_EQ(s.locks, want);
  // Holding the room's lock is enough for a container inside it, and having no inventory needs no
  // lock at all. Only a place outside the set is refused.
  EXPECT_TRUE(s.CanLock(inv(box)));
  EXPECT_TRUE(s.CanLock(nullptr));
  EXPECT_TRUE(s.CanLock(attr::FindInventory(nullptr)));
  EXPECT_FALSE(s.CanLock(inv(Room("e"))));
}

TEST_F(Dispatch, NewStateLocksTheActorsOutermostInventory) {
  const auto room = Room("a room");
  const auto box = Put(room, Item("a box", {"BOX"}, {attr::NewInventory()}));
  const auto mouse = Put(box, Item("a mouse", {"MOUSE"}));
  State s(mouse, "look");
  // The place where the actor is and the lock that guards it can differ: the mouse is in the box,
  // but the lock taken is the room's.
  EXPECT_EQ(s.where, attr::FindInventory(box));
  EXPECT_EQ(s.locks, std::vector{attr::FindInventory(room)});
}

// A move needs the destination's lock: the first pass only asks for it.
TEST_F(Dispatch, MoveRunsTwoPassesAndDeliversOnce) {
  const auto hall = Room("the hall", "A hall.");
  const auto yard = Room("the yard", "A yard.");
  Link(hall, kNorth, yard);
  const auto bob = NewPlayer("Bob", hall);
  const auto ann = NewPlayer("Ann", hall);
  const auto cid = NewPlayer("Cid", yard);

  State s(bob.thing, "north");
  // False asks for another pass. Bob has not moved and no one has been told anything, so repeating
  // the handler cannot deliver a message twice.
  EXPECT_FALSE(s.Sync());
  EXPECT_TRUE(Holds(hall, bob.thing));
  EXPECT_EQ(s.locks, (std::vector{attr::FindInventory(hall), attr::FindInventory(yard)}));
  EXPECT_TRUE(bob.out->Writes().empty());
  EXPECT_TRUE(ann.out->Writes().empty());
  EXPECT_TRUE(cid.out->Writes().empty());

  EXPECT_TRUE(s.Sync());
  EXPECT_TRUE(Holds(yard, bob.thing));
  EXPECT_FALSE(Holds(hall, bob.thing));
  EXPECT_EQ(s.where, attr::FindInventory(yard));
  EXPECT_EQ(bob.out->Take(), Words{Prompted("\033[36mThe yard\033[0m\nA yard.\n\n\033[32mYou see Cid here.\n\n"
                                            "\033[36mThe only exit you can see from here is south.\n")});
  EXPECT_EQ(ann.out->Take(), Words{Heard("\033[33mYou see Bob go north.\n")});
  EXPECT_EQ(cid.out->Take(), Words{Heard("\033[33mYou see Bob enter.\n")});
}

// Observer buffers go back to exactly what they were, a crowded one included.
TEST_F(Dispatch, ScriptRestoresSilenceAndState) {
  const support::ScopedConfig restore;
  // With a limit of 2, the quiet room's two players are not a crowd but the busy room's three are,
  // so one buffer starts open and the other silent.
  config::Inventory.CrowdSize = 2;
  const auto quiet = Room("the quiet room");
  const auto busy = Room("the busy room");
  Link(quiet, kEast, busy);
  const auto bob = NewPlayer("Bob", quiet);
  NewPlayer("Ann", quiet);
  for (const auto* name : {"P1", "P2", "P3"}) NewPlayer(name, busy);

  State s(bob.thing, "say the Words");
  s.AddLock(attr::FindInventory(busy));
  // The test does by hand what a pass would do, so the order counts: the second lock is added
  // first, then the whole set is taken, then buffers are allocated for those places.
  const attr::LockSet held(s.locks);
  s.msg.Allocate(s.where, s.locks);
  s.participant = bob.thing;
  auto* quietBuf = s.msg.observers.Find(attr::FindInventory(quiet));
  auto* busyBuf = s.msg.observers.Find(attr::FindInventory(busy));
  ASSERT_FALSE(quietBuf->SilentMode());
  ASSERT_TRUE(busyBuf->SilentMode());
  // Silenced beforehand so that putting back the earlier mode can be told apart from simply
  // switching every buffer on again.
  s.msg.participant->SetSilentMode(true);

  s.ScriptActor("LOOK");
  EXPECT_TRUE(s.ok);
  EXPECT_GT(s.msg.actor->Len(), 0);
  EXPECT_EQ(quietBuf->Len(), 0);  // nobody is told that the actor looks around
  EXPECT_FALSE(quietBuf->SilentMode());
  EXPECT_TRUE(busyBuf->SilentMode());
  EXPECT_FALSE(s.msg.actor->SilentMode());
  EXPECT_TRUE(s.msg.participant->SilentMode());
  EXPECT_EQ(s.cmd, "SAY");
  EXPECT_EQ(s.words, (Words{"WORDS"}));
  EXPECT_EQ(s.input, (Words{"the", "Words"}));
  EXPECT_FALSE(s.scripting);

  const int actorLen = s.msg.actor->Len();
  // With nobody to be told, even the actor's buffer must not grow; the failure shows only in ok.
  s.ScriptNone("EXAMINE", "NOTHING");
  EXPECT_FALSE(s.ok);  // a scripted command that fails leaves ok clear
  EXPECT_EQ(s.msg.actor->Len(), actorLen);

  s.ScriptAll("LOOK");
  EXPECT_TRUE(s.ok);
  // Len counts messages, not characters: the one line about Bob looking around makes it 1. The
  // crowded room stays silent even when everybody is meant to hear.
  EXPECT_EQ(quietBuf->Len(), 1);
  EXPECT_TRUE(busyBuf->SilentMode());
  EXPECT_EQ(busyBuf->Len(), 0);
  s.msg.Deallocate();
}

// A fault inside a handler (here the one #DEBUG forces) lets go of every lock
// of the pass on its way out.
TEST_F(Dispatch, ExceptionReleasesTheLocks) {
  const auto room = Room("a room");
  const auto bob = NewPlayer("Bob", room);
  {
    const support::ScopedConfig restore;
    config::Debug.AllowDebug = true;
    logging::Capture quiet;
    // The forced fault leaves through Parse to the caller, and the text collected so far is
    // dropped, as the empty output below shows.
    EXPECT_THROW(cmd::Parse(bob.thing, "#debug panic"), std::runtime_error);
  }
  EXPECT_TRUE(bob.out->Writes().empty());

  // Locking again from another thread must succeed at once.
  auto locked = std::make_shared<std::promise<void>>();
  auto done = locked->get_future();
  // If the lock were still held, this thread would wait for ever and joining it would hang the
  // test. Detached, it lets the bounded wait below report a failure instead. It shares ownership
  // of the promise and has its own copy of the inventory pointer, so both outlive the test body if
  // need be.
  std::thread([locked, inv = attr::FindInventory(room)] {
    const attr::LockSet again({inv});
    locked->set_value();
  }).detach();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// Players walking into each other's rooms all at once: every command needs
// both locks, and the lock order keeps them from deadlocking.
TEST_F(Dispatch, CrossingMovesDoNotDeadlock) {
  const auto west = Room("the west room");
  const auto east = Room("the east room");
  Link(west, kEast, east);
  constexpr int kWalkers = 8;
  constexpr int kSteps = 200;
  std::vector<Player> walkers;
  // Even numbers start in the west and odd ones in the east, so the two groups set off against
  // each other. The list is complete before any thread starts, since the threads refer to its
  // elements.
  for (int i = 0; i < kWalkers; ++i) walkers.push_back(NewPlayer("P" + std::to_string(i), i % 2 ? east : west));

  std::atomic<int> finished = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kWalkers; ++i) {
    threads.emplace_back([&, i] {
      const bool startsWest = i % 2 == 0;
      // Walker 0 goes e, w, e and so on; walker 1 goes w, e, w. Each step is thus a move that its
      // room allows.
      for (int k = 0; k < kSteps; ++k) cmd::Parse(walkers[i].thing, (k % 2 == 0) == startsWest ? "e" : "w");
      ++finished;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(finished, kWalkers);
  // An even number of steps brings everyone home.
  for (int i = 0; i < kWalkers; ++i) EXPECT_TRUE(Holds(i % 2 ? east : west, walkers[i].thing));
  // Each of the 200 moves gives its walker at least one write. Messages about the others may come
  // on top, and their number depends on how the threads interleave, so only the lower bound is
  // checked.
  for (const auto& w : walkers) EXPECT_EQ(w.out->Writes().size() >= kSteps, true);
}

}  // namespace
}  // namespace cmdtest
