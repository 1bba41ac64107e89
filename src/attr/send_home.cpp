#include "attr/attr.hpp"

namespace attr {

void SendHome(const std::shared_ptr<has::Thing>& t) {
  // Innermost things first, so that each returns to its own origin before its
  // container is freed with whatever is still inside.
  for (const auto& inner : FindInventory(t)->Contents()) SendHome(inner);
  const auto locate = FindLocate(t);
  const auto where = locate->Where();
  const auto origin = locate->Origin();
  FindAction(t)->Abort();
  FindCleanup(t)->Abort();
  const auto reset = FindReset(t);
  if (reset->Found() && origin && where) {
    where->Move(t, origin);
    origin->Disable(t);
    reset->Schedule();
    return;
  }
  if (where) {
    where->Disable(t);
    where->Remove(t);
  }
  t->Free();
}

}  // namespace attr
