/*
 * Guesses which known field a misspelt name was meant to be. SimilarField measures the edit
 * distance from the name to each entry of ThingFields and keeps the nearest one within a limit set
 * by the name's length.
 */
#include "tools/check/fields.hpp"

#include <algorithm>
#include <numeric>

namespace tools::check {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Edits between a and b (bytes, b compared upper-cased), an adjacent swap
// counting as one.
std::size_t distance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  // d[i][j] is the distance between the first i bytes of a and the first j of b. Only b is
  // upper-cased, so a must be already.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  std::iota(d[0].begin(), d[0].end(), 0);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == upper(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // For NMAE and Name this makes d[3][3] equal to d[1][1] + 1, so the swap costs 1 instead of
      // 2.
      if (i > 1 && j > 1 && a[i - 1] == upper(b[j - 2]) && a[i - 2] == upper(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

}  // namespace

const std::vector<std::string_view>& ThingFields() {
  static const std::vector<std::string_view> fields = {
      "Ref",    "Name",     "Description", "Alias",   "Aliases",   "Writing",   "Narrative",
      "Vetoes", "Exits",    "Zonelinks",   "Start",   "Inventory", "Location",  "Door",
      "Action", "OnAction", "Reset",       "OnReset", "Cleanup",   "OnCleanup", "Environment"};
  return fields;
}

std::optional<std::string> SimilarField(std::string_view name) {
  // Names far longer than any field are no misspelling of one, and would only
  // cost time.
  if (name.empty() || name.size() > 32) return std::nullopt;
  const std::size_t most = name.size() >= 6 ? 2 : 1;
  std::optional<std::string> best;
  // Starting one above the limit makes the single comparison enforce it. Ties go to the earlier
  // field: ALIASS is one edit from both Alias and Aliases, and Alias wins.
  std::size_t bestDistance = most + 1;
  for (const auto field : ThingFields()) {
    const std::size_t d = distance(name, field);
    if (d < bestDistance) {
      bestDistance = d;
      best = std::string(field);
    }
  }
  return best;
}

}  // namespace tools::check
