#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/io_context.hpp>

#include "metrics/metrics.hpp"
#include "net/asio.hpp"

// The periodic statistics line of memory, objects, things, tasks and players.
namespace stats {

// Starts the statistics line on the given context: "Stats collection disabled"
// when Stats.Rate is 0; otherwise one line at once, then one per period.
void Start(asio::io_context& context);

// Adds the figures this module reads to registry, each read afresh at every
// scrape: players in the world, things, pending events and the allocator's bytes
// in use. Start-up.
void ExportMetrics(metrics::Registry& registry);

// A value scaled to its unit: 3500000 -> {3, "Mb"}; -2048 -> {-2, "kb"}.
struct Scaled {
  std::int64_t value;
  const char* unit;
};
Scaled Uscale(std::uint64_t value);
Scaled Scale(std::int64_t value);

}  // namespace stats
