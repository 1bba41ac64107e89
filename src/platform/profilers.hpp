#pragma once

#include <cstdio>
#include <string>

// The platform's profilers and its heap dump. Builds without them (the sanitizer
// builds) answer every start with the reason. Starting and stopping are not
// serialised here: callers that may race keep one of their own.
namespace platform {

// Whether a profiler is there or started, and why not.
struct Outcome {
  bool ok = false;
  std::string why;  // set when !ok
};

// The heap profiler records every allocation with its call stack, from start to
// stop.
Outcome StartHeapProfiler();
bool HeapProfilerRunning();
// Writes the profile of what is live now, in the profiler's own format. 0, or
// the errno of what failed.
int WriteHeapProfile(std::FILE* out);
void StopHeapProfiler();

// The CPU profiler samples the running threads and writes its profile into the
// file at path while it runs; stopping completes the file. Whether the build has
// one can be asked before the file is made.
Outcome CpuProfilerAvailable();
Outcome StartCpuProfiler(const std::string& path);
void StopCpuProfiler();

// Writes what the allocator knows about the whole heap: while the heap profiler
// runs, the profile of every live allocation; otherwise the allocator's own
// report. 0, or the errno of what failed.
int WriteHeapDump(std::FILE* out);

}  // namespace platform
