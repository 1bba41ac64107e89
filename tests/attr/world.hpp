#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "attr/attr.hpp"
#include "has/has.hpp"

// Small builders shared by the attr tests.
namespace attrtest {

// A named thing with the given further attributes.
std::shared_ptr<has::Thing> Named(std::string_view name,
                                  std::initializer_list<std::shared_ptr<has::Attribute>> more = {});
// A named thing with an inventory (and, if asked, exits): a location or container.
std::shared_ptr<has::Thing> Place(std::string_view name, bool exits = false);
// Adds t to the inventory of container and enables it there; returns t.
std::shared_ptr<has::Thing> Put(const std::shared_ptr<has::Thing>& container, const std::shared_ptr<has::Thing>& t);
// A named player thing (with an inventory) writing to nothing.
std::shared_ptr<has::Thing> PlayerThing(std::string_view name);

// The hexadecimal identity of an object as dumps print it.
template <class T>
std::string Address(const std::shared_ptr<T>& p) {
  return logging::AddressText(dynamic_cast<const void*>(p.get()));
}

// Records every write it is given.
class RecordingWriter : public has::Writer {
 public:
  has::WriteResult Write(std::string_view data) override;
  std::vector<std::string> Writes() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> writes_;  // guarded by mu_
};

}  // namespace attrtest
