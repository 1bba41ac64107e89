#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "locks/mutex.hpp"

// Slowing down password guessing without ever locking anyone out: a lock-out would
// let an attacker lock a player out of their own account.
namespace frontend::internal {

// Recent failures per key (a peer address or an account), each setting a delay
// before the key's next attempt: 1 s after the first, doubling per failure up to
// 30 s, forgotten after 15 quiet minutes. Holds at most capacity keys; the one
// used least recently makes room. Thread-safe.
class Throttle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kFirstDelay = std::chrono::seconds(1);
  static constexpr auto kMaxDelay = std::chrono::seconds(30);
  static constexpr auto kForgetAfter = std::chrono::minutes(15);
  static constexpr std::size_t kCapacity = 10'000;

  explicit Throttle(std::size_t capacity = kCapacity) : capacity_(capacity) {}
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;

  // Counts a failure of key at now; the delay it sets from now.
  Clock::duration Fail(std::string_view key, Clock::time_point now);
  // How long key must still wait at now; zero when it may try.
  Clock::duration Wait(std::string_view key, Clock::time_point now) const;
  std::size_t Size() const;
  void Clear();

 private:
  struct Entry {
    std::string key;
    int failures = 0;
    Clock::time_point last;   // of the latest failure
    Clock::time_point until;  // no attempt before this
  };

  const std::size_t capacity_;
  mutable locks::Mutex mu_;
  std::list<Entry> recent_ GUARDED_BY(mu_);  // most recently failed first
  // Keys view the strings in recent_, whose nodes never move.
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_ GUARDED_BY(mu_);
};

// The password checks in flight, by account and by peer address. The throttle
// counts a failure only once its check is done, so guesses sent at once would
// all pass its wait while the first is still being hashed; with one check in
// flight per account and per address, each meets the delay the one before it
// set. Thread-safe.
class Checks {
 public:
  // A check's hold on its account and address; gives them back when dropped,
  // which must come after the check's failure, if it failed, was counted.
  class Claim {
   public:
    Claim() = default;  // holds nothing
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&&) = delete;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim();

   private:
    friend class Checks;
    Claim(Checks* owner, std::string account, std::string address);
    Checks* owner_ = nullptr;  // borrowed: the tables live for the process; null when holding nothing
    std::string account_;
    std::string address_;  // empty: the peer is not known
  };

  // A hold on account and address (an empty address is not held), or nothing
  // when a check of either is in flight already.
  std::optional<Claim> TryClaim(std::string_view account, std::string_view address);
  // Checks in flight.
  std::size_t Size() const;

 private:
  void release(const std::string& account, const std::string& address);

  mutable locks::Mutex mu_;
  std::unordered_set<std::string> accounts_ GUARDED_BY(mu_);
  std::unordered_set<std::string> addresses_ GUARDED_BY(mu_);
};

// The process-wide tables, one per kind of key, and the checks in flight.
Throttle& AddressThrottle();
Throttle& AccountThrottle();
Checks& ChecksInFlight();

// The clock the front end throttles by; tests replace it.
using ThrottleClock = Throttle::Clock::time_point (*)();
extern ThrottleClock throttleNow;

// The address part of a peer text "host:port" or "[v6 host]:port".
std::string PeerHost(std::string_view peer);

}  // namespace frontend::internal
