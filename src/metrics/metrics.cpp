/*
 * Turns the instruments into the Prometheus text. Registering an instrument stores a closure that
 * writes its kind; Render runs the closures in order of registration while it holds the registry's
 * mutex, and each reads its values at that moment. Counting takes no part in that mutex, so a
 * scrape does not hold up the code that counts. Default fills one shared registry with the
 * server's instruments on its first call.
 */
#include "metrics/metrics.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "metrics/server.hpp"

namespace metrics {
namespace {

// HELP texts escape backslash and line feed; nothing else needs it.
std::string escapeHelp(std::string_view help) {
  std::string out;
  for (const char c : help) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      // A raw line feed would end the HELP line early and leave the rest of the text as a line of
      // its own.
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

void header(std::string& out, const std::string& name, const std::string& help, std::string_view type) {
  out += "# HELP " + name + " " + escapeHelp(help) + "\n";
  out += "# TYPE " + name + " ";
  out += type;
  out += "\n";
}

}  // namespace

// A value equal to a bound falls into that bound's bucket, as le (less or equal) asks: with the
// bounds 0.1 and 0.5, 0.1 counts in bucket 0, 0.3 in bucket 1 and 2 in bucket 2, the one for +Inf.
void Histogram::Observe(double v) noexcept {
  // The first bucket whose bound is not below v; past the last bound, +Inf.
  const auto at = std::lower_bound(bounds_.begin(), bounds_.end(), v);
  counts_[static_cast<std::size_t>(at - bounds_.begin())].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(v, std::memory_order_relaxed);
}

// Each load is atomic but the set is not: an observation made meanwhile may show in the counts and
// not yet in the sum.
Histogram::Snapshot Histogram::Read() const {
  Snapshot s;
  s.bounds.assign(bounds_.begin(), bounds_.end());
  for (std::size_t i = 0; i <= bounds_.size(); ++i) s.counts.push_back(counts_[i].load(std::memory_order_relaxed));
  s.sum = sum_.load(std::memory_order_relaxed);
  return s;
}

std::string FormatValue(double v) {
  // to_chars would spell these "nan" and "inf", so they are written by hand.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Plain decimals read best (le="0.0001", not "1e-04"); exponents only for
  // the numbers that would not fit.
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back as v. 1e100 needs 101
  // digits in fixed form and overruns buf, so it falls through and comes out as "1e+100".
  if (const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed); ec == std::errc()) {
    return std::string(buf, end);
  }
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : "NaN";
}

void Registry::Add(std::string name, std::string help, const Counter& c) {
  locks::MutexLock lock(mu_);
  // The closure is handed its Entry at each call: a pointer to it captured here would dangle once
  // entries_ grows and moves its elements.
  entries_.push_back({std::move(name), std::move(help), [&c](std::string& out, const Entry& e) {
                        header(out, e.name, e.help, "counter");
                        out += e.name + " " + std::to_string(c.Value()) + "\n";
                      }});
}

void Registry::Add(std::string name, std::string help, const Gauge& g) {
  locks::MutexLock lock(mu_);
  entries_.push_back({std::move(name), std::move(help), [&g](std::string& out, const Entry& e) {
                        header(out, e.name, e.help, "gauge");
                        out += e.name + " " + std::to_string(g.Value()) + "\n";
                      }});
}

void Registry::Add(std::string name, std::string help, const Histogram& h) {
  locks::MutexLock lock(mu_);
  entries_.push_back({std::move(name), std::move(help), [&h](std::string& out, const Entry& e) {
                        header(out, e.name, e.help, "histogram");
                        const Histogram::Snapshot s = h.Read();
                        // Cumulative from one snapshot, so the buckets never decrease
                        // and the +Inf bucket equals the count.
                        std::uint64_t cumulative = 0;
                        // With the bounds 0.1 and 0.5 and the counts 2, 0, 3, the buckets print 2,
                        // 2 and 5, and the count is 5. The last index has no bound, hence +Inf.
                        for (std::size_t i = 0; i < s.counts.size(); ++i) {
                          cumulative += s.counts[i];
                          const std::string le = i < s.bounds.size() ? FormatValue(s.bounds[i]) : "+Inf";
                          out += e.name + "_bucket{le=\"" + le + "\"} " + std::to_string(cumulative) + "\n";
                        }
                        out += e.name + "_sum " + FormatValue(s.sum) + "\n";
                        out += e.name + "_count " + std::to_string(cumulative) + "\n";
                      }});
}

// The sampler runs while Render holds mu_, so a slow one delays other renders and registrations.
void Registry::AddSampled(std::string name, std::string help, Sampler read) {
  locks::MutexLock lock(mu_);
  entries_.push_back({std::move(name), std::move(help), [read = std::move(read)](std::string& out, const Entry& e) {
                        header(out, e.name, e.help, "gauge");
                        out += e.name + " " + FormatValue(read()) + "\n";
                      }});
}

std::string Registry::Render() const {
  locks::MutexLock lock(mu_);
  std::string out;
  for (const Entry& e : entries_) e.write(out, e);
  return out;
}

Registry& Default() {
  static Registry r;
  // Initialised once even when first calls race: the others wait until the registry is filled, so
  // no caller gets it half full or adds the instruments twice.
  static const bool filled = [] {
    r.Add("hearth_commands_total", "Commands run for players and things.", commandsRun);
    r.Add("hearth_command_duration_seconds", "Time from a command's start to its last delivery.", commandSeconds);
    r.Add("hearth_connections_open", "Player connections open now.", connectionsOpen);
    r.Add("hearth_connections_refused_busy_total", "Connections turned away because every player slot was taken.",
          connectionsRefusedBusy);
    r.Add("hearth_received_bytes_total", "Bytes read from player connections.", bytesReceived);
    r.Add("hearth_sent_bytes_total", "Bytes written to player connections.", bytesSent);
    return true;
  }();
  (void)filled;
  return r;
}

}  // namespace metrics
