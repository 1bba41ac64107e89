// Any bytes must read as a player's state or be refused without fault, and a
// state that reads must write out as a file that reads back. Written again, it
// must come back unchanged: the one normalisation allowed is the reader's own
// (an empty free text reads as a line feed), and nothing may grow at every save.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "persist/state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const persist::Decoded d = persist::Decode(in);
  if (d.state.has_value() == !d.error.empty()) std::abort();
  if (!d.state) return 0;
  if (d.state->things.size() > persist::kMaxThings) std::abort();
  const persist::Decoded once = persist::Decode(persist::Encode(*d.state));
  if (!once.state || once.state->things.size() != d.state->things.size()) std::abort();
  const persist::Decoded twice = persist::Decode(persist::Encode(*once.state));
  if (!twice.state || *twice.state != *once.state) std::abort();
  return 0;
}
