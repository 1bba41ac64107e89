// Any bytes must decode without fault, and every duration printed in the log's
// text form must decode to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "logging/log.hpp"
#include "recordjar/decode/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static logging::Capture silence;
  silence.Clear();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const logging::Duration d = recordjar::decode::Duration(in);
  const bool valid = silence.Lines().empty();
  if (!valid && d.count() != 0) std::abort();
  if (recordjar::decode::Duration(logging::DurationText(d)) != d) std::abort();
  if (size >= 8) {
    std::int64_t n = 0;
    for (int i = 0; i < 8; ++i) n = static_cast<std::int64_t>(static_cast<std::uint64_t>(n) << 8 | data[i]);
    if (recordjar::decode::Duration(logging::DurationText(logging::Duration(n))).count() != n) std::abort();
  }
  return 0;
}
