#include "platform/memory.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "platform/internal/live_objects.hpp"

namespace {

constexpr int kObjects = 100;

// ThreadSanitizer's allocator runs no hooks for aligned allocations, so its
// builds cannot count them.
#if defined(__SANITIZE_THREAD__)
constexpr bool kCountsAligned = false;
#else
constexpr bool kCountsAligned = true;
#endif

// In the sanitizer builds the count is the runtime's hooks, which also see what
// the runtime and the C library allocate and free for a thread that starts or
// ends, at moments of their own: a figure across threads may be off by that much.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::int64_t kThreadUpkeep = 4;
#else
constexpr std::int64_t kThreadUpkeep = 0;
#endif

// The count itself: the figure of ReadMemory stops at zero, which a sanitizer
// build, counting only from static initialisation on, may be below.
std::int64_t liveObjects() { return platform::internal::CountedObjects(); }

// Keeps the compiler from pairing an allocation with its release and dropping both.
void keep(void* p) { asm volatile("" : : "r"(p) : "memory"); }

// Every way the program and its libraries allocate counts one object, and its
// release takes it back off.
TEST(HeapObjects, EveryWayToAllocateCounts) {
  struct Case {
    std::string name;
    std::function<void*()> make;
    std::function<void(void*)> release;
    bool aligned = false;
  };
  const auto posixMemalign = [] {
    void* p = nullptr;
    return ::posix_memalign(&p, 64, 24) == 0 ? p : nullptr;
  };
  const Case cases[] = {
      {"new", [] { return ::operator new(24); }, [](void* p) { ::operator delete(p); }},
      {"new[]", [] { return ::operator new[](24); }, [](void* p) { ::operator delete[](p); }},
      {"sized delete", [] { return ::operator new(40); }, [](void* p) { ::operator delete(p, 40); }},
      {"nothrow new", [] { return ::operator new(24, std::nothrow); }, [](void* p) { ::operator delete(p); }},
      {"aligned new", [] { return ::operator new (24, std::align_val_t{64}); },
       [](void* p) { ::operator delete (p, std::align_val_t{64}); }, true},
      {"malloc", [] { return std::malloc(24); }, [](void* p) { std::free(p); }},
      {"calloc", [] { return std::calloc(3, 8); }, [](void* p) { std::free(p); }},
      {"realloc of nothing", [] { return std::realloc(nullptr, 24); }, [](void* p) { std::free(p); }},
      {"aligned_alloc", [] { return std::aligned_alloc(64, 128); }, [](void* p) { std::free(p); }, true},
      {"posix_memalign", posixMemalign, [](void* p) { std::free(p); }, true},
  };
  std::vector<void*> made;
  made.reserve(kObjects);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.aligned && !kCountsAligned) continue;
    const auto before = liveObjects();
    for (int i = 0; i < kObjects; ++i) {
      made.push_back(c.make());
      keep(made.back());
    }
    EXPECT_EQ(liveObjects() - before, kObjects);
    for (void* p : made) c.release(p);
    made.clear();
    EXPECT_EQ(liveObjects(), before);
  }
}

TEST(HeapObjects, ReallocMovesOrFreesOneObject) {
  const auto before = liveObjects();
  void* p = std::malloc(16);
  keep(p);
  p = std::realloc(p, 64 * 1024);  // grown far enough to move
  keep(p);
  EXPECT_EQ(liveObjects() - before, 1);
  // glibc's rule, which tcmalloc keeps: a size of 0 frees the block.
  EXPECT_EQ(std::realloc(p, 0), nullptr);
  EXPECT_EQ(liveObjects(), before);
}

// Each thread counts on its own; what one thread makes and another frees, or
// what a thread leaves behind when it ends, still adds up. Making and ending
// threads allocates by itself, so the counts are taken while both workers wait.
TEST(HeapObjects, ThreadsThatComeAndGo) {
  std::binary_semaphore makeNow{0}, made{0}, freeNow{0}, freed{0};
  // Both workers have started, and each allocated once, before the first count.
  std::counting_semaphore<2> started{0};
  // Until released a worker stays alive: its own thread state goes when it ends.
  std::counting_semaphore<2> end{0};
  std::vector<void*> objects(kObjects);
  const auto warmUp = [] {
    void* p = std::malloc(32);
    keep(p);
    std::free(p);
  };
  std::thread maker([&] {
    warmUp();
    started.release();
    makeNow.acquire();
    for (auto& p : objects) {
      p = std::malloc(32);
      keep(p);
    }
    made.release();
    end.acquire();
  });
  std::thread freer([&] {
    warmUp();
    started.release();
    freeNow.acquire();
    for (void* p : objects) std::free(p);
    freed.release();
    end.acquire();
  });
  started.acquire();
  started.acquire();
  const auto before = liveObjects();
  makeNow.release();
  made.acquire();
  EXPECT_NEAR(liveObjects() - before, kObjects, kThreadUpkeep);
  end.release();
  maker.join();
  // The maker has ended; its objects are still counted, to be taken off by the freer.
  const auto beforeFree = liveObjects();
  freeNow.release();
  freed.acquire();
  EXPECT_NEAR(beforeFree - liveObjects(), kObjects, kThreadUpkeep);
  end.release();
  freer.join();
}

TEST(Memory, InUseGrowsWithWhatIsAllocated) {
  const auto before = platform::ReadMemory().inUse;
  std::vector<char> block(8 << 20, 1);
  keep(block.data());
  EXPECT_GE(platform::ReadMemory().inUse, before + block.size());
  platform::ReleaseFreeMemory();
}

}  // namespace
