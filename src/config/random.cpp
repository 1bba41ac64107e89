/*
 * Serves seeding and draws from one engine under one mutex.
 */
#include "config/random.hpp"

#include <mutex>
#include <random>

namespace config {

namespace {
std::mutex mu;
std::mt19937_64 engine;  // guarded by mu
}  // namespace

void SeedRandom(std::uint64_t seed) {
  std::lock_guard lock(mu);
  engine.seed(seed);
}

std::uint64_t RandomBelow(std::uint64_t n) {
  // Without this test n - 1 would wrap to the largest 64-bit value.
  if (n == 0) return 0;
  std::uniform_int_distribution<std::uint64_t> pick(0, n - 1);
  std::lock_guard lock(mu);
  return pick(engine);
}

}  // namespace config
