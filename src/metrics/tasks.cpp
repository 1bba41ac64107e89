/*
 * Keeps one process-wide atomic count: constructing a TaskCount adds one, destroying it takes one
 * away, Live reads it.
 */
#include "metrics/tasks.hpp"

#include <atomic>

namespace metrics {
namespace {

std::atomic<std::int64_t> liveTasks{0};

}  // namespace

TaskCount::TaskCount() { liveTasks.fetch_add(1, std::memory_order_relaxed); }
TaskCount::~TaskCount() { liveTasks.fetch_sub(1, std::memory_order_relaxed); }
std::int64_t TaskCount::Live() { return liveTasks.load(std::memory_order_relaxed); }

}  // namespace metrics
