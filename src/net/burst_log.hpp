#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "logging/log.hpp"
#include "net/asio.hpp"

// Log lines that a peer can make the server write as fast as it can connect:
// refusals, failed handshakes. One such line per address and kind is logged
// in a burst, the rest are counted.
namespace net {

// The counts behind BurstLog, without a clock or a log of their own. A burst
// is a window of kWindow from the first line of a kind from an address; at
// most kMostBursts are open at once, and lines beyond them are counted under
// their kind alone. Not thread-safe.
class BurstCounter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kWindow = std::chrono::seconds(10);
  static constexpr std::size_t kMostBursts = 4096;
  // What stands for the address of the bursts past kMostBursts.
  static constexpr std::string_view kOtherAddresses = "other addresses";
  // The address to count lines by that concern everyone at once (a limit of
  // all connections), so that a flood from many addresses is one burst.
  static constexpr std::string_view kAnyAddress = "any address";

  // Whether a line of kind from address at now is to be logged: true for the
  // first of a burst; false, and counted, for the rest.
  bool Count(std::string_view kind, std::string_view address, Clock::time_point now);

  struct Ended {
    std::string kind;
    std::string address;
    std::uint64_t more = 0;  // lines counted and not logged; above 0
  };
  // The bursts whose window is over at now that counted lines beyond the
  // first, oldest first. Every burst that is over is forgotten.
  std::vector<Ended> TakeEnded(Clock::time_point now);
  // When the oldest burst ends; nothing when none is open.
  std::optional<Clock::time_point> NextEnd() const;
  std::size_t Open() const { return bursts_.size(); }

 private:
  struct Burst {
    std::string kind;
    std::string address;
    Clock::time_point ends;
    std::uint64_t more = 0;
  };
  // Bursts begin in time order, so their ends are in that order too.
  std::list<Burst> bursts_;
  // Kind and address -> its burst; list nodes never move.
  std::unordered_map<std::string, std::list<Burst>::iterator> index_;
};

// "1,234": a count with a comma between each three digits.
std::string GroupedCount(std::uint64_t n);

// The log of lines a flood would repeat. A line goes to the log when it is
// the first of its kind from its address in the window, and when the window
// ends the rest are summed up in one line: "<kind>: ... and 1,234 more from
// 127.0.0.1 in the last 10 s". The kind is fixed text chosen by the caller,
// never the peer's words, so a peer cannot open bursts without end.
// Thread-safe; the summaries are written from a timer on the given executor.
class BurstLog {
 public:
  explicit BurstLog(asio::any_io_executor executor);
  ~BurstLog();
  BurstLog(const BurstLog&) = delete;
  BurstLog& operator=(const BurstLog&) = delete;

  // Logs format with args (formatted only then) unless it is counted.
  template <class... Args>
  void Printf(std::string_view kind, std::string_view address, logging::Format format, const Args&... args) {
    if (Count(kind, address)) logging::Printf(format, args...);
  }
  // Whether the caller is to log its line now (see BurstCounter::Count).
  bool Count(std::string_view kind, std::string_view address);

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the pending timer's handler
};

}  // namespace net
