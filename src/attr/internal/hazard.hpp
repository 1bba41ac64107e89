#pragma once

#include <atomic>
#include <memory>

// Reads without a lock of a pointer that writers replace: a thing's list of
// attributes, an attribute's parent, where a thing is. Each is an immutable
// object behind an atomic pointer. A writer makes a new one, swaps it in and
// retires the old; a reader publishes the pointer it is about to read in its
// thread's hazard slot, checks that it is still the current one, reads, and
// clears the slot. A retired object is freed once no thread's slot names it,
// by the thread that retired it, when it has retired enough to be worth a
// look at every slot. Readers never wait and never write a shared cache line
// but their own slot.
namespace attr::internal {

// What is freed through Retire.
class Retirable {
 public:
  virtual ~Retirable() = default;
};

namespace hazard {

struct Slot;

// Holds this thread's slot from Protect to the end of its scope. One at a time
// on a thread: what is read under it must not read another protected pointer.
class Guard {
 public:
  Guard();
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // The current value of src, safe to read until the guard ends.
  template <class T>
  const T* Protect(const std::atomic<const T*>& src) {
    const T* p = src.load(std::memory_order_acquire);
    for (;;) {
      publish(p);
      const T* again = src.load(std::memory_order_seq_cst);
      if (again == p) return p;
      p = again;
    }
  }

 private:
  void publish(const void* p);
  Slot* slot_;
  bool borrowed_;  // a slot of its own, for a thread whose own is gone (at its exit)
};

}  // namespace hazard

// Frees r once no reader can still be reading it. Null is ignored.
void Retire(std::unique_ptr<const Retirable> r);

// Stores next in slot and retires what was there: for a writer that owns slot's
// current object (the writers of one slot take a lock of their own or are one).
template <class T>
void Replace(std::atomic<const T*>& slot, std::unique_ptr<const T> next) {
  const T* old = slot.exchange(next.release(), std::memory_order_seq_cst);
  Retire(std::unique_ptr<const Retirable>(old));
}

// Objects retired but not yet freed, in all threads (for tests).
long RetiredNotFreed();
// Frees on this thread every retired object that no slot names now (for tests).
void Reclaim();

}  // namespace attr::internal
