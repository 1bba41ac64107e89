#include "attr/internal/registry.hpp"

#include <atomic>
#include <string>
#include <unordered_map>

#include "logging/log.hpp"
#include "text/unicode.hpp"

namespace attr::internal {

namespace {

// Filled by attr::Init during start-up, before any other thread runs, and
// never changed once a record has been read: every later lookup reads it
// without a lock. A registration after the first lookup would race the
// readers, so it is refused with a log line.
struct Registry {
  std::unordered_map<std::string, std::shared_ptr<const has::Marshaler>> kinds;
  std::atomic<bool> read{false};
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void AddMarshaler(std::shared_ptr<const has::Marshaler> kind, std::initializer_list<std::string_view> names) {
  Registry& r = registry();
  if (r.read.load(std::memory_order_relaxed)) {
    for (const std::string_view name : names) {
      logging::Printf("Attribute kind %s registered after records were read: ignored", text::Upper(name));
    }
    return;
  }
  for (const std::string_view name : names) r.kinds[text::Upper(name)] = kind;
}

std::shared_ptr<const has::Marshaler> FindMarshaler(std::string_view name) {
  const std::string key = text::Upper(name);
  Registry& r = registry();
  if (!r.read.load(std::memory_order_relaxed)) r.read.store(true, std::memory_order_relaxed);
  const auto it = r.kinds.find(key);
  return it == r.kinds.end() ? nullptr : it->second;
}

}  // namespace attr::internal
