#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "has/descriptive.hpp"

namespace support {

// Stands in for a connection: keeps every write, in order, each its own copy.
// Thread-safe, so players written to from several threads can share one.
class FakeWriter : public has::Writer {
 public:
  has::WriteResult Write(std::string_view data) override;
  std::vector<std::string> Writes() const;
  // The writes so far, forgotten afterwards.
  std::vector<std::string> Take();

 private:
  mutable std::mutex mu_;
  std::vector<std::string> writes_;  // guarded by mu_
};

}  // namespace support
