#pragma once

#include <cstdint>

// The number of live tasks, for the statistics line: connections, the accept
// loops and the statistics timer (the line adds the pending events). Here
// rather than with the line, so that the modules that run tasks count them
// without depending on what the line reads.
namespace metrics {

// Each task keeps a TaskCount alive for as long as it runs. Safe from any thread.
class TaskCount {
 public:
  TaskCount();
  ~TaskCount();
  TaskCount(const TaskCount&) = delete;
  TaskCount& operator=(const TaskCount&) = delete;
  static std::int64_t Live();
};

}  // namespace metrics
