// Any bytes must decode without fault; a value that decoded without a warning
// prints back in decimal and decodes to itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "logging/log.hpp"
#include "recordjar/decode/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static logging::Capture silence;
  silence.Clear();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::int64_t v = recordjar::decode::Integer(in);
  if (silence.Lines().size() > 1) std::abort();
  silence.Clear();
  if (recordjar::decode::Integer(std::to_string(v)) != v || !silence.Lines().empty()) std::abort();
  return 0;
}
