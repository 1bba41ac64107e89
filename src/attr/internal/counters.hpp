#pragma once

#include <cstdint>
#include <string>

// The UID and lock-ID sequences. Each is one atomic counter, so callers on any
// thread get strictly consecutive values, every value exactly once.
namespace attr::internal {

// "#UID-" and the next counter value in upper-case base 36: #UID-0 .. #UID-Z, #UID-10.
std::string NextUID();
// The next lock ID: 0 for the first inventory of the run, one more for each further one.
std::uint64_t NextLockID();

// The UID text of one counter value.
std::string UIDText(std::uint64_t n);

}  // namespace attr::internal
