/*
 * Works the soft limit on open descriptors through getrlimit and setrlimit, and counts what is in
 * use by listing /proc/self/fd. The free count is the difference of the two, read afresh on each
 * call, so it is only a snapshot. The spare is a real descriptor on /dev/null: Release gives its
 * place up for one use, and Take must follow to fill it again.
 */
#include "comms/internal/descriptors.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace comms::internal {

std::optional<DescriptorLimit> RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  DescriptorLimit result{limit.rlim_cur, limit.rlim_cur};
  if (limit.rlim_cur == limit.rlim_max) return result;
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
    // An unlimited hard limit still stops at the system's ceiling.
    std::uint64_t ceiling = 0;
    std::ifstream("/proc/sys/fs/nr_open") >> ceiling;
    // A ceiling that could not be read stays 0 and ends here. With soft 1024, an unlimited hard
    // limit and nr_open 1048576, the second attempt asks for 1048576.
    if (ceiling <= limit.rlim_cur || ceiling >= limit.rlim_max) return result;
    raised.rlim_cur = ceiling;
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return result;
  }
  result.after = raised.rlim_cur;
  return result;
}

std::optional<std::uint64_t> OpenDescriptors() {
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/self/fd", ec);
  if (ec) return std::nullopt;
  std::uint64_t count = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    ++count;
  }
  // The directory being read has a descriptor of its own.
  return count > 0 ? count - 1 : 0;
}

std::optional<std::uint64_t> FreeDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const auto open = OpenDescriptors();
  if (!open) return std::nullopt;
  // The values are unsigned, so more open descriptors than the limit must give 0 instead of
  // wrapping round.
  return limit.rlim_cur > *open ? limit.rlim_cur - *open : 0;
}

SpareDescriptor::SpareDescriptor() { Take(); }

SpareDescriptor::~SpareDescriptor() { Release(); }

bool SpareDescriptor::Release() {
  if (fd_ < 0) return false;
  ::close(fd_);
  // Forgetting the number keeps a second Release, or the destructor, from closing a descriptor
  // that has since been given the same number.
  fd_ = -1;
  return true;
}

bool SpareDescriptor::Take() {
  if (fd_ < 0) fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

}  // namespace comms::internal
