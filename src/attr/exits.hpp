#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attribute.hpp"
#include "has/passages.hpp"

namespace attr {

// The ways out of a location. Holds the neighbouring inventories strongly: an
// inventory does not own its thing, so links between locations form no cycle.
// The links are set while the zones load and only read afterwards, without a lock.
class Exits final : public Attribute, public has::Exits {
 public:
  Exits() = default;
  explicit Exits(NullTag);
  static const std::shared_ptr<Exits>& Null();

  void AutoLink(has::Direction d, const std::shared_ptr<has::Inventory>& to) override;
  void AutoUnlink(has::Direction d) override;
  std::shared_ptr<has::Inventory> LeadsTo(has::Direction d) const override;
  void Link(has::Direction d, const std::shared_ptr<has::Inventory>& to) override;
  std::string List() const override;
  has::NormalizedDirection NormalizeDirection(std::string_view name) const override;
  std::vector<std::shared_ptr<has::Inventory>> Surrounding() const override;
  std::string ToName(has::Direction d) const override;
  void Unlink(has::Direction d) override;
  std::vector<std::vector<std::shared_ptr<has::Inventory>>> Within(
      int moves, const std::shared_ptr<has::Inventory>& from) const override;

  std::shared_ptr<has::Attribute> Copy() const override;
  std::vector<std::string> Dump() const override;
  void Free() override;
  std::shared_ptr<has::Attribute> Unmarshal(std::string_view data) const override;

 private:
  std::array<std::shared_ptr<has::Inventory>, 10> exits_;  // owned links, by direction
};

}  // namespace attr
