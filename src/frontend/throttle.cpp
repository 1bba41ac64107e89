/*
 * Slows repeated password guesses by a growing delay per key, and admits one check at a time per
 * account and address. Throttle keeps its entries in a list ordered by latest failure, with an
 * index from key to list node; both change together under one mutex. Checks keeps two sets, which
 * TryClaim fills and the Claim's destructor empties again.
 */
#include "frontend/internal/throttle.hpp"

#include <algorithm>
#include <utility>

#include "locks/mutex.hpp"

namespace frontend::internal {

Throttle::Clock::duration Throttle::Fail(std::string_view key, Clock::time_point now) {
  locks::MutexLock lock(mu_);
  auto it = index_.find(key);
  if (it == index_.end()) {
    if (recent_.size() >= capacity_ && !recent_.empty()) {
      // The index key views the string in the node, so it must go before the node does.
      index_.erase(recent_.back().key);
      recent_.pop_back();
    }
    recent_.emplace_front();
    // The key is stored in the node first, because the index then views that copy and not the
    // caller's text.
    recent_.front().key = key;
    it = index_.emplace(recent_.front().key, recent_.begin()).first;
  } else {
    recent_.splice(recent_.begin(), recent_, it->second);
  }
  Entry& e = *it->second;
  if (e.failures > 0 && now - e.last >= kForgetAfter) e.failures = 0;
  e.failures = std::min(e.failures + 1, 16);  // 2^15 s is well past the cap
  e.last = now;
  // Failures 1 to 5 give 1, 2, 4, 8 and 16 s; the sixth would give 32 s and is cut to 30.
  const Clock::duration delay = std::min<Clock::duration>(kFirstDelay * (1 << (e.failures - 1)), kMaxDelay);
  e.until = now + delay;
  return delay;
}

// Asking does not move the key in the list; only a failure does.
Throttle::Clock::duration Throttle::Wait(std::string_view key, Clock::time_point now) const {
  locks::MutexLock lock(mu_);
  const auto it = index_.find(key);
  if (it == index_.end() || it->second->until <= now) return Clock::duration::zero();
  return it->second->until - now;
}

std::size_t Throttle::Size() const {
  locks::MutexLock lock(mu_);
  return recent_.size();
}

void Throttle::Clear() {
  locks::MutexLock lock(mu_);
  index_.clear();
  recent_.clear();
}

Checks::Claim::Claim(Checks* owner, std::string account, std::string address)
    : owner_(owner), account_(std::move(account)), address_(std::move(address)) {}

// The source is left without an owner, so its destructor gives nothing back and the hold ends
// once.
Checks::Claim::Claim(Claim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      account_(std::move(other.account_)),
      address_(std::move(other.address_)) {}

Checks::Claim::~Claim() {
  if (owner_ != nullptr) owner_->release(account_, address_);
}

// Takes both holds or neither: both sets are checked before either is changed, under one lock.
std::optional<Checks::Claim> Checks::TryClaim(std::string_view account, std::string_view address) {
  std::string a(account);
  std::string b(address);
  {
    locks::MutexLock lock(mu_);
    if (accounts_.contains(a) || (!b.empty() && addresses_.contains(b))) return std::nullopt;
    accounts_.insert(a);
    if (!b.empty()) addresses_.insert(b);
  }
  return Claim(this, std::move(a), std::move(b));
}

std::size_t Checks::Size() const {
  locks::MutexLock lock(mu_);
  return accounts_.size();
}

void Checks::release(const std::string& account, const std::string& address) {
  locks::MutexLock lock(mu_);
  accounts_.erase(account);
  if (!address.empty()) addresses_.erase(address);
}

Checks& ChecksInFlight() {
  static Checks c;
  return c;
}

Throttle& AddressThrottle() {
  static Throttle t;
  return t;
}

Throttle& AccountThrottle() {
  static Throttle t;
  return t;
}

// A plain pointer without a lock: replace it only while no other thread may be reading it.
ThrottleClock throttleNow = &Throttle::Clock::now;

// "[v6]:4000" gives "v6" and "host:4000" gives "host"; text without a colon comes back whole.
std::string PeerHost(std::string_view peer) {
  if (peer.starts_with('[')) {
    const auto close = peer.find(']');
    if (close != std::string_view::npos) return std::string(peer.substr(1, close - 1));
  }
  const auto colon = peer.rfind(':');
  return std::string(colon == std::string_view::npos ? peer : peer.substr(0, colon));
}

}  // namespace frontend::internal
