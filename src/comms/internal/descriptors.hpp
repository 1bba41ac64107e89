#pragma once

#include <cstdint>
#include <optional>

// Open descriptors: every connection costs one, and the process has a limit.
namespace comms::internal {

struct DescriptorLimit {
  std::uint64_t before = 0;  // the soft limit found
  std::uint64_t after = 0;   // the soft limit now
};

// Raises the soft limit on open descriptors as far as the hard limit (and the
// system's own ceiling) allows; nothing when the limit cannot be read.
// Start-up, before any connection.
std::optional<DescriptorLimit> RaiseDescriptorLimit();

// The descriptors this process has open now; nothing when they cannot be counted.
std::optional<std::uint64_t> OpenDescriptors();

// The descriptors still free under the soft limit; nothing when there is no
// limit or the count is unknown.
std::optional<std::uint64_t> FreeDescriptors();

// One descriptor held in reserve, so that with every other one in use a waiting
// connection can still be accepted, told that the server is busy and closed.
// Used by one thread at a time.
class SpareDescriptor {
 public:
  // Takes the spare at once.
  SpareDescriptor();
  ~SpareDescriptor();
  SpareDescriptor(const SpareDescriptor&) = delete;
  SpareDescriptor& operator=(const SpareDescriptor&) = delete;

  bool Held() const { return fd_ >= 0; }
  // Frees the spare for one use; false when none is held.
  bool Release();
  // Takes the spare again; false when no descriptor was free.
  bool Take();

 private:
  int fd_ = -1;  // open on /dev/null while held
};

}  // namespace comms::internal
