#include "support/writer.hpp"

#include <utility>

namespace support {

has::WriteResult FakeWriter::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  writes_.emplace_back(data);
  return {data.size(), {}};
}

std::vector<std::string> FakeWriter::Writes() const {
  std::lock_guard lock(mu_);
  return writes_;
}

std::vector<std::string> FakeWriter::Take() {
  std::lock_guard lock(mu_);
  return std::exchange(writes_, {});
}

}  // namespace support
