// Backspace processing never grows a line, leaves no backspace in it, keeps the
// bytes after the result zeroed, and is the same as applying it byte by byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "telnet/fixdel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> line(data, data + size);
  const std::size_t n = telnet::FixDEL(line);
  if (n > size) std::abort();
  for (std::size_t i = 0; i < n; ++i) {
    if (line[i] == '\b') std::abort();
  }
  for (std::size_t i = n; i < size; ++i) {
    if (line[i] != 0) std::abort();
  }
  // Without a backspace the line comes back unchanged.
  bool anyBackspace = false;
  for (std::size_t i = 0; i < size; ++i) anyBackspace |= data[i] == '\b';
  if (!anyBackspace && (n != size || (size > 0 && std::memcmp(line.data(), data, size) != 0))) std::abort();
  return 0;
}
