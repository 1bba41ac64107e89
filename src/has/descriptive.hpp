#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "has/inventory.hpp"
#include "has/thing.hpp"

namespace has {

// What a write reports: bytes written and the error, if any.
struct WriteResult {
  std::size_t count = 0;
  std::error_code error;
};

// Anything that takes output bytes: a connection, a player, a front end.
class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  virtual ~Writer() = default;
  // Takes the bytes during the call; must not block on the network.
  virtual WriteResult Write(std::string_view data) = 0;
};

// A player's prompt style: kNone adds nothing to a write, kMarker adds
// "\033[35m>" after every write.
enum class PromptStyle { kNone, kMarker };

// The name used in sentences. Immutable. Null Name: NameText gives preset.
class Name : public virtual Attribute {
 public:
  // The name, or preset when the name is empty.
  virtual std::string NameText(std::string_view preset) const = 0;
};

// A text shown among a thing's descriptions: a Description, Writing or Door.
class Description : public virtual Attribute {
 public:
  virtual std::string DescriptionText() const = 0;
};

// The words a thing answers to, its UID included. Null Alias: HasAlias is false,
// Aliases is empty.
class Alias : public virtual Attribute {
 public:
  virtual std::vector<std::string> Aliases() const = 0;
  // Exact comparison: callers pass upper-case words.
  virtual bool HasAlias(std::string_view alias) const = 0;
};

// Text written on a thing. Null Writing: WritingText is "".
class Writing : public virtual Attribute {
 public:
  virtual std::string WritingText() const = 0;
};

// Marks a fixed thing: at the front of its inventory, never listed or taken.
class Narrative : public virtual Attribute {
 public:
  virtual void ImplementsNarrative() const = 0;
};

// Marks a location where players enter the world.
class Start : public virtual Attribute {
 public:
  // The inventory of a start location chosen uniformly from every registered
  // start that is still a place (its thing exists and has an inventory). Does not
  // use *this. The empty handle when there is none.
  virtual std::shared_ptr<Inventory> Pick() const = 0;
};

// A player's body: carries the connection that the player's output goes to.
// Null Player: Write discards and reports 0 bytes and no error.
class Player : public virtual Attribute, public Writer {
 public:
  // Sets the style and returns the previous one.
  virtual PromptStyle SetPromptStyle(PromptStyle style) = 0;
};

}  // namespace has
