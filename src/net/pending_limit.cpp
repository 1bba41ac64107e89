/*
 * Admits connections up to a total and a number per address, where a limit of 0 means none. Each
 * admission is a Ticket that gives its place back when it is destroyed or assigned over. Tickets
 * share ownership of the counts, so one may outlive the PendingLimit that issued it, and one mutex
 * in the counts guards both figures.
 */
#include "net/pending_limit.hpp"

#include <algorithm>
#include <cassert>
#include <unordered_map>
#include <utility>

#include "locks/mutex.hpp"

namespace net {

struct PendingLimit::Ticket::Counts {
  locks::Mutex mu;
  std::int64_t total GUARDED_BY(mu) = 0;
  std::unordered_map<std::string, std::int64_t> perAddress GUARDED_BY(mu);  // every count above 0
};

PendingLimit::Ticket::Ticket(std::shared_ptr<Counts> counts, std::string address, bool perAddress)
    : counts_(std::move(counts)), address_(std::move(address)), perAddress_(perAddress) {}

PendingLimit::Ticket& PendingLimit::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    // Gives back the place held so far before taking over the other's. The move leaves other
    // without counts, so its destructor releases nothing.
    Release();
    counts_ = std::move(other.counts_);
    address_ = std::move(other.address_);
    perAddress_ = other.perAddress_;
  }
  return *this;
}

PendingLimit::Ticket::~Ticket() { Release(); }

void PendingLimit::Ticket::Release() {
  // Taking the pointer out makes a second Release do nothing. The local copy also keeps the mutex
  // alive until the lock, declared after it, is gone, even when this was the last owner.
  const auto counts = std::move(counts_);
  if (!counts) return;
  locks::MutexLock lock(counts->mu);
  assert(counts->total > 0);
  --counts->total;
  if (!perAddress_) return;
  const auto it = counts->perAddress.find(address_);
  assert(it != counts->perAddress.end());
  // Dropping an address at 0 keeps the map no larger than the set of addresses with tickets out.
  if (it != counts->perAddress.end() && --it->second == 0) counts->perAddress.erase(it);
}

PendingLimit::PendingLimit(std::int64_t perAddress, std::int64_t total)
    : perAddress_(perAddress), total_(total), counts_(std::make_shared<Ticket::Counts>()) {}

PendingLimit::~PendingLimit() = default;

PendingLimit::Admission PendingLimit::TryAdmit(std::string_view address, bool exempt) {
  // Exempt and unnamed peers skip the limit per address but still take a place in the total.
  const bool counted = !exempt && !address.empty();
  std::string key(address);
  locks::MutexLock lock(counts_->mu);
  if (total_ > 0 && counts_->total >= total_) return {};
  if (counted) {
    // A new entry starts at 0, below any positive limit, so it is raised to 1 at once and a
    // refusal leaves no entry at 0 behind.
    std::int64_t& n = counts_->perAddress[key];
    if (perAddress_ > 0 && n >= perAddress_) return {std::nullopt, true};
    ++n;
  }
  ++counts_->total;
  return {Ticket(counts_, std::move(key), counted), false};
}

std::int64_t PendingLimit::Count(std::string_view address) const {
  locks::MutexLock lock(counts_->mu);
  const auto it = counts_->perAddress.find(std::string(address));
  return it == counts_->perAddress.end() ? 0 : it->second;
}

std::int64_t PendingLimit::Total() const {
  locks::MutexLock lock(counts_->mu);
  return counts_->total;
}

// A quarter of the descriptors: 1024 gives 256, while 10 gives 4 rather than 2. An unknown limit
// gives 0, which PendingLimit takes as no limit.
std::int64_t PendingShareOf(std::optional<std::uint64_t> descriptorLimit) {
  if (!descriptorLimit) return 0;
  // At least a few, so that a tiny limit still lets a browser in.
  return static_cast<std::int64_t>(std::max<std::uint64_t>(*descriptorLimit / 4, 4));
}

namespace {
// Written once during start-up, before any connection exists.
std::unique_ptr<PendingLimit> process = std::make_unique<PendingLimit>(0, 0);
}  // namespace

PendingLimit& ProcessPendingLimit() { return *process; }

// Destroys the earlier limit, so a reference got from ProcessPendingLimit before this call must
// not be used after it.
void InitPendingLimit(std::int64_t perAddress, std::int64_t total) {
  process = std::make_unique<PendingLimit>(perAddress, total);
}

}  // namespace net
