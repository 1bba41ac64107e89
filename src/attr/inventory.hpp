#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "attr/internal/brl.hpp"
#include "attr/internal/weak_link.hpp"
#include "has/containment.hpp"

namespace attr {

// The things a thing holds. Owns them: contents_ and disabled_ are the strong
// references that keep things in the world; each thing's Locate points back
// here weakly. The inventory does not own its own thing (its parent is weak).
// Not thread-safe by itself: callers hold the lock of Outermost() (see
// has::Inventory); Outermost, Carried and LockID use only the attributes' locks.
class Inventory final : public Attribute, public has::Inventory {
 public:
  Inventory();
  explicit Inventory(NullTag);
  static const std::shared_ptr<Inventory>& Null();

  void Add(const std::shared_ptr<has::Thing>& t) override;
  bool Carried() const override;
  std::vector<std::shared_ptr<has::Thing>> Contents() const override;
  bool Crowded() const override;
  void Disable(const std::shared_ptr<has::Thing>& t) override;
  std::vector<std::shared_ptr<has::Thing>> Disabled() const override;
  bool Empty() const override;
  void Enable(const std::shared_ptr<has::Thing>& t) override;
  std::string List() const override;
  void Lock() override ACQUIRE(brl_) { brl_.Lock(); }
  void Unlock() override RELEASE(brl_) { brl_.Unlock(); }
  std::uint64_t LockID() const override { return brl_.LockID(); }
  void Move(const std::shared_ptr<has::Thing>& t, const std::shared_ptr<has::Inventory>& to) override;
  std::vector<std::shared_ptr<has::Thing>> Narratives() const override;
  std::shared_ptr<has::Inventory> Outermost() override;
  bool Players() const override { return playerCount_ > 0; }
  void Remove(const std::shared_ptr<has::Thing>& t) override;
  std::shared_ptr<has::Thing> Search(std::string_view alias) const override;

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  void Free() override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;
  void Marshal(recordjar::Record& record) const override;

  // How many things the storage of the contents holds without growing; what
  // compaction after a move is decided on. For tests and benchmarks.
  std::size_t ContentsCapacity() const { return contents_.capacity(); }

  // A new reference to the link that the Locates of what this inventory holds
  // share; self is this inventory's own handle.
  const internal::SharedLink<has::Inventory>* Link(const std::shared_ptr<has::Inventory>& self) const {
    return link_.Get(self);
  }

 private:
  void compact();

  // contents_[0, split_) are the narratives, contents_[split_, end) the ordinary
  // things in play. Each thing is at most once in contents_ and disabled_
  // together, and has a Locate whose Where is this inventory.
  std::vector<std::shared_ptr<has::Thing>> contents_;  // owned
  std::vector<std::shared_ptr<has::Thing>> disabled_;  // owned; out of play
  std::size_t split_ = 0;
  std::int64_t playerCount_ = 0;  // things in contents_ with a Player
  internal::BRL brl_;
  internal::LinkSource<has::Inventory> link_;
};

// A new reference to a link to inventory: its own when it is one of ours.
const internal::SharedLink<has::Inventory>* LinkTo(const std::shared_ptr<has::Inventory>& inventory);

}  // namespace attr
