#pragma once

#include <array>

#include "metrics/metrics.hpp"

// The server's own instruments, there from before main, for the modules that do
// the counting. All are in Default().
namespace metrics {

// Upper bounds of the command latency buckets, in seconds. An ordinary command
// takes a few to some tens of microseconds, so the buckets begin at 5 µs and are
// closest there, where p50 and p99 are read; they end at 2.5 s, where something
// is badly wrong.
inline constexpr std::array<double, 23> kCommandSecondsBounds = {
    0.000005, 0.0000075, 0.00001, 0.000015, 0.00002, 0.00003, 0.00005, 0.000075, 0.0001, 0.00015, 0.00025, 0.0005,
    0.001,    0.0025,    0.005,   0.01,     0.025,   0.05,    0.1,     0.25,     0.5,    1,       2.5};
static_assert(kCommandSecondsBounds.size() <= Histogram::kMaxBounds);

// Commands run for players and things, and how long each took under its locks.
inline constinit Counter commandsRun;
inline constinit Histogram commandSeconds{kCommandSecondsBounds};

// Player connections: open now, and turned away for want of a slot.
inline constinit Gauge connectionsOpen;
inline constinit Counter connectionsRefusedBusy;

// Bytes read from and written to player connections.
inline constinit Counter bytesReceived;
inline constinit Counter bytesSent;

}  // namespace metrics
