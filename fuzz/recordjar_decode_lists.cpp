// The decoders that accept every text: any bytes must decode without fault or
// warning, and no list holds an empty word or piece.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "logging/log.hpp"
#include "recordjar/decode/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static logging::Capture silence;
  silence.Clear();
  namespace decode = recordjar::decode;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const auto& w : decode::KeywordList(in)) {
    if (w.empty()) std::abort();
  }
  if (decode::PairList(in).size() != decode::KeywordList(in).size()) std::abort();
  for (const auto& s : decode::StringList(in)) {
    if (s.empty() || s.find(':') != std::string::npos) std::abort();
  }
  (void)decode::Keyword(in);
  (void)decode::KeyedString(in);
  if (decode::KeyedStringList(in).size() != decode::StringList(in).size()) std::abort();
  if (!silence.Lines().empty()) std::abort();
  return 0;
}
