#include "attr/start.hpp"

#include <algorithm>
#include <utility>

#include "attr/attr.hpp"
#include "config/random.hpp"
#include "locks/mutex.hpp"

namespace attr {

namespace {

struct Starts {
  // Written while a world goes live and whenever a Start is copied in play,
  // read by every player entering the game; the lock keeps a late copy from
  // racing a Pick.
  locks::SharedMutex mu;
  // Strong. A start whose thing was freed or that sits on a thing without an
  // inventory is no place to put a player, so Pick passes over it; the freed
  // ones are forgotten when the next world goes live.
  std::vector<std::shared_ptr<has::Start>> all GUARDED_BY(mu);
};

Starts& starts() {
  static Starts s;
  return s;
}

// The collector of this thread, if one lives.
thread_local StartCollector* collecting = nullptr;

bool gone(const std::shared_ptr<has::Start>& s) { return s->Parent() == nullptr; }

}  // namespace

StartCollector::StartCollector() : previous_(collecting) { collecting = this; }

StartCollector::~StartCollector() { collecting = previous_; }

std::vector<std::shared_ptr<has::Start>> StartCollector::Take() { return std::exchange(made_, {}); }

const std::shared_ptr<Start>& Start::Null() {
  static const std::shared_ptr<Start> null = std::make_shared<Start>(NullTag{});
  return null;
}

std::shared_ptr<Start> Start::New() {
  auto s = std::make_shared<Start>();
  if (collecting != nullptr) {
    collecting->made_.push_back(s);
    return s;
  }
  Starts& r = starts();
  locks::WriterLock lock(r.mu);
  r.all.push_back(s);
  return s;
}

std::shared_ptr<has::Inventory> Start::Pick() const {
  std::vector<std::shared_ptr<has::Inventory>> places;
  {
    Starts& r = starts();
    locks::ReaderLock lock(r.mu);
    places.reserve(r.all.size());
    for (const auto& start : r.all) {
      auto inventory = FindInventory(start->Parent());
      if (inventory->Found()) places.push_back(std::move(inventory));
    }
  }
  if (places.empty()) return nullptr;
  return places[config::RandomBelow(places.size())];
}

std::shared_ptr<has::Attribute> Start::Copy() const {
  if (!Found()) return Null();
  return New();
}

std::vector<std::string> Start::Dump() const { return {DumpFmt("%p %[1]T", object("*attr.Start"))}; }

std::shared_ptr<has::Attribute> Start::Unmarshal(std::string_view) const { return New(); }

std::shared_ptr<has::Start> NewStart() { return Start::New(); }

std::shared_ptr<has::Start> NullStart() { return Start::Null(); }

void ReplaceStarts(const std::function<bool(const has::Start&)>& leaving,
                   const std::vector<std::shared_ptr<has::Start>>& arriving) {
  Starts& r = starts();
  locks::WriterLock lock(r.mu);
  std::erase_if(r.all, [&leaving](const std::shared_ptr<has::Start>& s) { return gone(s) || leaving(*s); });
  for (const auto& s : arriving) {
    if (s && s->Found()) r.all.push_back(s);
  }
}

}  // namespace attr
