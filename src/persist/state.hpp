#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recordjar/jar.hpp"

// The state file of one player: where they are and everything they carry, in the
// record-jar format. A header record, one record per thing in the order a walk
// down through the containers meets them (so a container always comes before
// what it holds), and a closing record with the number of things, which a cut
// file lacks. Pure; safe on any thread.
namespace persist {

// What one player's state may hold, for the writer and the reader alike: far
// more than play needs, and few enough that reading the worst file is quick.
inline constexpr std::size_t kMaxThings = 5000;
// Containers inside containers: a thing carried directly is at depth 1.
inline constexpr std::size_t kMaxDepth = 64;
inline constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;
// The field that holds a record's free text, as the zone files have it.
inline constexpr std::string_view kFreeText = "DESCRIPTION";

// A location of the world by its zone's reference and its own, as the zone
// files name them; these survive a restart and a reload of the zones, where a
// handle would not.
struct Place {
  std::string zone;
  std::string ref;
  bool operator==(const Place&) const = default;
};

// One carried thing. Numbers count the things of the file from 1; 0 is the
// player.
struct SavedThing {
  std::size_t in = 0;                // the thing whose inventory holds it
  std::optional<Place> originPlace;  // where it goes back to, when that is a location
  std::size_t originThing = 0;       // or: the thing whose inventory it goes back to (0: none)
  bool disabled = false;             // out of play, waiting for its reset
  recordjar::Record fields;          // its attributes, as Thing::Marshal writes them
  bool operator==(const SavedThing&) const = default;
};

struct State {
  std::optional<Place> location;  // none: the player enters at a start
  std::vector<SavedThing> things;
  bool operator==(const State&) const = default;
};

// The file's bytes for state. The things must satisfy what Decode checks.
std::string Encode(const State& state);

// A state read from a file, or why not: error names the fault and record the
// record at fault (0 is the header), -1 for the file as a whole.
struct Decoded {
  std::optional<State> state;
  std::string error;
  int record = -1;
};

// Reads a state file's bytes. Refuses, rather than repairs, anything Encode
// would not write: binary or over-long data, a missing header or closing
// record, things out of order or numbered wrongly, containers without an
// inventory, nesting or a count beyond the limits, and fields that are no
// attribute a carried thing keeps.
Decoded Decode(std::string_view bytes);

}  // namespace persist
