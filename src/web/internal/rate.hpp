#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>

namespace web::internal {

// A token bucket: starts full with burst tokens, refills at perSecond, and each
// event takes one; an infinite perSecond lets every event pass. One per
// connection, used on its strand only.
class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimit(double perSecond, double burst, Clock::time_point now = Clock::now())
      : perSecond_(perSecond), burst_(burst), tokens_(burst), last_(now) {}

  // Whether an event at now is within the rate; takes its token when it is.
  bool Take(Clock::time_point now = Clock::now()) {
    if (std::isinf(perSecond_)) return true;
    const std::chrono::duration<double> elapsed = now - last_;
    last_ = now;
    tokens_ = std::min(burst_, tokens_ + elapsed.count() * perSecond_);
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
  }

 private:
  double perSecond_;
  double burst_;
  double tokens_;
  Clock::time_point last_;
};

}  // namespace web::internal
