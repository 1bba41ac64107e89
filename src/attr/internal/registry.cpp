#include "attr/internal/registry.hpp"

#include <string>
#include <unordered_map>

#include "locks/mutex.hpp"
#include "text/unicode.hpp"

namespace attr::internal {

namespace {

struct Registry {
  // Written during start-up and read while records load; the lock costs nothing
  // next to reading a record and keeps a late registration from racing a lookup.
  locks::SharedMutex mu;
  std::unordered_map<std::string, std::shared_ptr<const has::Marshaler>> kinds GUARDED_BY(mu);
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void AddMarshaler(std::shared_ptr<const has::Marshaler> kind, std::initializer_list<std::string_view> names) {
  Registry& r = registry();
  locks::WriterLock lock(r.mu);
  for (const std::string_view name : names) r.kinds[text::Upper(name)] = kind;
}

std::shared_ptr<const has::Marshaler> FindMarshaler(std::string_view name) {
  const std::string key = text::Upper(name);
  Registry& r = registry();
  locks::ReaderLock lock(r.mu);
  const auto it = r.kinds.find(key);
  return it == r.kinds.end() ? nullptr : it->second;
}

}  // namespace attr::internal
