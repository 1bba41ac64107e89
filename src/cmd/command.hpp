#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "has/has.hpp"
#include "message/msg.hpp"

// What a command needs: the state it runs on, the type of the function that runs
// it, and how a verb is added.
//
// A command is a Handler defined in its family's file (look.cpp, carry.cpp, ...)
// and named DoVerb. To add a verb, write its Handler there, then in verbs.cpp
// name it on its family's line and give it a row in the verb table, with its
// flags (scripts only, operators', gated by a setting). A new family is a new file
// here, a test in tests/cmd/ and its lines in verbs.cpp; the build finds both files.
namespace cmd {

class State;

// Runs one command on s. A handler that needs a location whose lock it does not
// hold (CanLock false) calls AddLock and returns before it sends or changes
// anything; the command then runs again from the start holding the lock. Handlers
// hold no data: everything a command needs lives in its state.
using Handler = void(State& s);

// One command's processing state, for one call of Parse or Script. Used by one
// task only; everything it reaches in the world is guarded by the locks of the
// current pass.
class State {
 public:
  // Tokenizes input, reads the actor's location once and asks for its lock.
  State(std::shared_ptr<has::Thing> actor, std::string_view input);
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::shared_ptr<has::Thing> actor;
  // The inventory the actor is in; empty when it is in none. A handler that
  // moves the actor sets it to the new location.
  std::shared_ptr<has::Inventory> where;
  std::shared_ptr<has::Thing> participant;  // a second thing with messages of its own; may be empty
  std::vector<std::string> input;           // the typed words after the first, as typed
  std::string cmd;                          // the verb, upper case
  std::vector<std::string> words;           // the words after the verb, stop words removed, upper case
  bool ok = false;                          // the command did what was asked
  bool scripting = false;                   // run by Script, or scripted inside another command
  // Outermost inventories, in ascending lock-ID order, no repeats; only grows.
  std::vector<std::shared_ptr<has::Inventory>> locks;
  message::Msg msg;
  // Run once, after the last pass has delivered and let go of its locks: for
  // what must wait until the command's own output is on its way.
  std::function<void()> afterwards;

  // Asks for the lock that covers inventory (its outermost inventory). When
  // that lock is new, the pass ends without effect once the handler returns
  // and the command runs again holding it.
  void AddLock(const std::shared_ptr<has::Inventory>& inventory);
  // Whether this pass holds the lock that covers inventory. True for the empty
  // and the null inventory: there is nothing to lock.
  bool CanLock(const std::shared_ptr<has::Inventory>& inventory) const;

  // Run another command line inside this one, in the same pass and buffers;
  // only the named recipients hear it. ok tells afterwards whether it worked.
  // A scripted command that asks for a lock makes its caller return as well.
  template <class... Words>
  void ScriptAll(const Words&... w) {
    script(true, true, true, {std::string_view(w)...});
  }
  template <class... Words>
  void ScriptActor(const Words&... w) {
    script(true, false, false, {std::string_view(w)...});
  }
  template <class... Words>
  void ScriptNone(const Words&... w) {
    script(false, false, false, {std::string_view(w)...});
  }

  // One pass: locks, runs the handler and, when no lock was added, delivers.
  // True when the command is finished. The locks are released on every way
  // out, an exception included.
  bool Sync();

  // where, or the null inventory when the actor is in none: handlers treat a
  // missing location as one in which nothing is found.
  std::shared_ptr<has::Inventory> Here() const;
  // The thing answering to word in the actor's location, else in what the
  // actor carries; the empty handle when neither has one.
  std::shared_ptr<has::Thing> Search(std::string_view word) const;

 private:
  void tokenizeInput(std::string_view text);
  void dispatchHandler();
  void messenger();
  void script(bool actorHears, bool participantHears, bool observersHear,
              std::initializer_list<std::string_view> words);
};

// The name of t with default preset: the name of a thing in a sentence.
std::string NameOf(const std::shared_ptr<has::Thing>& t, std::string_view preset);

}  // namespace cmd
