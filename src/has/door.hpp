#pragma once

#include "has/exits.hpp"
#include "has/thing.hpp"

namespace has {

// One side of a door, standing in a location and blocking one of its exits while
// closed. Both sides share one open-or-closed state. A Door also counts as a
// description ("It is open."/"It is closed.") and as a veto holder (a closed door
// vetoes the direction it blocks). Apart from Found, Copy and Free, operations
// need a present door and the locks of both locations it joins. Null Door: Free
// does nothing.
class Door : public virtual Attribute {
 public:
  // Closes both sides; arranges the return to the initial state after the reset.
  virtual void Close() = 0;
  virtual bool Closed() const = 0;
  // The exit of this side's location that the door blocks.
  virtual has::Direction Direction() const = 0;
  // Opens both sides; arranges the return to the initial state after the reset.
  virtual void Open() = 0;
  virtual bool Opened() const = 0;
  // Creates the other side in the location behind the door, once per door.
  virtual void OtherSide() = 0;
};

}  // namespace has
