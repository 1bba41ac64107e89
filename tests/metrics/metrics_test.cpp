/*
 * Checks that measurements come out right, both when read directly and in the Prometheus text
 * format. Counters, gauges and histograms are separate objects that a Registry is told about by
 * name; Render then reads their current values, or calls a function for a sampled one. The later
 * tests look at the shared registry from Default, whose names and bucket bounds are pinned here.
 * The last one covers a count of live objects.
 */
#include "metrics/metrics.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "metrics/server.hpp"
#include "metrics/tasks.hpp"

namespace metrics {
namespace {

// Three bounds give four buckets, the last one taking whatever lies above 0.1.
constexpr std::array<double, 3> kBounds = {0.001, 0.01, 0.1};

TEST(Metrics, RenderWritesEachKindInTheTextFormat) {
  Counter requests;
  Gauge open;
  Histogram latency{kBounds};
  Registry r;
  r.Add("app_requests_total", "Requests.\nWith a \\ in the help.", requests);
  r.Add("app_open", "Open now.", open);
  r.Add("app_latency_seconds", "Latency.", latency);
  r.AddSampled("app_sampled", "Read at render.", [] { return 2.5; });
  // The instruments change after they were registered, so Render must read them when called: 1 + 4
  // = 5, and 3 - 5 = -2.
  requests.Add();
  requests.Add(4);
  open.Add(3);
  open.Add(-5);
  // Rendered buckets are cumulative: 0.0005 and 0.001 give 2, 0.002 makes it 3, 0.05 makes it 4,
  // and 7.0 appears only under +Inf, which therefore equals the count.
  for (const double v : {0.0005, 0.001, 0.002, 0.05, 7.0}) latency.Observe(v);
  EXPECT_EQ(r.Render(),
            "# HELP app_requests_total Requests.\\nWith a \\\\ in the help.\n"
            "# TYPE app_requests_total counter\n"
            "app_requests_total 5\n"
            "# HELP app_open Open now.\n"
            "# TYPE app_open gauge\n"
            "app_open -2\n"
            "# HELP app_latency_seconds Latency.\n"
            "# TYPE app_latency_seconds histogram\n"
            "app_latency_seconds_bucket{le=\"0.001\"} 2\n"  // a bound includes its own value
            "app_latency_seconds_bucket{le=\"0.01\"} 3\n"
            "app_latency_seconds_bucket{le=\"0.1\"} 4\n"
            "app_latency_seconds_bucket{le=\"+Inf\"} 5\n"
            "app_latency_seconds_sum 7.0535\n"
            "app_latency_seconds_count 5\n"
            "# HELP app_sampled Read at render.\n"
            "# TYPE app_sampled gauge\n"
            "app_sampled 2.5\n");
}

TEST(Metrics, FormatValue) {
  struct Case {
    double v;
    std::string want;
  };
  // Small values such as 0.00005 are written out in full, while 1e300 keeps its exponent.
  const Case cases[] = {{0, "0"},          {1, "1"},           {0.00005, "0.00005"}, {2.5, "2.5"},         {-3, "-3"},
                        {1e300, "1e+300"}, {HUGE_VAL, "+Inf"}, {-HUGE_VAL, "-Inf"},  {std::nan(""), "NaN"}};
  for (const auto& c : cases) EXPECT_EQ(FormatValue(c.v), c.want);
}

TEST(Metrics, IncrementsFromManyThreadsAreAllCounted) {
  Counter c;
  Histogram h{kBounds};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        c.Add();
        h.Observe(0.005);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(c.Value(), 80000u);
  const auto s = h.Read();
  // Unlike the rendered text, Read gives each bucket's own count. 0.005 lies between 0.001 and
  // 0.01, so the second bucket holds all 80000.
  EXPECT_EQ(s.counts, (std::vector<std::uint64_t>{0, 80000, 0, 0}));
  // Adding 0.005 repeatedly rounds a little each time, so the sum is compared with a tolerance.
  EXPECT_NEAR(s.sum, 400, 1e-6);
}

TEST(Metrics, DefaultHoldsTheServersInstruments) {
  const std::string text = Default().Render();
  for (const char* name :
       {"hearth_commands_total", "hearth_command_duration_seconds_bucket{le=\"2.5\"}", "hearth_connections_open",
        "hearth_connections_refused_busy_total", "hearth_received_bytes_total", "hearth_sent_bytes_total"}) {
    // The line feed before and the space after tie the match to a sample line with its full name;
    // a HELP or TYPE line would not satisfy it.
    EXPECT_NE(text.find(std::string("\n") + name + " "), std::string::npos) << name;
  }
}

// Commands take microseconds: the buckets must tell 3 µs from 12 µs from 40 µs,
// or p50 and p99 read from them say nothing.
TEST(Metrics, CommandBucketsBeginAtFiveMicroseconds) {
  Histogram h{kCommandSecondsBounds};
  for (const double v : {0.000003, 0.000012, 0.00004, 3.0}) h.Observe(v);
  const auto s = h.Read();
  const auto bucketOf = [&s](double bound) {
    for (std::size_t i = 0; i < s.bounds.size(); ++i) {
      if (s.bounds[i] == bound) return s.counts[i];
    }
    // No bucket can hold 99 of four observations, so a bound missing from the list fails the
    // check.
    return std::uint64_t{99};
  };
  EXPECT_EQ(s.bounds.front(), 0.000005);
  EXPECT_EQ(s.bounds.back(), 2.5);
  // 3 µs falls under the 5 µs bound, 12 µs under 15 µs and 40 µs under 50 µs; 3 s exceeds the last
  // bound of 2.5 s.
  EXPECT_EQ(bucketOf(0.000005), 1u);
  EXPECT_EQ(bucketOf(0.000015), 1u);
  EXPECT_EQ(bucketOf(0.00005), 1u);
  EXPECT_EQ(s.counts.back(), 1u);  // +Inf
  const std::string text = Default().Render();
  const auto first = text.find("hearth_command_duration_seconds_bucket{");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.substr(first).rfind("hearth_command_duration_seconds_bucket{le=\"0.000005\"} ", 0), 0u)
      << text.substr(first, 60);
}

TEST(TaskCount, CountsLiveHolders) {
  // Other holders may be alive already, so only the difference is checked.
  const auto before = TaskCount::Live();
  {
    TaskCount a, b;
    EXPECT_EQ(TaskCount::Live(), before + 2);
  }
  EXPECT_EQ(TaskCount::Live(), before);
}

}  // namespace
}  // namespace metrics
