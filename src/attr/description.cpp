/*
 * Builds descriptions and collects those of a thing, with the first plain Description moved to the
 * front and the rest left in attribute order. A thing of this module does its own search; for one
 * of another making the attributes are walked here.
 */
#include "attr/description.hpp"

#include <algorithm>
#include <typeinfo>

#include "attr/attr.hpp"

namespace attr {

std::shared_ptr<has::Description> NewDescription(std::string_view text) { return std::make_shared<Description>(text); }

std::vector<std::shared_ptr<has::Description>> FindAllDescription(const std::shared_ptr<has::Thing>& t) {
  std::vector<std::shared_ptr<has::Description>> all;
  if (!t) return all;
  if (const auto* thing = ThingOf(t)) {
    std::vector<bool> exact;
    auto found = thing->FindAll<has::Description>(&typeid(Description), &exact);
    // The first of the class Description itself stands at the front.
    if (const auto it = std::find(exact.begin(), exact.end(), true); it != exact.end()) {
      // Moves one element and keeps the order of the others: exact {false, false, true} turns A,
      // B, C into C, A, B.
      std::rotate(found.begin(), found.begin() + (it - exact.begin()), found.begin() + (it - exact.begin()) + 1);
    }
    return found;
  }
  bool first = false;  // a Description already stands at the front
  for (const auto& a : t->Attrs()) {
    auto d = std::dynamic_pointer_cast<has::Description>(a);
    if (!d) continue;
    if (!first && std::dynamic_pointer_cast<Description>(a)) {
      all.insert(all.begin(), std::move(d));
      first = true;
    } else {
      all.push_back(std::move(d));
    }
  }
  return all;
}

}  // namespace attr
