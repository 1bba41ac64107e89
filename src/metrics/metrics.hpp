#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "locks/mutex.hpp"

// Figures for a monitoring system to scrape: counters, gauges and histograms with
// fixed buckets, collected in a registry that writes them in the Prometheus text
// format (version 0.0.4). Updating an instrument is one relaxed atomic operation:
// no lock, safe from any thread, cheap enough for every command and every write.
namespace metrics {

// A count that only goes up.
class Counter {
 public:
  constexpr Counter() = default;
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;

  void Add(std::uint64_t n = 1) noexcept { value_.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t Value() const noexcept { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

// A level that goes up and down.
class Gauge {
 public:
  constexpr Gauge() = default;
  Gauge(const Gauge&) = delete;
  Gauge& operator=(const Gauge&) = delete;

  void Set(std::int64_t v) noexcept { value_.store(v, std::memory_order_relaxed); }
  void Add(std::int64_t n) noexcept { value_.fetch_add(n, std::memory_order_relaxed); }
  std::int64_t Value() const noexcept { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> value_{0};
};

// Observations counted into buckets with fixed upper bounds. The bounds are
// borrowed: they must outlive the histogram (a constant array does). Constant
// bounds let a histogram be a constinit global, ready before main.
class Histogram {
 public:
  static constexpr std::size_t kMaxBounds = 30;

  // bounds: ascending, at most kMaxBounds; the +Inf bucket is implied.
  constexpr explicit Histogram(std::span<const double> bounds) : bounds_(bounds.first(clamp(bounds.size()))) {}
  Histogram(const Histogram&) = delete;
  Histogram& operator=(const Histogram&) = delete;

  void Observe(double v) noexcept;

  // Per-bucket counts (not cumulative), one per bound and the last for +Inf.
  struct Snapshot {
    std::vector<double> bounds;
    std::vector<std::uint64_t> counts;
    double sum = 0;
  };
  Snapshot Read() const;

 private:
  static constexpr std::size_t clamp(std::size_t n) { return n < kMaxBounds ? n : kMaxBounds; }

  std::span<const double> bounds_;
  std::array<std::atomic<std::uint64_t>, kMaxBounds + 1> counts_{};
  std::atomic<double> sum_{0};
};

// The instruments of one exposition, each under a name and a help text, written
// in the order they were added. Adding is for start-up; Render is safe from any
// thread at any time. Instruments are borrowed and must outlive the registry.
class Registry {
 public:
  // A value read when the registry is rendered, for figures that other modules
  // already keep (players, things, memory).
  using Sampler = std::function<double()>;

  void Add(std::string name, std::string help, const Counter& c);
  void Add(std::string name, std::string help, const Gauge& g);
  void Add(std::string name, std::string help, const Histogram& h);
  void AddSampled(std::string name, std::string help, Sampler read);

  // Every instrument in the text format, a HELP and a TYPE line before each.
  std::string Render() const;

 private:
  struct Entry {
    std::string name;
    std::string help;
    std::function<void(std::string&, const Entry&)> write;
  };
  mutable locks::Mutex mu_;
  std::vector<Entry> entries_ GUARDED_BY(mu_);
};

// The media type of Render's output.
inline constexpr std::string_view kContentType = "text/plain; version=0.0.4; charset=utf-8";

// The server's registry, holding the instruments of server.hpp from the start.
Registry& Default();

// A number as the text format writes it: shortest round-trip form, +Inf, -Inf, NaN.
std::string FormatValue(double v);

}  // namespace metrics
