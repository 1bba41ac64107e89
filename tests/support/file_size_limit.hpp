#pragma once

#include <sys/resource.h>

#include <csignal>

namespace support {

// Writes past n bytes fail with EFBIG instead of raising SIGXFSZ while it lives:
// a full disk for one process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t n) {
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lower = old_;
    lower.rlim_cur = n;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
};

}  // namespace support
