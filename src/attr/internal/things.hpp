#pragma once

#include <cstdint>
#include <memory>

#include "has/model.hpp"

// The things of the world as a whole: which ones still have storage (for lookups
// by the identity that dumps print) and how many have not been freed. Thread-safe.
namespace attr::internal {

// Called by a new thing once it is owned by a shared_ptr, and by its destructor.
void AddLiveThing(const void* identity, const std::shared_ptr<has::Thing>& t);
void RemoveLiveThing(const void* identity);
// The live thing with that identity, or the empty handle.
std::shared_ptr<has::Thing> FindLiveThing(std::uintptr_t identity);

// Things created and not yet freed.
void ThingCreated();
void ThingFreed();
std::uint64_t ThingsNotFreed();

}  // namespace attr::internal
