#include "attr/timed.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "attr/attr.hpp"
#include "recordjar/decode/decode.hpp"
#include "recordjar/encode/encode.hpp"

namespace attr {

namespace {

// The settings of an ACTION, RESET or CLEANUP field. Keys are upper-cased by the
// decoder; unknown keys are ignored, a repeated key takes the later value, and
// an invalid value is the decoder's warning and zero or false.
struct Timing {
  logging::Duration after{};
  logging::Duration jitter{};
  bool spawn = false;
};

Timing readTiming(std::string_view data, bool withSpawn) {
  Timing t;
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

// The settings as readTiming reads them back; a pending event is not a setting.
std::string writeTiming(logging::Duration after, logging::Duration jitter, std::optional<bool> spawn) {
  namespace encode = recordjar::encode;
  std::vector<std::array<std::string, 2>> pairs{{"AFTER", encode::Duration(after)},
                                                {"JITTER", encode::Duration(jitter)}};
  if (spawn) pairs.push_back({"SPAWN", encode::Boolean(*spawn)});
  return encode::PairList(pairs);
}

}  // namespace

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
  cancel_ = event::Queue(t, std::move(input), after_, jitter_);
}

std::string Timer::cancelLine() const { return DumpFmt("  %s", event::Cancel::DumpLine(cancel_.get())); }

// Action.

const std::shared_ptr<Action>& Action::Null() {
  static const std::shared_ptr<Action> null = std::make_shared<Action>(NullTag{});
  return null;
}

void Action::Abort() { fire(); }

// Every call restarts the timer: the event's own command calls it again, so the
// thing acts for as long as it exists and nobody aborts it.
void Action::Schedule() {
  if (!Found()) return;
  fire();
  queue("$ACTION", true);
}

std::shared_ptr<has::Attribute> Action::Copy() const {
  if (!Found()) return Null();
  return std::make_shared<Action>(after_, jitter_);
}

std::vector<std::string> Action::Dump() const {
  return {DumpFmt("%p %[1]T After: %s Jitter: %s", object("*attr.Action"), after_, jitter_), cancelLine()};
}

void Action::Free() {
  if (!Found()) return;
  fire();
  Attribute::Free();
}

std::shared_ptr<has::Attribute> Action::Unmarshal(std::string_view data) const {
  const Timing t = readTiming(data, false);
  return std::make_shared<Action>(t.after, t.jitter);
}

void Action::Marshal(recordjar::Record& record) const {
  if (Found()) record["ACTION"] = writeTiming(after_, jitter_, std::nullopt);
}

std::shared_ptr<has::Action> FindAction(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Action>(t, Action::Null());
}

// Reset.

const std::shared_ptr<Reset>& Reset::Null() {
  static const std::shared_ptr<Reset> null = std::make_shared<Reset>(NullTag{});
  return null;
}

void Reset::Abort() { fire(); }

// The reset command acts on its actor, which is the thing: no UID.
void Reset::Schedule() {
  if (!Found()) return;
  fire();
  queue("$RESET", false);
}

std::shared_ptr<has::Thing> Reset::Spawn() {
  if (!Found() || !spawn_) return nullptr;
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

std::shared_ptr<has::Attribute> Reset::Copy() const {
  if (!Found()) return Null();
  return std::make_shared<Reset>(after_, jitter_, spawn_);
}

std::vector<std::string> Reset::Dump() const {
  return {DumpFmt("%p %[1]T After: %s Jitter: %s Spawn: %t", object("*attr.Reset"), after_, jitter_, spawn_),
          cancelLine()};
}

void Reset::Free() {
  if (!Found()) return;
  fire();
  Attribute::Free();
}

std::shared_ptr<has::Attribute> Reset::Unmarshal(std::string_view data) const {
  const Timing t = readTiming(data, true);
  return std::make_shared<Reset>(t.after, t.jitter, t.spawn);
}

void Reset::Marshal(recordjar::Record& record) const {
  if (Found()) record["RESET"] = writeTiming(after_, jitter_, spawn_);
}

std::shared_ptr<has::Reset> FindReset(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Reset>(t, Reset::Null());
}

// Cleanup.

const std::shared_ptr<Cleanup>& Cleanup::Null() {
  static const std::shared_ptr<Cleanup> null = std::make_shared<Cleanup>(NullTag{});
  return null;
}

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

std::shared_ptr<has::Attribute> Cleanup::Copy() const {
  if (!Found()) return Null();
  return std::make_shared<Cleanup>(after_, jitter_);
}

std::vector<std::string> Cleanup::Dump() const {
  return {DumpFmt("%p %[1]T After: %s Jitter: %s", object("*attr.Cleanup"), after_, jitter_), cancelLine()};
}

void Cleanup::Free() {
  if (!Found()) return;
  fire();
  Attribute::Free();
}

std::shared_ptr<has::Attribute> Cleanup::Unmarshal(std::string_view data) const {
  const Timing t = readTiming(data, false);
  return std::make_shared<Cleanup>(t.after, t.jitter);
}

void Cleanup::Marshal(recordjar::Record& record) const {
  if (Found()) record["CLEANUP"] = writeTiming(after_, jitter_, std::nullopt);
}

std::shared_ptr<has::Cleanup> FindCleanup(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Cleanup>(t, Cleanup::Null());
}

}  // namespace attr
