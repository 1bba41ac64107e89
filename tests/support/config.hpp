#pragma once

#include <memory>

namespace support {

// Puts every setting of every record back as it was when the guard was made,
// however the test ends. A test sets what it needs after making one:
//   const support::ScopedConfig restore;
//   config::Inventory.CrowdSize = 2;
// The records come from the list of config/config.hpp, so a new setting or
// record needs nothing here; this header names none of them, and a test
// includes the records it sets.
class ScopedConfig {
 public:
  ScopedConfig();
  ~ScopedConfig();
  ScopedConfig(const ScopedConfig&) = delete;
  ScopedConfig& operator=(const ScopedConfig&) = delete;

 private:
  struct Saved;
  std::unique_ptr<const Saved> saved_;
};

}  // namespace support
