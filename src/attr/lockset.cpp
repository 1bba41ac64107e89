#include <algorithm>

#include "attr/attr.hpp"

namespace attr {

// The set and its order are known only at run time, and each lock is taken
// through has::Inventory: beyond what the lock analysis can name (see BRL), so
// it sees none of these locks, neither here nor in what runs under them.
LockSet::LockSet(std::vector<std::shared_ptr<has::Inventory>> inventories) {
  // The null inventory guards nothing, and an empty handle has no lock.
  std::erase_if(inventories, [](const auto& inv) { return !inv || !inv->Found(); });
  std::sort(inventories.begin(), inventories.end(),
            [](const auto& a, const auto& b) { return a->LockID() < b->LockID(); });
  // Locks are not re-entrant: each is taken once.
  inventories.erase(std::unique(inventories.begin(), inventories.end(),
                                [](const auto& a, const auto& b) { return a->LockID() == b->LockID(); }),
                    inventories.end());
  locked_.reserve(inventories.size());
  for (auto& inv : inventories) {
    inv->Lock();
    locked_.push_back(std::move(inv));
  }
}

LockSet::~LockSet() {
  for (auto it = locked_.rbegin(); it != locked_.rend(); ++it) (*it)->Unlock();
}

}  // namespace attr
