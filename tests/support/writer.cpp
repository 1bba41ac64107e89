/*
 * Records what is sent to a fake connection, so that tests can inspect it later. Each method holds
 * the one mutex throughout, and the Take methods swap a list for an empty one under it, so an
 * entry from another thread lands in this batch or the next, never in both.
 */
#include "support/writer.hpp"

#include <algorithm>
#include <utility>

namespace support {

has::WriteResult FakeWriter::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  writes_.emplace_back(data);
  events_.emplace_back("write");
  // Reports all bytes as written with an empty error, so callers see success.
  return {data.size(), {}};
}

void FakeWriter::HideInput(bool hidden) {
  std::lock_guard lock(mu_);
  events_.emplace_back(hidden ? "hide" : "show");
}

bool FakeWriter::Supports(std::string_view package) {
  std::lock_guard lock(mu_);
  return std::find(packages_.begin(), packages_.end(), package) != packages_.end();
}

void FakeWriter::SendData(std::string_view message, std::string_view json) {
  std::lock_guard lock(mu_);
  data_.push_back(std::string(message) + " " + std::string(json));
}

std::vector<std::string> FakeWriter::Writes() const {
  std::lock_guard lock(mu_);
  return writes_;
}

std::vector<std::string> FakeWriter::Take() {
  std::lock_guard lock(mu_);
  return std::exchange(writes_, {});
}

void FakeWriter::Accept(std::string_view package) {
  std::lock_guard lock(mu_);
  packages_.emplace_back(package);
}

std::vector<std::string> FakeWriter::TakeData() {
  std::lock_guard lock(mu_);
  return std::exchange(data_, {});
}

std::vector<std::string> FakeWriter::TakeEvents() {
  std::lock_guard lock(mu_);
  return std::exchange(events_, {});
}

}  // namespace support
