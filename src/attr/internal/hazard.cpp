#include "attr/internal/hazard.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "locks/mutex.hpp"
#include "logging/log.hpp"

namespace attr::internal {

namespace hazard {

// One per thread that has read, kept for the life of the process and handed to
// a later thread once its own has ended.
struct Slot {
  std::atomic<const void*> hazard{nullptr};
  std::atomic<bool> taken{true};
  Slot* next = nullptr;
};

}  // namespace hazard

namespace {

using hazard::Slot;

std::atomic<Slot*> slots{nullptr};
std::atomic<long> slotCount{0};
std::atomic<long> pending{0};  // retired, not yet freed

Slot* takeSlot() {
  for (Slot* s = slots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
    bool free = false;
    if (!s->taken.load(std::memory_order_relaxed) &&
        s->taken.compare_exchange_strong(free, true, std::memory_order_acquire)) {
      return s;
    }
  }
  // Never freed: a reader may look at any slot at any time. Reachable from
  // slots, so no leak.
  auto* s = new Slot;
  Slot* head = slots.load(std::memory_order_relaxed);
  do {
    s->next = head;
  } while (!slots.compare_exchange_weak(head, s, std::memory_order_release, std::memory_order_relaxed));
  slotCount.fetch_add(1, std::memory_order_relaxed);
  return s;
}

void giveSlot(Slot* s) {
  s->hazard.store(nullptr, std::memory_order_release);
  s->taken.store(false, std::memory_order_release);
}

// Objects whose thread ended before it could free them; any thread's next
// look at the slots frees them. A heap object never destroyed, so that nothing
// is freed during the program's static destruction.
struct Orphans {
  locks::Mutex mu;
  std::vector<std::unique_ptr<const Retirable>> list GUARDED_BY(mu);
};

Orphans& orphans() {
  static auto* o = new Orphans;
  return *o;
}

// What this thread has retired, and its slot.
struct Local {
  Slot* slot = takeSlot();
  std::vector<std::unique_ptr<const Retirable>> retired;
  bool scanning = false;

  // Frees what no slot names. Freeing an object may retire more (a list of
  // attributes frees things, which retire their own): those wait for the next
  // look.
  void Scan() {
    scanning = true;
    std::vector<std::unique_ptr<const Retirable>> candidates;
    candidates.swap(retired);
    {
      Orphans& o = orphans();
      locks::MutexLock lock(o.mu);
      for (auto& r : o.list) candidates.push_back(std::move(r));
      o.list.clear();
    }
    std::vector<const void*> named;
    for (const Slot* s = slots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
      if (const void* p = s->hazard.load(std::memory_order_seq_cst)) named.push_back(p);
    }
    std::sort(named.begin(), named.end());
    for (auto& r : candidates) {
      if (std::binary_search(named.begin(), named.end(), static_cast<const void*>(r.get()))) {
        retired.push_back(std::move(r));
      } else {
        r.reset();
        pending.fetch_sub(1, std::memory_order_relaxed);
      }
    }
    scanning = false;
  }

  // Enough retired that a look at every slot frees most of it.
  bool Due() const {
    return !scanning && static_cast<long>(retired.size()) >= 64 + 2 * slotCount.load(std::memory_order_relaxed);
  }

  ~Local() {
    Scan();
    if (!retired.empty()) {
      Orphans& o = orphans();
      locks::MutexLock lock(o.mu);
      for (auto& r : retired) o.list.push_back(std::move(r));
    }
    giveSlot(slot);
  }
};

// Trivially destructible, so still readable while the thread's other
// thread-local objects are destroyed at its exit.
thread_local Local* local = nullptr;
thread_local bool localGone = false;

struct LocalOwner {
  std::unique_ptr<Local> owned;
  ~LocalOwner() {
    owned.reset();
    local = nullptr;
    localGone = true;
  }
};

Local* thisThread() {
  if (local != nullptr || localGone) return local;
  thread_local LocalOwner owner;
  owner.owned = std::make_unique<Local>();
  local = owner.owned.get();
  return local;
}

}  // namespace

namespace hazard {

Guard::Guard() {
  Local* l = thisThread();
  borrowed_ = l == nullptr;
  slot_ = borrowed_ ? takeSlot() : l->slot;
  if (!borrowed_ && slot_->hazard.load(std::memory_order_relaxed) != nullptr) {
    logging::Printf("A protected read inside another on one thread");
    std::abort();
  }
}

Guard::~Guard() {
  if (borrowed_) {
    giveSlot(slot_);
  } else {
    slot_->hazard.store(nullptr, std::memory_order_release);
  }
}

void Guard::publish(const void* p) { slot_->hazard.store(p, std::memory_order_seq_cst); }

}  // namespace hazard

namespace {

// Whether any thread's slot names p now. Its replacement was published
// before: a reader that publishes p after this look sees that p is no longer
// current, and reads the replacement instead.
bool named(const void* p) {
  for (const Slot* s = slots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
    if (s->hazard.load(std::memory_order_seq_cst) == p) return true;
  }
  return false;
}

}  // namespace

void Retire(std::unique_ptr<const Retirable> r) {
  if (!r) return;
  // Nearly always nobody is reading it: it goes at once, as it went when a
  // lock was taken to change it. A look at the slots costs a load per thread.
  if (!named(r.get())) {
    r.reset();
    return;
  }
  pending.fetch_add(1, std::memory_order_relaxed);
  Local* l = thisThread();
  if (l == nullptr) {
    Orphans& o = orphans();
    locks::MutexLock lock(o.mu);
    o.list.push_back(std::move(r));
    return;
  }
  l->retired.push_back(std::move(r));
  if (l->Due()) l->Scan();
}

long RetiredNotFreed() { return pending.load(std::memory_order_relaxed); }

void Reclaim() {
  if (Local* l = thisThread(); l != nullptr && !l->scanning) l->Scan();
}

}  // namespace attr::internal
