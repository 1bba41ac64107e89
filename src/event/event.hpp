#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "has/model.hpp"
#include "logging/format.hpp"
#include "net/asio.hpp"

// Delayed scripted commands: after a delay a command line runs for a thing, as if
// the thing had typed it. Each pending event is one timer on one of the server's
// contexts
// and a cancel handle; there is no central queue. Thread-safe.
namespace event {

// The cancel handle of one queued event: a one-way signal its holder fires once.
// Firing after delivery, or twice, does nothing. Shared between the holder and the
// event; safe from any thread.
class Cancel {
 public:
  Cancel() = default;
  Cancel(const Cancel&) = delete;
  Cancel& operator=(const Cancel&) = delete;
  virtual ~Cancel() = default;

  virtual void Fire() = 0;
  virtual bool Fired() const = 0;
  // "%p %[1]T": the handle's identity and type (0x0 event.Cancel for none).
  static std::string DumpLine(const Cancel* c);
};

// The function that runs a scripted command for a thing. Set once at start-up by
// the command layer, before any event is queued.
using ScriptFunc = std::function<void(const std::shared_ptr<has::Thing>&, std::string_view)>;
void SetScript(ScriptFunc script);

// Events run on these contexts: an event queued on a thread that runs one of
// them stays on it, others are dealt among them in turn. Start-up, before the
// zones are loaded; the contexts outlive every event.
void Init(std::vector<asio::io_context*> contexts);
void Init(asio::io_context& context);

// Queues input to run for thing after delay plus a random 0 to jitter-1 whole
// seconds (fractions ignored, at least one second). Returns at once.
std::shared_ptr<Cancel> Queue(const std::shared_ptr<has::Thing>& thing, std::string input, logging::Duration delay,
                              logging::Duration jitter);

// The number of events pending now, for the statistics' task count.
std::int64_t Pending();

}  // namespace event
