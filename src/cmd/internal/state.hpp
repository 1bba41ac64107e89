#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "has/has.hpp"
#include "message/msg.hpp"

namespace cmd::internal {

class state;

// One command. Handlers hold no data, so one instance serves every command
// running at once; whatever a command needs lives in its state.
class handler {
 public:
  handler() = default;
  handler(const handler&) = delete;
  handler& operator=(const handler&) = delete;
  virtual ~handler() = default;

  // Runs the command on s. A handler that needs a location it does not hold
  // (CanLock false) calls AddLock and returns before it sends or changes
  // anything; it then runs again from the start holding the lock.
  virtual void process(state& s) const = 0;
};

// The verb table, filled at start-up and only read afterwards.
// Stores h under each verb, upper-cased; a later registration of a verb
// replaces the earlier one.
void addHandler(const std::shared_ptr<const handler>& h, std::initializer_list<std::string_view> verbs);
// The handler of an upper-case verb, or null.
const handler* findHandler(std::string_view verb);
// Every verb in the table, in no particular order.
std::vector<std::string> verbs();
// Empties the table and registers every handler anew.
void registerHandlers();

// The handler groups, one per source file; registerHandlers calls them all.
void addStateHandlers();
void addLookingHandlers();
void addCarryHandlers();
void addDoorHandlers();
void addTalkingHandlers();
void addEventHandlers();
void addDebugHandlers();

// The version text fixed by the build ("unknown" when the build left it empty)
// and the compiler that built the program.
void initVersion();
const std::string& versionText();
std::string_view compilerName();
std::string_view compilerVersion();
// built, or "unknown" when it is empty.
std::string versionOrUnknown(std::string_view built);

// The name of t with default preset: the name of a thing in a sentence.
std::string nameOf(const std::shared_ptr<has::Thing>& t, std::string_view preset);

// One command's processing state, for one call of Parse or Script. Used by one
// task only; everything it reaches in the world is guarded by the locks of the
// current pass.
class state {
 public:
  // newState: tokenizes input, reads the actor's location once and asks for
  // its lock.
  state(std::shared_ptr<has::Thing> actor, std::string_view input);
  state(const state&) = delete;
  state& operator=(const state&) = delete;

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

  // Asks for the lock that covers inventory (its outermost inventory). When
  // that lock is new, the pass ends without effect once the handler returns
  // and the command runs again holding it.
  void AddLock(const std::shared_ptr<has::Inventory>& inventory);
  // Whether this pass holds the lock that covers inventory. True for the empty
  // and the null inventory: there is nothing to lock.
  bool CanLock(const std::shared_ptr<has::Inventory>& inventory) const;

  // Run another command line inside this one, in the same pass and buffers;
  // only the named recipients hear it. ok tells afterwards whether it worked.
  template <class... Words>
  void scriptAll(const Words&... w) {
    script(true, true, true, {std::string_view(w)...});
  }
  template <class... Words>
  void scriptActor(const Words&... w) {
    script(true, false, false, {std::string_view(w)...});
  }
  template <class... Words>
  void scriptNone(const Words&... w) {
    script(false, false, false, {std::string_view(w)...});
  }

  // One pass: locks, runs the handler and, when no lock was added, delivers.
  // True when the command is finished. The locks are released on every way
  // out, an exception included.
  bool sync();

  // where, or the null inventory when the actor is in none: handlers treat a
  // missing location as one in which nothing is found.
  std::shared_ptr<has::Inventory> here() const;
  // The thing answering to word in the actor's location, else in what the
  // actor carries; the empty handle when neither has one.
  std::shared_ptr<has::Thing> search(std::string_view word) const;

 private:
  void tokenizeInput(std::string_view text);
  void dispatchHandler();
  void messenger();
  void script(bool actorHears, bool participantHears, bool observersHear,
              std::initializer_list<std::string_view> words);
};

}  // namespace cmd::internal
