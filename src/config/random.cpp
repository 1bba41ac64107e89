/*
 * Shares one generator between all threads behind a mutex; equal seeds repeat the same sequence.
 */
#include "config/random.hpp"

#include <random>

#include "locks/mutex.hpp"

namespace config {

namespace {
locks::Mutex mu;
std::mt19937_64 engine GUARDED_BY(mu);
}  // namespace

void SeedRandom(std::uint64_t seed) {
  locks::MutexLock lock(mu);
  engine.seed(seed);
}

std::uint64_t RandomBelow(std::uint64_t n) {
  // Otherwise n - 1 would wrap round to the largest value.
  if (n == 0) return 0;
  std::uniform_int_distribution<std::uint64_t> pick(0, n - 1);
  locks::MutexLock lock(mu);
  return pick(engine);
}

}  // namespace config
