/*
 * Lets one log line per kind and address through in a window and sums up the rest. BurstLog asks
 * its counter under the mutex and sets the timer when none is waiting; when it fires, the ended
 * bursts are taken under the lock and their summaries logged after its release. The pending
 * handler shares ownership of the state, so the log can be destroyed before it runs.
 */
#include "net/burst_log.hpp"

#include <utility>

#include <boost/asio/steady_timer.hpp>

#include "locks/mutex.hpp"

namespace net {
namespace {

std::string keyOf(std::string_view kind, std::string_view address) {
  std::string key(kind);
  // The null byte keeps the parts apart: without it, kind "ab" from "c" and kind "a" from "bc"
  // would share a key.
  key.push_back('\0');
  key.append(address);
  return key;
}

}  // namespace

bool BurstCounter::Count(std::string_view kind, std::string_view address, Clock::time_point now) {
  std::string key = keyOf(kind, address);
  auto it = index_.find(key);
  if (it == index_.end() && bursts_.size() >= kMostBursts) {
    // Past the bound every address shares one burst of the kind.
    address = kOtherAddresses;
    key = keyOf(kind, address);
    it = index_.find(key);
  }
  if (it != index_.end()) {
    ++it->second->more;
    return false;
  }
  bursts_.push_back(Burst{std::string(kind), std::string(address), now + kWindow, 0});
  index_.emplace(std::move(key), std::prev(bursts_.end()));
  return true;
}

std::vector<BurstCounter::Ended> BurstCounter::TakeEnded(Clock::time_point now) {
  std::vector<Ended> ended;
  // Stopping at the first open burst is enough because the ends ascend, which needs callers to
  // pass times that do not go back.
  while (!bursts_.empty() && bursts_.front().ends <= now) {
    Burst& b = bursts_.front();
    // Must come before the moves below, which empty the strings the key is built from.
    index_.erase(keyOf(b.kind, b.address));
    if (b.more > 0) ended.push_back(Ended{std::move(b.kind), std::move(b.address), b.more});
    bursts_.pop_front();
  }
  return ended;
}

std::optional<BurstCounter::Clock::time_point> BurstCounter::NextEnd() const {
  if (bursts_.empty()) return std::nullopt;
  return bursts_.front().ends;
}

std::string GroupedCount(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 a comma goes in where 6 and then 3 digits are left: 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

struct BurstLog::State : std::enable_shared_from_this<State> {
  explicit State(asio::any_io_executor executor) : timer(std::move(executor)) {}

  locks::Mutex mu;
  BurstCounter counter GUARDED_BY(mu);
  asio::steady_timer timer GUARDED_BY(mu);  // set and waited on
  bool waiting GUARDED_BY(mu) = false;      // the timer waits for the oldest burst's end
  bool stopped GUARDED_BY(mu) = false;      // the log is gone: its summaries go with it

  // With a burst open.
  void Wait() REQUIRES(mu) {
    waiting = true;
    timer.expires_at(*counter.NextEnd());
    timer.async_wait([self = shared_from_this()](const ErrorCode&) { self->Fired(); });
  }

  void Fired() EXCLUDES(mu) {
    std::vector<BurstCounter::Ended> ended;
    {
      locks::MutexLock lock(mu);
      waiting = false;
      if (stopped) return;
      ended = counter.TakeEnded(BurstCounter::Clock::now());
      // Bursts that began later are still open and need the timer again. With none left, waiting
      // stays false and the next Count sets it.
      if (counter.NextEnd()) Wait();
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(BurstCounter::kWindow).count();
    for (const auto& e : ended) {
      logging::Printf("%s: ... and %s more from %s in the last %d s", e.kind, GroupedCount(e.more), e.address, seconds);
    }
  }
};

BurstLog::BurstLog(asio::any_io_executor executor) : state_(std::make_shared<State>(std::move(executor))) {}

BurstLog::~BurstLog() {
  locks::MutexLock lock(state_->mu);
  state_->stopped = true;
}

bool BurstLog::Count(std::string_view kind, std::string_view address) {
  locks::MutexLock lock(state_->mu);
  const bool first = state_->counter.Count(kind, address, BurstCounter::Clock::now());
  // A waiting timer is already set for the oldest burst and a new one ends no earlier, so only an
  // idle timer is set. The count above leaves at least one burst open, as Wait requires.
  if (!state_->waiting && !state_->stopped) state_->Wait();
  return first;
}

}  // namespace net
