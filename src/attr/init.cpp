/*
 * Fills the table that turns a record field name into an attribute kind, storing each kind's null
 * handle so that its Unmarshal can build the real attributes. Init has to run before the first
 * FindMarshaler call, because the registry refuses registrations after that and the field names
 * would stay unknown.
 */
#include <mutex>

#include "attr/alias.hpp"
#include "attr/attr.hpp"
#include "attr/description.hpp"
#include "attr/door.hpp"
#include "attr/environment.hpp"
#include "attr/exits.hpp"
#include "attr/internal/registry.hpp"
#include "attr/inventory.hpp"
#include "attr/locate.hpp"
#include "attr/name.hpp"
#include "attr/narrative.hpp"
#include "attr/ontexts.hpp"
#include "attr/player.hpp"
#include "attr/start.hpp"
#include "attr/timed.hpp"
#include "attr/veto.hpp"
#include "attr/writing.hpp"

namespace attr {

void Init() {
  static std::once_flag once;
  // Later calls return without registering again, and a concurrent caller waits here until the
  // first has finished.
  std::call_once(once, [] {
    using internal::AddMarshaler;
    // One line per kind: the record field names it is read from.
    AddMarshaler(Action::Null(), {"action"});
    AddMarshaler(Alias::Null(), {"alias", "aliases"});
    AddMarshaler(Cleanup::Null(), {"cleanup"});
    AddMarshaler(Description::Null(), {"description"});
    AddMarshaler(Door::Null(), {"door"});
    AddMarshaler(Environment::Null(), {"environment"});
    AddMarshaler(Exits::Null(), {"exits", "exit"});
    AddMarshaler(Inventory::Null(), {"inventory", "inv"});
    AddMarshaler(Locate::Null(), {"locate"});
    AddMarshaler(Name::Null(), {"name"});
    AddMarshaler(Narrative::Null(), {"narrative"});
    // The mixed case does not matter: AddMarshaler stores this name as ONACTION, and FindMarshaler
    // upper-cases what it looks up.
    AddMarshaler(OnAction::Null(), {"OnAction"});
    AddMarshaler(OnCleanup::Null(), {"OnCleanup"});
    AddMarshaler(OnReset::Null(), {"OnReset"});
    AddMarshaler(Player::Null(), {"player"});
    AddMarshaler(Reset::Null(), {"reset"});
    AddMarshaler(Start::Null(), {"start"});
    AddMarshaler(Vetoes::Null(), {"vetoes"});
    AddMarshaler(Writing::Null(), {"writing"});
  });
}

}  // namespace attr
