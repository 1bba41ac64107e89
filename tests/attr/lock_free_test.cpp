// The reads that take no lock: a thing's list of attributes, an attribute's
// parent and a Locate's links, reached through hazard pointers, and the
// interfaces found by their offsets. TSan runs these too.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "attr/attr.hpp"
#include "attr/internal/hazard.hpp"
#include "attr/thing.hpp"

namespace {

using attr::internal::Retirable;
namespace hazard = attr::internal::hazard;

struct Probe final : Retirable {
  explicit Probe(std::atomic<int>& freed) : freed(freed) {}
  ~Probe() override { freed++; }
  std::atomic<int>& freed;
};

// What nobody reads goes at once; what a reader holds waits for it, also when
// the thread that retired it has ended meanwhile.
TEST(Hazard, RetiredObjectOutlivesItsReaderOnly) {
  std::atomic<int> freed{0};
  std::atomic<const Probe*> slot{new Probe(freed)};
  attr::internal::Replace(slot, std::make_unique<const Probe>(freed));
  EXPECT_EQ(freed.load(), 1);  // nobody was reading it
  const long before = attr::internal::RetiredNotFreed();

  std::latch holding(1), replaced(1);
  const Probe* seen = nullptr;
  std::thread reader([&] {
    hazard::Guard guard;
    seen = guard.Protect(slot);
    holding.count_down();
    replaced.wait();
    EXPECT_EQ(freed.load(), 1);  // still readable: its retiring thread has gone, not it
    EXPECT_EQ(&seen->freed, &freed);
  });
  holding.wait();
  std::thread([&] { attr::internal::Replace(slot, std::make_unique<const Probe>(freed)); }).join();
  EXPECT_EQ(attr::internal::RetiredNotFreed(), before + 1);
  replaced.count_down();
  reader.join();

  attr::internal::Reclaim();  // adopts what the ended thread left
  EXPECT_EQ(freed.load(), 2);
  EXPECT_EQ(attr::internal::RetiredNotFreed(), before);
  delete slot.load();
}

// Every finder reaches the same object through the offsets as through
// dynamic_cast, for attributes whose interfaces sit at different places.
TEST(Finders, OffsetsAgreeWithDynamicCast) {
  auto room = attr::NewThing({attr::NewName("room"), attr::NewInventory()});
  auto t = attr::NewThing({attr::NewAlias({"box"}), attr::NewWriting("words"), attr::NewDescription("A box."),
                           attr::NewName("box"), attr::NewExits(), attr::NewInventory(),
                           attr::NewLocate(attr::FindInventory(room)), attr::NewVetoes({attr::NewVeto("GET", "No.")})});
  for (const auto& a : t->Attrs()) {
    const has::Attribute& attribute = *a;
    SCOPED_TRACE(typeid(attribute).name());
    const auto check = [&]<class I>(std::shared_ptr<I> found) {
      if (auto* direct = dynamic_cast<I*>(a.get())) {
        EXPECT_EQ(found.get(), direct);
      }
    };
    check(attr::FindAlias(t));
    check(attr::FindName(t));
    check(attr::FindExits(t));
    check(attr::FindInventory(t));
    check(attr::FindLocate(t));
    check(attr::FindWriting(t));
    check(attr::FindVetoes(t));
  }
  const auto all = attr::FindAllDescription(t);  // the writing is one too, and the Description comes first
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->DescriptionText(), "A box.");
  EXPECT_EQ(all[1].get(), dynamic_cast<has::Description*>(attr::FindWriting(t).get()));
  t->Free();
  room->Free();
}

// Readers on several threads follow a thing's links and search its attributes
// while another thread moves it between two rooms and adds and removes an
// attribute: every answer is one of the values it had, never a torn one.
TEST(Concurrency, ReadersFollowLinksWhileTheyChange) {
  auto a = attr::NewThing({attr::NewName("a"), attr::NewInventory()});
  auto b = attr::NewThing({attr::NewName("b"), attr::NewInventory()});
  const auto invA = attr::FindInventory(a), invB = attr::FindInventory(b);
  auto t = attr::NewThing({attr::NewName("thing"), attr::NewLocate(invA)});
  const auto locate = attr::FindLocate(t);
  const auto name = attr::FindName(t);
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load(std::memory_order_relaxed)) {
        const auto where = attr::FindLocate(t)->Where();
        EXPECT_TRUE(where == invA || where == invB);
        EXPECT_EQ(name->Parent(), t);
        EXPECT_EQ(attr::FindName(t), name);
        const auto writing = attr::FindWriting(t);
        if (writing->Found()) {
          const auto parent = writing->Parent();  // null once removed after it was found
          EXPECT_TRUE(parent == t || parent == nullptr);
        }
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    locate->SetWhere(i % 2 == 0 ? invB : invA);
    auto w = attr::NewWriting("scrawl");
    t->Add({w});
    t->Remove({w});
    EXPECT_EQ(w->Parent(), nullptr);
  }
  done = true;
  for (auto& r : readers) r.join();
  attr::internal::Reclaim();
  t->Free();
  a->Free();
  b->Free();
}

}  // namespace
