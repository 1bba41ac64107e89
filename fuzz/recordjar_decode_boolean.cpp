// Any bytes must decode without fault and with at most one warning.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "logging/log.hpp"
#include "recordjar/decode/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static logging::Capture silence;
  silence.Clear();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const bool b = recordjar::decode::Boolean(in);
  if (b && !silence.Lines().empty()) std::abort();
  if (silence.Lines().size() > 1) std::abort();
  return 0;
}
