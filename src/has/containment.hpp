#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "has/model.hpp"

namespace has {

// The things a thing holds: in play (narratives first, then ordinary things) or
// disabled (held but invisible). Every operation except Outermost, Carried,
// LockID, Lock and Unlock requires the caller to hold the lock of Outermost().
// Null inventory: Search gives the empty handle; Contents, Narratives and
// Disabled are empty; List is ""; Crowded and Carried are false; Empty is true;
// Free does nothing.
class Inventory : public virtual Attribute {
 public:
  // Not here -> disabled here. Gives t a Locate naming this inventory.
  virtual void Add(const std::shared_ptr<Thing>& t) = 0;
  // Whether a player holds this inventory at any depth (or it is a player's own).
  virtual bool Carried() const = 0;
  // The ordinary things in play, in order; a copy.
  virtual std::vector<std::shared_ptr<Thing>> Contents() const = 0;
  // More players in play than the configured crowd size.
  virtual bool Crowded() const = 0;
  // In play -> disabled. Nothing if t is not in play here.
  virtual void Disable(const std::shared_ptr<Thing>& t) = 0;
  virtual std::vector<std::shared_ptr<Thing>> Disabled() const = 0;
  // No ordinary thing in play (narratives and disabled things do not count).
  virtual bool Empty() const = 0;
  // Disabled -> in play; a narrative goes to the front. Nothing if not disabled here.
  virtual void Enable(const std::shared_ptr<Thing>& t) = 0;
  // "It contains …", "It is empty." or "" (empty narrative, null inventory).
  virtual std::string List() const = 0;
  // Takes the inventory's lock; not re-entrant. Use attr::LockSet, not this.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Fixed at creation; readable at any time without the lock.
  virtual std::uint64_t LockID() const = 0;
  // In play here -> in play in to (a present inventory). Nothing if t is not in
  // play here. Needs the locks of both outermost inventories.
  virtual void Move(const std::shared_ptr<Thing>& t, const std::shared_ptr<Inventory>& to) = 0;
  virtual std::vector<std::shared_ptr<Thing>> Narratives() const = 0;
  // The inventory at the top of the chain of containers holding this one.
  virtual std::shared_ptr<Inventory> Outermost() = 0;
  // Any player in play here.
  virtual bool Players() const = 0;
  // Disabled here -> not here. Nothing if t is not disabled here.
  virtual void Remove(const std::shared_ptr<Thing>& t) = 0;
  // The first thing in play (narratives first) answering to alias exactly.
  virtual std::shared_ptr<Thing> Search(std::string_view alias) const = 0;
};

// Where a thing is and where it started. Thread-safe: its own reader-writer lock.
// Null Locate: Where and Origin give the empty handle; setters do nothing.
class Locate : public virtual Attribute {
 public:
  virtual std::shared_ptr<Inventory> Origin() const = 0;
  virtual void SetOrigin(const std::shared_ptr<Inventory>& inventory) = 0;
  virtual void SetWhere(const std::shared_ptr<Inventory>& inventory) = 0;
  virtual std::shared_ptr<Inventory> Where() const = 0;
};

}  // namespace has
