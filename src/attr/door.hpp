#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "event/event.hpp"
#include "has/descriptive.hpp"
#include "has/passages.hpp"
#include "has/vetoes.hpp"
#include "locks/mutex.hpp"
#include "logging/format.hpp"

namespace attr {

// What the two sides of one door share: whether it is open, how it returns to
// its initial state, and the event that will return it.
struct DoorState {
  logging::Duration reset{0};   // delay before a changed door returns; 0 for none
  logging::Duration jitter{0};  // random extra delay on top of reset
  bool initOpen = false;        // the initial state
  // The commands that change the state hold the locks of both sides' locations,
  // but they find the far side through the exit the door blocks: in a world
  // whose exits do not lead back the way they came, the two sides' commands
  // hold different pairs of locks. mu guards what they change, so that such a
  // world is merely confusing and never a data race. Never held while an
  // inventory lock is taken.
  mutable locks::Mutex mu;
  bool open GUARDED_BY(mu) = false;
  bool otherSide GUARDED_BY(mu) = false;                 // made, or attempted
  std::shared_ptr<event::Cancel> cancel GUARDED_BY(mu);  // the pending return, or none
};

// One side of a door: the exit it blocks and the state it shares with its other
// side. Also a description ("It is open."/"It is closed.") and a veto holder (a
// closed door vetoes walking its way). The direction is set before the door is
// placed and read without a lock afterwards.
class Door final : public Attribute, public has::Door, public has::Description, public has::Vetoes {
 public:
  Door(has::Direction direction, std::shared_ptr<DoorState> shared);
  explicit Door(NullTag tag);
  static const std::shared_ptr<Door>& Null();

  void Close() override;
  bool Closed() const override { return !Opened(); }
  has::Direction Direction() const override { return direction_; }
  void Open() override;
  bool Opened() const override;
  void OtherSide() override;
  std::string DescriptionText() const override;
  std::shared_ptr<has::Veto> Check(std::initializer_list<std::string_view> cmds) const override;

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  void Free() override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;

  // See attr::JoinDoor and attr::SeparateDoor.
  void Join(const Door& door);
  void Separate(Door* keeper);

 private:
  // Sets the shared state to open (or closed) and arranges the return to the
  // initial state.
  void change(bool open);
  // Queues the return to the initial state for t, this door's thing, when the
  // state differs from it. state is this door's state_, whose lock the caller
  // holds: passed in so that the analysis sees which lock that is.
  static void queueReturn(DoorState& state, const std::shared_ptr<has::Thing>& t) REQUIRES(state.mu);

  has::Direction direction_ = has::Direction::kNorth;
  // Shared with the other side; never empty, also on the null door, which no
  // operation changes. Replaced only by Join and Separate, under the lock of
  // the door's location.
  std::shared_ptr<DoorState> state_;
};

}  // namespace attr
