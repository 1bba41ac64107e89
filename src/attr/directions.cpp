#include <array>
#include <string>
#include <string_view>

#include "attr/attr.hpp"
#include "text/unicode.hpp"

namespace attr {

namespace {

constexpr std::array<std::string_view, 10> kDirectionNames = {
    "north", "northeast", "east", "southeast", "south", "southwest", "west", "northwest", "up", "down"};

struct Spelling {
  std::string_view word;
  has::Direction direction;
};

// Exactly these spellings; anything else goes through trimming and upper-casing.
// One row per direction.
// clang-format off
constexpr std::array<Spelling, 50> kDirectionIndex = {{
    {"N", 0}, {"n", 0}, {"NORTH", 0}, {"north", 0}, {"North", 0},
    {"NE", 1}, {"ne", 1}, {"NORTHEAST", 1}, {"northeast", 1}, {"Northeast", 1},
    {"E", 2}, {"e", 2}, {"EAST", 2}, {"east", 2}, {"East", 2},
    {"SE", 3}, {"se", 3}, {"SOUTHEAST", 3}, {"southeast", 3}, {"Southeast", 3},
    {"S", 4}, {"s", 4}, {"SOUTH", 4}, {"south", 4}, {"South", 4},
    {"SW", 5}, {"sw", 5}, {"SOUTHWEST", 5}, {"southwest", 5}, {"Southwest", 5},
    {"W", 6}, {"w", 6}, {"WEST", 6}, {"west", 6}, {"West", 6},
    {"NW", 7}, {"nw", 7}, {"NORTHWEST", 7}, {"northwest", 7}, {"Northwest", 7},
    {"U", 8}, {"u", 8}, {"UP", 8}, {"up", 8}, {"Up", 8},
    {"D", 9}, {"d", 9}, {"DOWN", 9}, {"down", 9}, {"Down", 9},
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
  if (s == nullptr) s = lookup(text::Upper(text::TrimSpace(name)));
  if (s == nullptr) return {0, "invalid direction"};
  return {s->direction, {}};
}

std::string DirectionName(has::Direction d) {
  return d < kDirectionNames.size() ? std::string(kDirectionNames[d]) : std::string();
}

has::Direction Opposite(has::Direction d) { return static_cast<has::Direction>(d < 8 ? d ^ 4 : d ^ 1); }

}  // namespace attr
