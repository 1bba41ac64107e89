#include "event/event.hpp"

#include <cassert>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <utility>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "config/debug.hpp"
#include "config/random.hpp"
#include "event/internal/delay.hpp"
#include "has/descriptive.hpp"
#include "locks/mutex.hpp"
#include "logging/fault.hpp"
#include "logging/log.hpp"
#include "net/asio.hpp"
#include "net/deadline.hpp"

namespace event {

namespace {

using net::Clock;
// The context's own executor rather than the type-erased one: a million pending
// events each carry one, and this one is a single pointer.
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, asio::io_context::executor_type>;

using ContextList = std::vector<asio::io_context*>;
std::atomic<std::shared_ptr<const ContextList>> contexts;
std::atomic<std::size_t> nextContext{0};
std::atomic<std::int64_t> pendingCount{0};

locks::Mutex scriptMu;
std::shared_ptr<const ScriptFunc> script GUARDED_BY(scriptMu);

class PendingEvent;

// Fired once; the event task reads the mark when its wait ends. The event is
// reached weakly: a handle outlives its event (an attribute keeps the handle of
// a delivered event until it queues the next), and must not keep the event, its
// timer and its thing alive.
class CancelState final : public Cancel {
 public:
  void Fire() override;
  bool Fired() const override { return fired_.load(std::memory_order_acquire); }

  std::weak_ptr<PendingEvent> event;  // set before the handle is handed out, then only read

 private:
  std::atomic<bool> fired_{false};
};

// One queued event: its timer, and what it needs to run and to log. Owned by the
// timer's pending wait (and, briefly, by a posted cancel); freed when the task
// ends. Only the task touches it after Queue returns, apart from the posted
// cancel, which touches only the timer.
class PendingEvent {
 public:
  PendingEvent(asio::io_context& ctx, std::shared_ptr<has::Thing> t, std::string n, std::string in, bool d,
               std::shared_ptr<CancelState> c)
      : timer(ctx), thing(std::move(t)), name(std::move(n)), input(std::move(in)), cancel(std::move(c)), debug(d) {
    pendingCount.fetch_add(1, std::memory_order_relaxed);
  }
  // An event dropped unrun (its context destroyed) stops counting too.
  ~PendingEvent() { Finish(); }
  PendingEvent(const PendingEvent&) = delete;
  PendingEvent& operator=(const PendingEvent&) = delete;

  void Finish() {
    if (!counted_) return;
    counted_ = false;
    pendingCount.fetch_sub(1, std::memory_order_relaxed);
  }

  std::string ThingText() const { return thing ? thing->String() : "<nil>"; }

  Timer timer;
  const std::shared_ptr<has::Thing> thing;  // the actor: kept valid until the event ends
  const std::string name;                   // for log lines only
  const std::string input;
  const std::shared_ptr<CancelState> cancel;
  const bool debug;  // Debug.Events when the event was queued

 private:
  bool counted_ = true;  // still in pendingCount; task (or destructor) only
};

// Asio's objects are not safe for concurrent use, and the holder may fire from
// any thread while a worker is inside the timer: the cancel is posted to the
// context instead, where it runs like any handler.
void CancelState::Fire() {
  if (fired_.exchange(true, std::memory_order_acq_rel)) return;
  if (auto e = event.lock()) {
    const auto ex = e->timer.get_executor();
    asio::post(ex, [e = std::move(e)] { e->timer.cancel(); });
  }
}

std::shared_ptr<const ScriptFunc> currentScript() {
  locks::MutexLock lock(scriptMu);
  return script;
}

// The task's wait has ended: the timer expired (no error) or was stopped by a
// fired handle (aborted).
void wake(const PendingEvent& e, std::error_code ec) {
  const bool cancelled =
      ec ? internal::Cancelled(true, Clock::now() >= e.timer.expiry()) : internal::Cancelled(e.cancel->Fired(), true);
  if (cancelled) {
    if (e.debug) logging::Printf("Event cancelled for %s: %q Input: %q", e.ThingText(), e.name, e.input);
    return;
  }
  if (e.debug) logging::Printf("Event delivered for %s: %q Input: %q", e.ThingText(), e.name, e.input);
  if (const auto run = currentScript(); run && *run) (*run)(e.thing, e.input);
}

}  // namespace

namespace internal {

logging::Duration EventDelay(logging::Duration delay, logging::Duration jitter) {
  using std::chrono::seconds;
  // duration_cast truncates toward zero, as the whole-second rule wants.
  const std::int64_t base = std::chrono::duration_cast<seconds>(delay).count();
  std::int64_t extra = 0;
  if (const std::int64_t j = std::chrono::duration_cast<seconds>(jitter).count(); j > 0) {
    extra = static_cast<std::int64_t>(config::RandomBelow(static_cast<std::uint64_t>(j)));
  }
  // Both are within ±9.3e9 seconds, so the sum cannot overflow; its nanoseconds can.
  std::int64_t total = base + extra;
  if (total < 1) total = 1;
  constexpr std::int64_t kMaxSeconds = logging::Duration::max().count() / 1'000'000'000;
  if (total > kMaxSeconds) return logging::Duration::max();
  return seconds(total);
}

bool Cancelled(bool fired, bool expired) {
  if (fired && expired) return config::RandomBelow(2) == 0;
  return fired;
}

}  // namespace internal

std::string Cancel::DumpLine(const Cancel* c) {
  return logging::Sprintf("%p %[1]T", logging::Object{c, "event.Cancel"});
}

void SetScript(ScriptFunc run) {
  auto next = std::make_shared<const ScriptFunc>(std::move(run));
  locks::MutexLock lock(scriptMu);
  script = std::move(next);
}

void Init(std::vector<asio::io_context*> all) { contexts.store(std::make_shared<const ContextList>(std::move(all))); }

void Init(asio::io_context& context) { Init(ContextList{&context}); }

namespace {

// The caller's own context when it runs on one (no other thread need wake up for
// the timer), else the next in turn.
asio::io_context* contextForEvent() {
  const auto all = contexts.load();
  if (!all || all->empty()) return nullptr;
  for (auto* c : *all) {
    if (c->get_executor().running_in_this_thread()) return c;
  }
  return (*all)[nextContext.fetch_add(1, std::memory_order_relaxed) % all->size()];
}

}  // namespace

std::shared_ptr<Cancel> Queue(const std::shared_ptr<has::Thing>& thing, std::string input, logging::Duration delay,
                              logging::Duration jitter) {
  std::string name = "Unknown";
  if (thing) {
    for (const auto& a : thing->Attrs()) {
      if (const auto* n = dynamic_cast<const has::Name*>(a.get())) name = n->NameText(name);
    }
  }
  auto cancel = std::make_shared<CancelState>();
  const logging::Duration wait = internal::EventDelay(delay, jitter);
  const bool debug = config::Debug.Events;

  asio::io_context* ctx = contextForEvent();
  assert(ctx != nullptr && "event::Init comes before the first event");
  if (ctx == nullptr) return cancel;

  // Not make_shared: the handle points at the event weakly, and with one
  // allocation for both the event's storage would stay until the handle goes,
  // long after the event ended. Apart, only the small counter block stays.
  std::shared_ptr<PendingEvent> e(new PendingEvent(*ctx, thing, std::move(name), std::move(input), debug, cancel));
  cancel->event = e;
  e->timer.expires_at(net::DeadlineAfter(wait));
  if (debug) logging::Printf("Event queued in %s for %s: %q Input: %q", wait, e->ThingText(), e->name, e->input);
  e->timer.async_wait([e](net::ErrorCode ec) {
    try {
      wake(*e, ec);
    } catch (...) {
      if (logging::CaughtFault("EVENT PANICKED %s: %q Input: %q", e->ThingText(), e->name, e->input)) throw;
    }
    e->Finish();
  });
  return cancel;
}

std::int64_t Pending() { return pendingCount.load(std::memory_order_relaxed); }

}  // namespace event
