#include "attr/timed.hpp"

#include <array>
#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "recordjar/decode/decode.hpp"
#include "recordjar/encode/encode.hpp"

namespace attr {

TimerSettings Timer::readSettings(std::string_view data, bool withSpawn) {
  TimerSettings t;
  for (const auto& [key, value] : recordjar::decode::PairList(data)) {
    if (key == "AFTER") {
      t.after = recordjar::decode::Duration(value);
    } else if (key == "JITTER") {
      t.jitter = recordjar::decode::Duration(value);
    } else if (withSpawn && key == "SPAWN") {
      t.spawn = recordjar::decode::Boolean(value);
    }
  }
  return t;
}

void Timer::fire() {
  if (!cancel_) return;
  cancel_->Fire();
  cancel_.reset();
}

void Timer::queue(std::string_view verb, bool withUID) {
  const auto t = Parent();
  if (!t) return;
  std::string input(verb);
  if (withUID) input += " " + t->UID();
  cancel_ = event::Queue(t, std::move(input), settings_.after, settings_.jitter);
}

std::vector<std::string> Timer::dumpLines(std::string_view type, bool withSpawn) const {
  const auto& s = settings_;
  return {withSpawn ? DumpFmt("%p %[1]T After: %s Jitter: %s Spawn: %t", object(type), s.after, s.jitter, s.spawn)
                    : DumpFmt("%p %[1]T After: %s Jitter: %s", object(type), s.after, s.jitter),
          DumpFmt("  %s", event::Cancel::DumpLine(cancel_.get()))};
}

void Timer::marshalSettings(recordjar::Record& record, std::string_view field, bool withSpawn) const {
  namespace encode = recordjar::encode;
  std::vector<std::array<std::string, 2>> pairs{{"AFTER", encode::Duration(settings_.after)},
                                                {"JITTER", encode::Duration(settings_.jitter)}};
  if (withSpawn) pairs.push_back({"SPAWN", encode::Boolean(settings_.spawn)});
  record[std::string(field)] = encode::PairList(pairs);
}

// Action.

// Every call restarts the timer: the event's own command calls it again, so the
// thing acts for as long as it exists and nobody aborts it.
void Action::Schedule() {
  if (!Found()) return;
  fire();
  queue("$ACTION", true);
}

std::shared_ptr<has::Action> FindAction(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Action>(t, Action::Null());
}

// Reset.

// The reset command acts on its actor, which is the thing: no UID.
void Reset::Schedule() {
  if (!Found()) return;
  fire();
  queue("$RESET", false);
}

std::shared_ptr<has::Thing> Reset::Spawn() {
  if (!Found() || !settings_.spawn) return nullptr;
  const auto t = Parent();
  if (!t) return nullptr;
  const auto c = t->Copy();
  c->SetOrigins();
  // The original leaves play and waits in its origin for its reset.
  if (const auto origin = FindLocate(t)->Origin()) origin->Disable(t);
  Schedule();
  // The copy neither resets nor spawns again, and belongs nowhere in particular;
  // what it holds keeps its origins.
  if (const auto r = FindReset(c); r->Found()) {
    c->Remove({r});
    r->Free();
  }
  const auto locate = FindLocate(c);
  locate->SetOrigin(nullptr);
  // A copied Locate keeps the current place: where the original was.
  if (const auto where = locate->Where()) {
    where->Add(c);
    where->Enable(c);
  }
  return c;
}

std::shared_ptr<has::Reset> FindReset(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Reset>(t, Reset::Null());
}

// Cleanup.

// Only things in play are reached: a disabled thing waits for its reset, not
// for a clean-up. A level without a Cleanup ends the walk down that branch.
void Cleanup::Abort() {
  if (!Found()) return;
  for (const auto& c : FindInventory(Parent())->Contents()) FindCleanup(c)->Abort();
  fire();
}

// The walk up stops at the first container without a Cleanup.
bool Cleanup::Active() const {
  if (!Found()) return false;
  if (cancel_) return true;
  const auto where = FindLocate(Parent())->Where();
  if (!where) return false;
  return FindCleanup(where->Parent())->Active();
}

// A container already being cleaned up takes the thing with it.
void Cleanup::Schedule() {
  if (!Found()) return;
  Abort();
  if (Active()) return;
  queue("$CLEANUP", true);
}

std::shared_ptr<has::Cleanup> FindCleanup(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Cleanup>(t, Cleanup::Null());
}

}  // namespace attr
