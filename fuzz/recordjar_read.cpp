// Any bytes must read without fault, the same through a stream as from memory,
// and whatever was read must write out again.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "recordjar/jar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const recordjar::Jar jar = recordjar::Read(in, "description");
  for (const recordjar::Record& r : jar) {
    if (r.empty()) std::abort();  // records without fields are never returned
  }
  std::istringstream stream{std::string(in)};
  if (recordjar::Read(stream, "description") != jar) std::abort();

  const std::string written = recordjar::WriteString(jar, "description");
  std::ostringstream out;
  recordjar::Write(jar, out, "description");
  if (out.str() != written) std::abort();
  // Written records read back as the same number of records.
  if (recordjar::Read(written, "description").size() != jar.size()) std::abort();
  return 0;
}
