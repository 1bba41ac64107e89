#include "attr/door.hpp"

#include <utility>

#include "attr/attr.hpp"
#include "logging/log.hpp"
#include "recordjar/decode/decode.hpp"

namespace attr {

namespace {

// A fresh record in the initial state described by the given one. Nobody else
// sees it yet, but the rule that open is written under mu holds all the same.
std::shared_ptr<DoorState> initialState(const DoorState& from) {
  auto s = std::make_shared<DoorState>();
  s->reset = from.reset;
  s->jitter = from.jitter;
  s->initOpen = from.initOpen;
  locks::MutexLock lock(s->mu);
  s->open = from.initOpen;
  return s;
}

// Calls off the pending return, if any.
void cancelPending(DoorState& s) REQUIRES(s.mu) {
  if (!s.cancel) return;
  s.cancel->Fire();
  s.cancel.reset();
}

}  // namespace

Door::Door(has::Direction direction, std::shared_ptr<DoorState> shared)
    : direction_(direction), state_(std::move(shared)) {}

Door::Door(NullTag tag) : Attribute(tag), state_(std::make_shared<DoorState>()) {}

const std::shared_ptr<Door>& Door::Null() {
  static const std::shared_ptr<Door> null = std::make_shared<Door>(NullTag{});
  return null;
}

bool Door::Opened() const {
  locks::MutexLock lock(state_->mu);
  return state_->open;
}

void Door::Open() { change(true); }

void Door::Close() { change(false); }

void Door::change(bool open) {
  if (!Found()) return;
  const auto t = Parent();
  locks::MutexLock lock(state_->mu);
  // Unchanged: a return already pending stays as it is.
  if (state_->open == open) return;
  cancelPending(*state_);
  state_->open = open;
  queueReturn(*state_, t);
}

void Door::queueReturn(DoorState& state, const std::shared_ptr<has::Thing>& t) {
  if (state.reset + state.jitter == logging::Duration::zero() || state.open == state.initOpen) return;
  // The door itself will run the opposite command, finding itself by its UID.
  if (t) {
    const std::string_view verb = state.open ? "CLOSE" : "OPEN";
    state.cancel = event::Queue(t, std::string(verb) + " " + t->UID(), state.reset, state.jitter);
  }
}

void Door::Join(const Door& door) {
  if (!Found() || !door.Found()) return;
  state_ = door.state_;
}

void Door::Separate(Door* keeper) {
  if (!Found()) return;
  const auto keeperThing = keeper != nullptr ? keeper->Parent() : nullptr;
  const auto shared = state_;
  locks::MutexLock lock(shared->mu);
  state_ = initialState(*shared);
  if (!shared->cancel) return;
  // The pending return may be this side's, which is about to go: the side that
  // stays starts it again, from now.
  cancelPending(*shared);
  if (keeper != nullptr && keeper->Found() && keeper->state_ == shared) queueReturn(*shared, keeperThing);
}

void JoinDoor(const std::shared_ptr<has::Thing>& side, const std::shared_ptr<has::Thing>& door) {
  const auto s = std::dynamic_pointer_cast<Door>(FindDoor(side));
  const auto d = std::dynamic_pointer_cast<Door>(FindDoor(door));
  if (s && d && s != d) s->Join(*d);
}

void SeparateDoor(const std::shared_ptr<has::Thing>& side, const std::shared_ptr<has::Thing>& keeper) {
  const auto s = std::dynamic_pointer_cast<Door>(FindDoor(side));
  const auto k = std::dynamic_pointer_cast<Door>(FindDoor(keeper));
  if (s && s != k) s->Separate(k.get());
}

void Door::OtherSide() {
  if (!Found()) return;
  {
    locks::MutexLock lock(state_->mu);
    if (state_->otherSide) return;
  }
  const auto t = Parent();
  if (!t) {
    logging::Printf("Door attribute has no parent");
    return;
  }
  const auto name = FindName(t)->NameText("'door'");
  const auto c = t->Copy();
  {
    // Marked before the checks: a door whose other side cannot be placed is
    // not tried again, from either side.
    locks::MutexLock lock(state_->mu);
    state_->otherSide = true;
  }
  // A copy that cannot be placed is freed, so that it does not count as a
  // thing of the world; it has not been given the shared state yet, so
  // freeing it calls off nothing of this door's.
  const auto w = FindLocate(t)->Where();
  if (!w) {
    logging::Printf("Parent of door %q is nowhere, cannot create other side", name);
    c->Free();
    return;
  }
  const auto x = FindExits(w->Parent());
  if (!x->Found()) {
    logging::Printf("Parent of door %q has no exits, cannot create other side", name);
    c->Free();
    return;
  }
  const auto to = x->LeadsTo(direction_);
  if (!to) {
    logging::Printf("There is no exit %q for Door %q to block, cannot add other side", DirectionName(direction_), name);
    c->Free();
    return;
  }
  if (const auto cd = std::dynamic_pointer_cast<Door>(FindFirst<has::Door>(c))) {
    cd->state_ = state_;
    cd->direction_ = Opposite(direction_);
  }
  to->Add(c);
  to->Enable(c);
}

std::string Door::DescriptionText() const { return Opened() ? "It is open." : "It is closed."; }

std::shared_ptr<has::Veto> Door::Check(std::initializer_list<std::string_view> cmds) const {
  if (cmds.size() == 0 || Opened()) return nullptr;
  // Only the first word counts: it is the direction the player typed.
  const auto word = *cmds.begin();
  const auto d = NormalizeDirection(word);
  if (!d.Ok() || d.direction != direction_) return nullptr;
  return NewVeto(word, "You cannot go " + DirectionName(direction_) + ", " + FindName(Parent())->NameText("something") +
                           " is blocking your way.");
}

std::shared_ptr<has::Attribute> Door::Copy() const {
  if (!Found()) return Null();
  // A copy starts in the initial state, whatever state this door is in.
  return std::make_shared<Door>(direction_, initialState(*state_));
}

void Door::Free() {
  if (!Found()) return;
  {
    locks::MutexLock lock(state_->mu);
    cancelPending(*state_);
  }
  // The other side keeps the shared record; this side gets one of its own so
  // that a freed door still answers safely.
  state_ = initialState(*state_);
  Attribute::Free();
}

std::vector<std::string> Door::Dump() const {
  bool open = false;
  std::shared_ptr<event::Cancel> cancel;
  {
    locks::MutexLock lock(state_->mu);
    open = state_->open;
    cancel = state_->cancel;
  }
  std::vector<std::string> lines{DumpFmt("%p %[1]T Exit: %q", object("*attr.Door"), DirectionName(direction_))};
  const std::string shared[] = {
      DumpFmt("%p %[1]T Reset: %q Jitter: %q Init: %t Open: %t", logging::Object{state_.get(), "*attr.state"},
              state_->reset, state_->jitter, state_->initOpen, open),
      DumpFmt("%s", event::Cancel::DumpLine(cancel.get())),
  };
  for (const auto& line : shared) lines.push_back(DumpFmt("%s", line));
  return lines;
}

std::shared_ptr<has::Attribute> Door::Unmarshal(std::string_view data) const {
  has::Direction direction = has::Direction::kNorth;
  DoorState s;
  for (const auto& [key, value] : recordjar::decode::PairList(data)) {
    if (key == "EXIT") {
      // A word that is no direction blocks north: NormalizeDirection's fallback.
      direction = NormalizeDirection(value).direction;
    } else if (key == "OPEN") {
      s.initOpen = recordjar::decode::Boolean(value);
    } else if (key == "RESET") {
      s.reset = recordjar::decode::Duration(value);
    } else if (key == "JITTER") {
      s.jitter = recordjar::decode::Duration(value);
    } else {
      logging::Printf("Door.unmarshal unknown attribute: %q: %q", key, value);
    }
  }
  return std::make_shared<Door>(direction, initialState(s));
}

std::shared_ptr<has::Door> FindDoor(const std::shared_ptr<has::Thing>& t) { return FindOr<has::Door>(t, Door::Null()); }

}  // namespace attr
