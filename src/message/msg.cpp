/*
 * Keeps the output buffers of one command and finds them by inventory. Msg owns the buffers it
 * takes from the pool, while its public pointers and the observers map only refer to them, so
 * those references end with Deallocate.
 */
#include "message/msg.hpp"

namespace message {

Buffer* Buffers::Find(const has::Inventory* inventory) const {
  const auto it = entries_.find(inventory);
  return it == entries_.end() ? Buffer::Null() : it->second;
}

std::pair<Buffers, Buffers> Buffers::Silent(bool on) {
  std::pair<Buffers, Buffers> split;
  // The old flag picks the half before it is overwritten. Both halves refer to the same buffers,
  // so a caller can use them to restore the flags.
  for (const auto& [inventory, buffer] : entries_) {
    (buffer->SilentMode() ? split.first : split.second).Insert(inventory, buffer);
    buffer->SetSilentMode(on);
  }
  return split;
}

Buffers Buffers::Filter(std::span<const std::shared_ptr<has::Inventory>> inventories) const {
  Buffers picked;
  for (const auto& inventory : inventories) {
    const auto it = entries_.find(inventory.get());
    if (it != entries_.end()) picked.Insert(it->first, it->second);
  }
  return picked;
}

Msg::~Msg() { Deallocate(); }

void Msg::Allocate(const std::shared_ptr<has::Inventory>& where,
                   std::span<const std::shared_ptr<has::Inventory>> locks) {
  // Taken on the first pass, or the first after Deallocate; later passes keep the text already
  // collected.
  if (!actor_) {
    actor_ = AcquireBuffer();
    actor_->SetOmitLF(true);
    participant_ = AcquireBuffer();
    actor = actor_.get();
    participant = participant_.get();
    observers.Clear();
  }
  for (const auto& inventory : locks) {
    if (observers.Contains(inventory.get())) continue;
    auto buffer = AcquireBuffer();
    // The players of a crowded location are told nothing of what others do there.
    buffer->SetSilentMode(inventory->Crowded());
    observers.Insert(inventory.get(), buffer.get());
    observers_.emplace_back(inventory, std::move(buffer));
  }
  observer = observers.Find(where);
}

void Msg::Deallocate() {
  ReleaseBuffer(std::move(actor_));
  ReleaseBuffer(std::move(participant_));
  // Later sends through these pointers do nothing instead of reaching a buffer that is back in the
  // pool.
  actor = participant = observer = Buffer::Null();
  observers.Clear();
  for (auto& [inventory, buffer] : observers_) ReleaseBuffer(std::move(buffer));
  observers_.clear();
}

}  // namespace message
