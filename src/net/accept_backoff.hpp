#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>

namespace net {

// Whether an accept failed for want of descriptors or kernel memory. Tried again
// at once it fails the same way, without waiting for a connection: the accept
// loop would spin and fill the log.
bool IsExhaustion(std::error_code ec);
// Whether it failed for want of descriptors, which the spare descriptor can stand in for.
bool IsOutOfDescriptors(std::error_code ec);

// The pace of accepting through a burst of exhaustion errors: a wait after each
// that starts at kFirstWait and doubles up to kMaxWait, and one log line when the
// burst begins and one, with its counts, when an accept succeeds again. Used by
// the accept loop only.
class AcceptBackoff {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kFirstWait = std::chrono::milliseconds(100);
  static constexpr Clock::duration kMaxWait = std::chrono::seconds(1);

  struct Pause {
    Clock::duration wait;  // before the next accept
    bool burstBegins;      // the first failure since the last success: log it
  };
  struct Burst {
    std::error_code first;     // the error that began it
    std::uint64_t failures;    // accepts that failed
    std::uint64_t turnedAway;  // connections taken with the spare and sent away
    // From its first failure to the first accept tried after its last one: the
    // success that ends a burst may come long after, when the next peer arrives.
    Clock::duration length;
  };

  Pause Failed(std::error_code ec, Clock::time_point now);
  void TurnedAway(std::uint64_t connections) { turnedAway_ += connections; }
  // The burst this success ends, if one was going on.
  std::optional<Burst> Succeeded(Clock::time_point now);

 private:
  std::error_code first_;
  std::uint64_t failures_ = 0;
  std::uint64_t turnedAway_ = 0;
  Clock::time_point began_;
  Clock::time_point retried_;          // when the accept after the latest failure was due
  Clock::duration wait_ = kFirstWait;  // the wait after the next failure
};

}  // namespace net
