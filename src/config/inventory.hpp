/*
 * Declares the inventory settings as rows that supply both the record's fields and the entries for
 * reading them from the configuration file.
 */
#pragma once

#include <cstdint>

#include "config/setting.hpp"

// NOLINTBEGIN(readability-identifier-naming): fields are spelled as their keys.
#define HEARTH_INVENTORY_SETTINGS(X)                                                   \
  X(Inventory, Compact, std::int64_t, 4, Integer, kAny,                                \
    "spare room in an inventory's list from which the list is shrunk after a removal") \
  X(Inventory, CrowdSize, std::int64_t, 10, Integer, kAny,                             \
    "a location with more players than this is crowded: its players are not told what others do there")

namespace config {

// Both rows use kAny, so zero and negative numbers are stored as given; code reading them must
// cope.
struct InventorySettings {
  HEARTH_INVENTORY_SETTINGS(HEARTH_SETTING_FIELD)
};

inline InventorySettings Inventory;

}  // namespace config
// NOLINTEND(readability-identifier-naming)
