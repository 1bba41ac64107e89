/*
 * Zeroes memory through explicit_bzero, skipping the call when size is 0.
 */
#include "platform/wipe.hpp"

#include <string.h>

namespace platform {

void Wipe(void* data, std::size_t size) {
  if (size != 0) ::explicit_bzero(data, size);
}

}  // namespace platform
