/*
 * Answers where a thing is by turning weak links into strong handles on each call, so an inventory
 * that has gone reads as an empty handle. The setters get a counted reference from LinkTo and pass
 * it to Store, which releases the one it replaces.
 */
#include "attr/locate.hpp"

#include "attr/attr.hpp"
#include "attr/inventory.hpp"

namespace attr {

namespace {

std::string inventoryName(const std::shared_ptr<has::Inventory>& inv) {
  if (!inv) return "Nowhere";
  return FindName(inv->Parent())->NameText("Nowhere");
}

}  // namespace

Locate::Locate(const std::shared_ptr<has::Inventory>& where) : where_(LinkTo(where)) {}

Locate::Locate(NullTag tag) : Attribute(tag) {}

const std::shared_ptr<Locate>& Locate::Null() {
  static const std::shared_ptr<Locate> null = std::make_shared<Locate>(NullTag{});
  return null;
}

std::shared_ptr<has::Inventory> Locate::Origin() const { return origin_.Lock(); }

std::shared_ptr<has::Inventory> Locate::Where() const { return where_.Lock(); }

void Locate::SetOrigin(const std::shared_ptr<has::Inventory>& inventory) {
  // The null Locate is shared by all things without one, so it must not take on a location.
  if (!Found()) return;
  origin_.Store(LinkTo(inventory));
}

void Locate::SetWhere(const std::shared_ptr<has::Inventory>& inventory) {
  if (!Found()) return;
  where_.Store(LinkTo(inventory));
}

std::shared_ptr<has::Attribute> Locate::Copy() const {
  if (!Found()) return Null();
  // The copy has the same location but starts without an origin.
  return std::make_shared<Locate>(Where());
}

void Locate::Free() {
  if (!Found()) return;
  // Gives the link references back now instead of waiting for the destructor.
  where_.Store(nullptr);
  origin_.Store(nullptr);
  Attribute::Free();
}

std::vector<std::string> Locate::Dump() const {
  // Each link is read once, so the address and the name printed belong to the same inventory even
  // if another thread moves the thing.
  const auto origin = Origin();
  const auto where = Where();
  return {DumpFmt("%p %[1]T -> Origin: %p %s, Where: %p %s", object("*attr.Locate"), HandleArg(origin),
                  inventoryName(origin), HandleArg(where), inventoryName(where))};
}

std::shared_ptr<has::Attribute> Locate::Unmarshal(std::string_view) const { return nullptr; }

std::shared_ptr<has::Locate> NewLocate(const std::shared_ptr<has::Inventory>& where) {
  return std::make_shared<Locate>(where);
}

std::shared_ptr<has::Locate> FindLocate(const std::shared_ptr<has::Thing>& t) {
  return FindOr<has::Locate>(t, Locate::Null());
}

}  // namespace attr
