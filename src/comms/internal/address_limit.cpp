#include "comms/internal/address_limit.hpp"

#include <cassert>
#include <memory>

#include "locks/mutex.hpp"

namespace comms::internal {

AddressLimit::AddressLimit(std::int64_t most) : most_(most) {}

std::string_view AddressLimit::AddressOf(std::string_view peer) {
  // Behind a proxy, the proxy's address is everyone's.
  if (const auto via = peer.find(" via "); via != std::string_view::npos) peer = peer.substr(0, via);
  if (peer.starts_with('[')) {
    const auto close = peer.find(']');
    if (close != std::string_view::npos) return peer.substr(1, close - 1);
  }
  const auto colon = peer.rfind(':');
  // A bare IPv6 address has colons of its own and no port.
  if (colon == std::string_view::npos || peer.find(':') != colon) return peer;
  return peer.substr(0, colon);
}

bool AddressLimit::TryAcquire(std::string_view peer) {
  const std::string_view address = AddressOf(peer);
  if (!counts(address)) return true;
  locks::MutexLock lock(mu_);
  std::int64_t& n = open_[std::string(address)];
  if (n >= most_) return false;  // n > 0 here: a new entry would be 0 < most_
  ++n;
  return true;
}

void AddressLimit::Release(std::string_view peer) {
  const std::string_view address = AddressOf(peer);
  if (!counts(address)) return;
  locks::MutexLock lock(mu_);
  const auto it = open_.find(std::string(address));
  assert(it != open_.end() && it->second > 0);
  if (it == open_.end()) return;
  if (--it->second == 0) open_.erase(it);
}

std::int64_t AddressLimit::Count(std::string_view peer) const {
  locks::MutexLock lock(mu_);
  const auto it = open_.find(std::string(AddressOf(peer)));
  return it == open_.end() ? 0 : it->second;
}

std::size_t AddressLimit::Addresses() const {
  locks::MutexLock lock(mu_);
  return open_.size();
}

namespace {
// Written once during start-up, before any connection exists.
std::unique_ptr<AddressLimit> limit = std::make_unique<AddressLimit>(0);
}  // namespace

AddressLimit& ProcessAddressLimit() { return *limit; }

void InitAddressLimit(std::int64_t most) { limit = std::make_unique<AddressLimit>(most); }

}  // namespace comms::internal
