#pragma once

#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "has/containment.hpp"
#include "message/buffer.hpp"

namespace message {

// Buffers by inventory, compared by identity. The map refers to buffers it does
// not own: a Msg owns them. Lookups of inventories without an entry give the null
// buffer.
class Buffers {
 public:
  Buffer* Find(const has::Inventory* inventory) const;
  Buffer* Find(const std::shared_ptr<has::Inventory>& inventory) const { return Find(inventory.get()); }
  bool Contains(const has::Inventory* inventory) const { return entries_.contains(inventory); }
  std::size_t Size() const { return entries_.size(); }
  void Insert(const has::Inventory* inventory, Buffer* buffer) { entries_[inventory] = buffer; }
  void Clear() { entries_.clear(); }

  // SendInfo to every buffer of the map.
  template <class... Texts>
  void SendInfo(const Texts&... texts) {
    for (auto& [inventory, buffer] : entries_) buffer->SendInfo(texts...);
  }
  // Sets silentMode of every buffer to on; returns the entries whose buffer was
  // silent before, then those whose buffer was not.
  std::pair<Buffers, Buffers> Silent(bool on);
  // The entries for the given inventories that have one; each inventory once.
  Buffers Filter(std::span<const std::shared_ptr<has::Inventory>> inventories) const;

  const std::unordered_map<const has::Inventory*, Buffer*>& Entries() const { return entries_; }

 private:
  std::unordered_map<const has::Inventory*, Buffer*> entries_;
};

// The buffers of one command: the actor's, the participant's and one per locked
// inventory for the players observing there. Used by one task at a time.
class Msg {
 public:
  Msg() = default;
  ~Msg();
  Msg(const Msg&) = delete;
  Msg& operator=(const Msg&) = delete;

  // Never null: the null buffer stands in for an absent one.
  Buffer* actor = Buffer::Null();
  Buffer* participant = Buffer::Null();
  Buffer* observer = Buffer::Null();
  Buffers observers;

  // Prepares buffers for a command whose actor is in where and which holds the
  // locks of locks. Called again on each pass: keeps every buffer, adds buffers for
  // new locks (silent when the inventory is crowded), and sets Observer afresh.
  void Allocate(const std::shared_ptr<has::Inventory>& where, std::span<const std::shared_ptr<has::Inventory>> locks);
  // Hands all buffers back to the pool.
  void Deallocate();

 private:
  std::unique_ptr<Buffer> actor_;
  std::unique_ptr<Buffer> participant_;
  std::vector<std::pair<std::shared_ptr<has::Inventory>, std::unique_ptr<Buffer>>> observers_;
};

}  // namespace message
