// Any bytes must read without fault, the same through a stream as from memory,
// and whatever was read must write out again: as the same number of records,
// and with its free text unchanged wherever the format keeps it exactly.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "recordjar/jar.hpp"

namespace {

bool isAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Whether the format brings the record's free text back byte for byte. It does
// not where the reader normalises it: text alone in its record, or beginning
// with white space or a line feed, gains a line feed in front; and beyond ASCII
// a name's case mappings need not lead back to the same name.
bool keepsFreeText(const recordjar::Record& r) {
  const auto text = r.find("DESCRIPTION");
  if (text == r.end() || text->second.empty() || r.size() < 2) return false;
  const char first = text->second.front();
  if (first == ' ' || (first >= '\t' && first <= '\r') || !isAscii(text->second.substr(0, 1))) return false;
  for (const auto& [name, value] : r) {
    if (!isAscii(name)) return false;
  }
  return true;
}

}  // namespace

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
  const recordjar::Jar again = recordjar::Read(written, "description");
  if (again.size() != jar.size()) std::abort();
  for (std::size_t i = 0; i < jar.size(); ++i) {
    if (!keepsFreeText(jar[i])) continue;
    const auto it = again[i].find("DESCRIPTION");
    if (it == again[i].end() || it->second != jar[i].at("DESCRIPTION")) std::abort();
  }
  return 0;
}
