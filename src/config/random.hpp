#pragma once

#include <cstdint>

// The process-wide pseudo-random source, seeded once from the clock at start-up.
// Thread-safe.
namespace config {

void SeedRandom(std::uint64_t seed);
// A number drawn uniformly from 0 to n - 1; 0 when n is 0.
std::uint64_t RandomBelow(std::uint64_t n);

}  // namespace config
