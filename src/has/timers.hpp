#pragma once

#include <memory>
#include <string>

#include "has/model.hpp"

// Behaviour over time: each kind queues a scripted command for its thing and keeps
// the cancel handle. Their operations run under the lock of the inventory that
// holds the thing. Null handles: Schedule, Abort and Free do nothing, Active and
// Queued are false, Spawn gives the empty handle, the texts are empty.
namespace has {

// Now and then the thing acts ("$ACTION" and its UID).
class Action : public virtual Attribute {
 public:
  // Cancels the pending action event.
  virtual void Abort() = 0;
  // (Re)starts the action timer: cancels a pending event and queues a new one.
  virtual void Schedule() = 0;
  // Whether the thing's own event is queued, or delivered and not yet replaced:
  // false from Abort or Free until the next Schedule. An event whose command
  // finds it false was called off while it waited for the lock.
  virtual bool Queued() const = 0;
};

// The thing returns to its origin some time after it was taken or junked.
class Reset : public virtual Attribute {
 public:
  virtual void Abort() = 0;
  // (Re)starts the reset timer ("$RESET").
  virtual void Schedule() = 0;
  // With the spawn flag: leaves a fresh copy where the thing was, puts the thing
  // out of play at its origin with its reset pending, and returns the copy. The
  // empty handle (and nothing done) without the flag.
  virtual std::shared_ptr<Thing> Spawn() = 0;
};

// The thing leaves the game some time after it was dropped.
class Cleanup : public virtual Attribute {
 public:
  // Cancels pending clean-ups of the thing and of everything in play inside it.
  virtual void Abort() = 0;
  // Whether a clean-up is pending for the thing or a container of it.
  virtual bool Active() const = 0;
  // Starts the clean-up timer ("$CLEANUP" and the UID) unless a container is
  // being cleaned up already.
  virtual void Schedule() = 0;
  // Whether the thing's own clean-up event is queued, or delivered and not yet
  // replaced; a container's does not count. False from Abort or Free until the
  // next Schedule: an event whose command finds it false was called off while
  // it waited for the lock.
  virtual bool Queued() const = 0;
};

class OnAction : public virtual Attribute {
 public:
  // One of the action texts, chosen at random; "" when there are none.
  virtual std::string ActionText() const = 0;
};

class OnReset : public virtual Attribute {
 public:
  virtual std::string ResetText() const = 0;
};

class OnCleanup : public virtual Attribute {
 public:
  virtual std::string CleanupText() const = 0;
};

}  // namespace has
