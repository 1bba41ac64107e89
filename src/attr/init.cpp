#include <mutex>

#include "attr/alias.hpp"
#include "attr/attr.hpp"
#include "attr/description.hpp"
#include "attr/exits.hpp"
#include "attr/internal/registry.hpp"
#include "attr/inventory.hpp"
#include "attr/locate.hpp"
#include "attr/name.hpp"
#include "attr/narrative.hpp"
#include "attr/player.hpp"
#include "attr/start.hpp"
#include "attr/veto.hpp"
#include "attr/writing.hpp"

namespace attr {

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    using internal::AddMarshaler;
    // One line per kind: the record field names it is read from.
    AddMarshaler(Alias::Null(), {"alias", "aliases"});
    AddMarshaler(Description::Null(), {"description"});
    AddMarshaler(Exits::Null(), {"exits", "exit"});
    AddMarshaler(Inventory::Null(), {"inventory", "inv"});
    AddMarshaler(Locate::Null(), {"locate"});
    AddMarshaler(Name::Null(), {"name"});
    AddMarshaler(Narrative::Null(), {"narrative"});
    AddMarshaler(Player::Null(), {"player"});
    AddMarshaler(Start::Null(), {"start"});
    AddMarshaler(Vetoes::Null(), {"vetoes"});
    AddMarshaler(Writing::Null(), {"writing"});
  });
}

}  // namespace attr
