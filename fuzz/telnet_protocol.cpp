// Whatever a client sends: the telnet layer never leaves more data than it was
// given, answers no more than a few bytes per byte received, refuses each
// option at most once while negotiation is off, and ends in the same state
// however the bytes are split between reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "telnet/gmcp.hpp"
#include "telnet/output.hpp"
#include "telnet/protocol.hpp"

namespace {

using telnet::Protocol;

struct Run {
  std::string data;
  std::string output;
  std::uint32_t events = 0;
  std::vector<std::string> gmcp;
};

// Feeds bytes in reads of at most chunk bytes, as the connection would.
Run feed(Protocol& t, const std::string& bytes, std::size_t chunk) {
  Run r;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    std::string read = bytes.substr(at, chunk);
    const std::size_t n = t.Feed(read);
    if (n > read.size()) std::abort();
    for (std::size_t i = n; i < read.size(); ++i) {
      if (read[i] != 0) std::abort();
    }
    r.data.append(read, 0, n);
    r.output += t.TakeOutput();
    r.events |= t.TakeEvents();
    for (auto& m : t.TakeGMCP()) r.gmcp.push_back(std::move(m));
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool negotiate = (data[0] & 1) != 0;
  const std::size_t chunk = 1 + data[1];
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  Protocol whole(negotiate);
  whole.Offer();
  const std::string offers = whole.TakeOutput();
  const Run a = feed(whole, bytes, bytes.size() + 1);
  Protocol split(negotiate);
  split.Offer();
  (void)split.TakeOutput();
  const Run b = feed(split, bytes, chunk);

  // An AYT answer is given once per read, so the split run may answer more.
  if (a.data != b.data || a.gmcp != b.gmcp || a.events != b.events) std::abort();
  if (bytes.find("\xff\xf6") == std::string::npos && a.output != b.output) std::abort();
  if (a.data.size() > bytes.size()) std::abort();
  if (a.output.size() > 4 * bytes.size() + 64) std::abort();
  if (whole.PromptMark() != split.PromptMark() || whole.Width() != split.Width()) std::abort();

  if (!negotiate) {
    // Only refusals, each option and side at most once.
    if (!offers.empty() || a.output.size() % 3 != 0) std::abort();
    std::set<std::string> seen;
    for (std::size_t i = 0; i < a.output.size(); i += 3) {
      const std::string triple = a.output.substr(i, 3);
      if (triple[0] != '\xff' || (triple[1] != '\xfc' && triple[1] != '\xfe')) std::abort();
      if (!seen.insert(triple).second) std::abort();
    }
  }

  telnet::GMCPClient client;
  for (const auto& m : a.gmcp) (void)client.Handle(m);
  (void)client.Supports("Room");

  telnet::OutputOptions options;
  options.width = static_cast<int>(data[1] % 300);
  options.stripColour = (data[0] & 2) != 0;
  options.escapeIAC = (data[0] & 4) != 0;
  const std::string shaped = telnet::Shape(a.data, (data[0] & 8) != 0, options);
  if (options.escapeIAC) {
    // Every 255 goes out doubled.
    std::size_t run = 0;
    for (const char c : shaped) {
      if (c == '\xff') {
        ++run;
      } else {
        if (run % 2 != 0) std::abort();
        run = 0;
      }
    }
    if (run % 2 != 0) std::abort();
  }
  return 0;
}
