#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "event/event.hpp"
#include "has/timers.hpp"
#include "logging/format.hpp"
#include "recordjar/jar.hpp"

namespace attr {

// A timer's settings, as its record field gives them. Only a Reset has spawn.
struct TimerSettings {
  logging::Duration after{};
  logging::Duration jitter{};
  bool spawn = false;
};

// What the three timers share: the settings from the record and the cancel
// handle of the pending event. cancel_ is not locked: the timers' operations run
// under the lock of the inventory that holds the thing, and the event task never
// touches it (see BRL: a lock the analysis cannot name). The settings never
// change after creation.
class Timer : public Attribute {
 protected:
  explicit Timer(TimerSettings settings) : settings_(settings) {}
  explicit Timer(NullTag tag) : Attribute(tag) {}

  // The settings of an ACTION, RESET or CLEANUP field, spawn only withSpawn.
  // Keys are upper-cased by the decoder; unknown keys are ignored, a repeated
  // key takes the later value, and an invalid value is the decoder's warning
  // and zero or false.
  static TimerSettings readSettings(std::string_view data, bool withSpawn);

  // Fires the handle of the pending event, if any, and forgets it.
  void fire();
  // Queues input for the parent thing with the delays and keeps the handle.
  // Nothing while unattached: there is no thing to act for.
  void queue(std::string_view verb, bool withUID);
  bool holdsEvent() const { return cancel_ != nullptr; }
  // The settings' dump line, then the handle's, indented under it.
  std::vector<std::string> dumpLines(std::string_view type, bool withSpawn) const;
  // Adds field with the settings as readSettings reads them back; a pending
  // event is not a setting.
  void marshalSettings(recordjar::Record& record, std::string_view field, bool withSpawn) const;

  const TimerSettings settings_;
  std::shared_ptr<event::Cancel> cancel_;  // the pending (or last delivered) event; empty when idle
};

// What is the same in every timer kind: its null handle, copying, dumping,
// freeing (which calls off the pending event) and its record field. Self is the
// kind itself, which names its dump type and field (and sets kSpawns if it has
// spawn) and schedules and aborts in its own way:
//
//   class Action final : public TimerKind<Action, has::Action> {
//    public:
//     static constexpr std::string_view kDumpType = "*attr.Action";
//     static constexpr std::string_view kField = "ACTION";
//     using TimerKind::TimerKind;
//     void Abort() override;
//     void Schedule() override;
//     bool Queued() const override { return holdsEvent(); }
//   };
template <class Self, class Interface>
class TimerKind : public Timer, public Interface {
 public:
  static constexpr bool kSpawns = false;

  explicit TimerKind(TimerSettings settings) : Timer(settings) {}
  explicit TimerKind(NullTag tag) : Timer(tag) {}
  static const std::shared_ptr<Self>& Null() {
    static const std::shared_ptr<Self> null = std::make_shared<Self>(NullTag{});
    return null;
  }

  std::shared_ptr<has::Attribute> Copy() const override {
    if (!Found()) return Null();
    return std::make_shared<Self>(settings_);
  }
  std::vector<std::string> Dump() const override { return dumpLines(Self::kDumpType, Self::kSpawns); }
  void Free() override {
    if (!Found()) return;
    fire();
    Attribute::Free();
  }
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override {
    return std::make_shared<Self>(readSettings(data, Self::kSpawns));
  }
  void Marshal(recordjar::Record& record) const override {
    if (Found()) marshalSettings(record, Self::kField, Self::kSpawns);
  }
};

// Now and then the thing acts: "$ACTION" and its UID.
class Action final : public TimerKind<Action, has::Action> {
 public:
  static constexpr std::string_view kDumpType = "*attr.Action";
  static constexpr std::string_view kField = "ACTION";
  using TimerKind::TimerKind;

  void Abort() override { fire(); }
  void Schedule() override;
  bool Queued() const override { return holdsEvent(); }
};

// The thing comes back to its origin: "$RESET", run with the thing as actor.
// With spawn, taking the thing leaves a fresh copy in its place instead.
class Reset final : public TimerKind<Reset, has::Reset> {
 public:
  static constexpr std::string_view kDumpType = "*attr.Reset";
  static constexpr std::string_view kField = "RESET";
  static constexpr bool kSpawns = true;
  using TimerKind::TimerKind;

  void Abort() override { fire(); }
  void Schedule() override;
  std::shared_ptr<has::Thing> Spawn() override;
};

// The thing leaves the game some time after it was dropped: "$CLEANUP" and its UID.
class Cleanup final : public TimerKind<Cleanup, has::Cleanup> {
 public:
  static constexpr std::string_view kDumpType = "*attr.Cleanup";
  static constexpr std::string_view kField = "CLEANUP";
  using TimerKind::TimerKind;

  void Abort() override;
  bool Active() const override;
  void Schedule() override;
  bool Queued() const override { return holdsEvent(); }
};

}  // namespace attr
