#pragma once

#include <chrono>

namespace net {

// The clock of every deadline and timer of the server.
using Clock = std::chrono::steady_clock;

// now + d, saturating: a huge time-out must not wrap round into the past.
inline Clock::time_point DeadlineAfter(std::chrono::nanoseconds d) {
  const Clock::time_point now = Clock::now();
  const auto wait = std::chrono::duration_cast<Clock::duration>(d);
  if (wait > Clock::time_point::max() - now) return Clock::time_point::max();
  return now + wait;
}

}  // namespace net
