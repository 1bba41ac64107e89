#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "event/event.hpp"
#include "has/timed.hpp"
#include "log/format.hpp"

namespace attr {

// What the three timers share: the delays from the record and the cancel handle
// of the pending event. cancel_ is not locked: the timers' operations run under
// the lock of the inventory that holds the thing, and the event task never
// touches it. The delays never change after creation.
class Timer : public Attribute {
 protected:
  Timer(logging::Duration after, logging::Duration jitter) : after_(after), jitter_(jitter) {}
  explicit Timer(NullTag tag) : Attribute(tag) {}

  // Fires the handle of the pending event, if any, and forgets it.
  void fire();
  // Queues input for the parent thing with the delays and keeps the handle.
  // Nothing while unattached: there is no thing to act for.
  void queue(std::string_view verb, bool withUID);
  // The handle's dump line, indented under the attribute's own.
  std::string cancelLine() const;
  bool holdsEvent() const { return cancel_ != nullptr; }

  const logging::Duration after_{};
  const logging::Duration jitter_{};
  std::shared_ptr<event::Cancel> cancel_;  // the pending (or last delivered) event; empty when idle
};

// Now and then the thing acts: "$ACTION" and its UID.
class Action final : public Timer, public has::Action {
 public:
  Action(logging::Duration after, logging::Duration jitter) : Timer(after, jitter) {}
  explicit Action(NullTag tag) : Timer(tag) {}
  static const std::shared_ptr<Action>& Null();

  void Abort() override;
  void Schedule() override;
  bool Queued() const override { return holdsEvent(); }

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  void Free() override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;
  void Marshal(recordjar::Record& record) const override;
};

// The thing comes back to its origin: "$RESET", run with the thing as actor.
// With spawn, taking the thing leaves a fresh copy in its place instead.
class Reset final : public Timer, public has::Reset {
 public:
  Reset(logging::Duration after, logging::Duration jitter, bool spawn) : Timer(after, jitter), spawn_(spawn) {}
  explicit Reset(NullTag tag) : Timer(tag) {}
  static const std::shared_ptr<Reset>& Null();

  void Abort() override;
  void Schedule() override;
  std::shared_ptr<has::Thing> Spawn() override;

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  void Free() override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;
  void Marshal(recordjar::Record& record) const override;

 private:
  const bool spawn_ = false;
};

// The thing leaves the game some time after it was dropped: "$CLEANUP" and its UID.
class Cleanup final : public Timer, public has::Cleanup {
 public:
  Cleanup(logging::Duration after, logging::Duration jitter) : Timer(after, jitter) {}
  explicit Cleanup(NullTag tag) : Timer(tag) {}
  static const std::shared_ptr<Cleanup>& Null();

  void Abort() override;
  bool Active() const override;
  void Schedule() override;
  bool Queued() const override { return holdsEvent(); }

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  void Free() override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;
  void Marshal(recordjar::Record& record) const override;
};

}  // namespace attr
