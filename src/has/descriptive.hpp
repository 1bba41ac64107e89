#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "has/containment.hpp"
#include "has/model.hpp"
#include "text/ansi.hpp"

namespace has {

// What a write reports: bytes written and the error, if any.
struct WriteResult {
  std::size_t count = 0;
  std::error_code error;
};

// Anything that takes output bytes: a connection, a player, a front end.
//
// Besides plain bytes, a writer may be told what the bytes mean, so that a
// connection can tell a MUD client: where a prompt ends, when typed input must
// not be shown, and structured messages (GMCP) beside the text. The defaults
// suit writers without a client behind them, so they need to override only
// Write.
class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  virtual ~Writer() = default;
  // Takes the bytes during the call; must not block on the network.
  virtual WriteResult Write(std::string_view data) = 0;

  // data followed by the prompt, in one write: the one place a prompt is added,
  // so that a connection can mark where it ends. The count includes the prompt.
  virtual WriteResult WritePrompted(std::string_view data) {
    std::string whole;
    whole.reserve(data.size() + text::ansi::kPrompt.size());
    whole.append(data).append(text::ansi::kPrompt);
    return Write(whole);
  }
  // Whether what the player types next is shown: hidden true for a password.
  // Said before the prompt that asks for a hidden line, and after every hidden
  // line read, before the answer to it: the player saw nothing of that line,
  // not even its line end.
  virtual void HideInput(bool /*hidden*/) {}

  // Whether the client takes structured messages of the package ("Room", "Comm").
  virtual bool Supports(std::string_view /*package*/) { return false; }
  // One structured message, its name ("Comm.Channel.Text") and its JSON text.
  // Dropped unless Supports answers true for its package.
  virtual void SendData(std::string_view /*message*/, std::string_view /*json*/) {}
  // The player is now in the location that is this thing: just entered the world,
  // or moved. Called under the locks of the command that delivers, so the
  // location can be read.
  virtual void Located(const std::shared_ptr<Thing>& /*location*/) {}
};

// The structured-message packages the world sends.
inline constexpr std::string_view kRoomPackage = "Room";
inline constexpr std::string_view kCommPackage = "Comm";

// A player's prompt style: kNone adds nothing to a write, kMarker adds
// "\033[35m>" after every write.
enum class PromptStyle { kNone, kMarker };

// The kind of place a location is ("forest", "road"), for clients' maps.
// Immutable. Null Environment: EnvironmentText gives preset.
class Environment : public virtual Attribute {
 public:
  virtual std::string EnvironmentText(std::string_view preset) const = 0;
};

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
  // The player's location has changed in what a client's map shows of it (a
  // door opened or closed): the next delivery tells the map again, as after a
  // move. Does nothing on the null Player.
  virtual void LocationChanged() = 0;
};

}  // namespace has
