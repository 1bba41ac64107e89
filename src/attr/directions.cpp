/*
 * Turns typed words into directions, and directions into names or opposites, using constant tables
 * and no other state. A direction's numeric value ties these together: it is the index into the
 * names, and its bits give the opposite.
 */
#include <array>
#include <string>
#include <string_view>

#include "attr/attr.hpp"
#include "text/unicode.hpp"

namespace attr {

namespace {

// In the order of the enum's values, since DirectionName uses the value as the index.
constexpr std::array<std::string_view, 10> kDirectionNames = {
    "north", "northeast", "east", "southeast", "south", "southwest", "west", "northwest", "up", "down"};

struct Spelling {
  std::string_view word;
  has::Direction direction;
};

using enum has::Direction;

// Exactly these spellings; anything else goes through trimming and upper-casing.
// One row per direction.
// clang-format off
constexpr std::array<Spelling, 50> kDirectionIndex = {{
    {"N", kNorth}, {"n", kNorth}, {"NORTH", kNorth}, {"north", kNorth}, {"North", kNorth},
    {"NE", kNortheast}, {"ne", kNortheast}, {"NORTHEAST", kNortheast}, {"northeast", kNortheast}, {"Northeast", kNortheast},
    {"E", kEast}, {"e", kEast}, {"EAST", kEast}, {"east", kEast}, {"East", kEast},
    {"SE", kSoutheast}, {"se", kSoutheast}, {"SOUTHEAST", kSoutheast}, {"southeast", kSoutheast}, {"Southeast", kSoutheast},
    {"S", kSouth}, {"s", kSouth}, {"SOUTH", kSouth}, {"south", kSouth}, {"South", kSouth},
    {"SW", kSouthwest}, {"sw", kSouthwest}, {"SOUTHWEST", kSouthwest}, {"southwest", kSouthwest}, {"Southwest", kSouthwest},
    {"W", kWest}, {"w", kWest}, {"WEST", kWest}, {"west", kWest}, {"West", kWest},
    {"NW", kNorthwest}, {"nw", kNorthwest}, {"NORTHWEST", kNorthwest}, {"northwest", kNorthwest}, {"Northwest", kNorthwest},
    {"U", kUp}, {"u", kUp}, {"UP", kUp}, {"up", kUp}, {"Up", kUp},
    {"D", kDown}, {"d", kDown}, {"DOWN", kDown}, {"down", kDown}, {"Down", kDown},
}};
// clang-format on

const Spelling* lookup(std::string_view word) {
  for (const auto& s : kDirectionIndex) {
    if (s.word == word) return &s;
  }
  return nullptr;
}

}  // namespace

has::NormalizedDirection NormalizeDirection(std::string_view name) {
  const Spelling* s = lookup(name);
  // The second try covers mixed case and stray blanks: " nOrTh " becomes "NORTH". The result
  // points into the static table, so it outlives the temporary string.
  if (s == nullptr) s = lookup(text::Upper(text::TrimSpace(name)));
  // North is only a filler here; the error text is what tells it from a real north.
  if (s == nullptr) return {kNorth, "invalid direction"};
  return {s->direction, {}};
}

std::string DirectionName(has::Direction d) {
  const auto i = static_cast<std::size_t>(d);
  return i < kDirectionNames.size() ? std::string(kDirectionNames[i]) : std::string();
}

has::Direction Opposite(has::Direction d) {
  // The eight compass points face the one four places round; up and down face each other.
  const auto i = static_cast<unsigned>(d);
  // Flipping the 4 bit equals four steps round the eight points: northeast 1 gives southwest 5,
  // and 5 gives 1. Flipping the 1 bit swaps up 8 and down 9.
  return static_cast<has::Direction>(d < kUp ? i ^ 4 : i ^ 1);
}

}  // namespace attr
