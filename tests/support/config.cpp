#include "support/config.hpp"

#include "config/config.hpp"

namespace support {

// NOLINTBEGIN(readability-identifier-naming): a copy of each record, named as the record.
#define HEARTH_SAVED_RECORD(Record, List) const config::Record##Settings Record = config::Record;
struct ScopedConfig::Saved {
  HEARTH_SETTINGS_RECORDS(HEARTH_SAVED_RECORD)
};
#undef HEARTH_SAVED_RECORD
// NOLINTEND(readability-identifier-naming)

ScopedConfig::ScopedConfig() : saved_(std::make_unique<const Saved>()) {}

ScopedConfig::~ScopedConfig() {
#define HEARTH_RESTORE_RECORD(Record, List) config::Record = saved_->Record;
  HEARTH_SETTINGS_RECORDS(HEARTH_RESTORE_RECORD)
#undef HEARTH_RESTORE_RECORD
}

}  // namespace support
