/*
 * Recognises the accept errors that waiting can cure and keeps the state of one burst of them,
 * which Failed extends and Succeeded reports and resets.
 */
#include "net/accept_backoff.hpp"

#include <algorithm>
#include <cerrno>

namespace net {

bool IsOutOfDescriptors(std::error_code ec) {
  return ec.category() == std::system_category() && (ec.value() == EMFILE || ec.value() == ENFILE);
}

bool IsExhaustion(std::error_code ec) {
  return IsOutOfDescriptors(ec) ||
         (ec.category() == std::system_category() && (ec.value() == ENOBUFS || ec.value() == ENOMEM));
}

AcceptBackoff::Pause AcceptBackoff::Failed(std::error_code ec, Clock::time_point now) {
  const bool begins = failures_ == 0;
  if (begins) {
    first_ = ec;
    began_ = now;
  }
  ++failures_;
  // Hands out the current wait and doubles it for the next failure: 100, 200, 400, 800 ms, then 1
  // s each time.
  const Clock::duration wait = wait_;
  retried_ = now + wait;
  wait_ = std::min(wait_ * 2, kMaxWait);
  return {wait, begins};
}

std::optional<AcceptBackoff::Burst> AcceptBackoff::Succeeded(Clock::time_point now) {
  if (failures_ == 0) return std::nullopt;
  const Burst burst{first_, failures_, turnedAway_, std::min(now, retried_) - began_};
  *this = AcceptBackoff();
  return burst;
}

}  // namespace net
