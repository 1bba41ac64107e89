// #DEBUG, an operator's command: switches the profilers on and off, writes a
// heap dump and can force a failure. Open to every player, it runs only when
// Debug.AllowDebug is on (the verb table's gate).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cmd/command.hpp"
#include "cmd/internal/debug.hpp"
#include "config/server.hpp"
#include "locks/mutex.hpp"
#include "logging/log.hpp"
#include "platform/block_profile.hpp"
#include "platform/errors.hpp"
#include "platform/profilers.hpp"

namespace cmd {

namespace {

using platform::ErrorText;

// A file the debug commands write, open for writing and closed with the object.
// The first failed write is remembered and reported by Close, as a failed
// close is.
class File {
 public:
  File(std::string name, std::FILE* stream) : name_(std::move(name)), stream_(stream) {}

  std::FILE* Stream() const { return stream_.get(); }
  void Write(std::string_view data) {
    if (err_ == 0 && std::fwrite(data.data(), 1, data.size(), stream_.get()) != data.size()) err_ = errno;
  }
  // A facility that wrote into Stream itself: the errno of its failure, or 0.
  void Failed(int err) {
    if (err_ == 0) err_ = err;
  }
  // Whether everything reached the file; logs why not.
  bool Close() {
    if (std::fflush(stream_.get()) != 0 && err_ == 0) err_ = errno;
    if (std::fclose(stream_.release()) != 0 && err_ == 0) err_ = errno;
    if (err_ == 0) return true;
    logging::Printf("#DEBUG cannot write %s: %s", name_, ErrorText(err_));
    return false;
  }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::string name_;
  std::unique_ptr<std::FILE, Closer> stream_;
  int err_ = 0;
};

// Creates name in the working directory, emptying it if it exists. Nothing when
// it cannot be created or its permissions cannot be set; the reason is logged.
std::optional<File> newFile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    logging::Printf("#DEBUG cannot create %s: %s", name, ErrorText(errno));
    return std::nullopt;
  }
  if (config::Server.SetPermissions && ::fchmod(fd, 0660) != 0) {
    const int err = errno;
    ::close(fd);
    logging::Printf("#DEBUG cannot chmod %s: %s", name, ErrorText(err));
    return std::nullopt;
  }
  std::FILE* stream = ::fdopen(fd, "w");
  if (stream == nullptr) {
    const int err = errno;
    ::close(fd);
    logging::Printf("#DEBUG cannot create %s: %s", name, ErrorText(err));
    return std::nullopt;
  }
  return File(name, stream);
}

// A profile that cannot start, for instance because this build lacks the
// facility: the log says why, and no file pretends to be a profile.
bool notStarted(std::string_view name, std::string_view why) {
  logging::Printf("#DEBUG cannot start %s: %s", name, why);
  return false;
}

// Serialises switching the profilers and writing their files: two players
// switching the same profile at once would otherwise truncate a profile that
// is being written. Taken under inventory locks and never the reverse.
locks::Mutex switching;

// Memory profile: every allocation, with its call stack, from start to stop.
bool memStart() {
  const auto started = platform::StartHeapProfiler();
  return started.ok || notStarted("Memory profile", started.why);
}

bool memStop() {
  auto f = newFile("memprof");
  if (!f) return false;
  f->Failed(platform::WriteHeapProfile(f->Stream()));
  if (!f->Close()) return false;
  platform::StopHeapProfiler();
  return true;
}

// CPU profile: the platform's sampling profiler writes into the file while it
// runs; stopping completes it.
bool cpuStart() {
  if (const auto there = platform::CpuProfilerAvailable(); !there.ok) return notStarted("CPU profile", there.why);
  // Created here first, so the profiler writes into a file with our permissions.
  auto f = newFile("cpuprof");
  if (!f || !f->Close()) return false;
  const auto started = platform::StartCpuProfiler("cpuprof");
  return started.ok || notStarted("CPU profile", started.why);
}

bool cpuStop() {
  platform::StopCpuProfiler();
  return true;
}

// Block profile: the waits for inventory locks, per lock.
bool blockStart() {
  platform::StartBlockRecording();
  return true;
}

bool blockStop() {
  auto f = newFile("blockprof");
  if (!f) return false;
  f->Write(platform::BlockRecordText(platform::BlockRecordSoFar()));
  if (!f->Close()) return false;
  platform::StopBlockRecording();
  return true;
}

void heapDump(State& s) {
  locks::MutexLock lock(switching);
  auto f = newFile("heapdump");
  if (!f) {
    s.msg.actor->SendBad("Heap dump not written, see log for details.");
    return;
  }
  f->Failed(platform::WriteHeapDump(f->Stream()));
  if (!f->Close()) {
    s.msg.actor->SendBad("Heap dump not written, see log for details.");
    return;
  }
  s.msg.actor->SendInfo("Heap dumped.");
  logging::Printf("#DEBUG: heap dumped");
}

// One switchable profiler. Only running changes after start-up.
struct Profile {
  Profile(std::string_view key, std::string_view name, bool (*start)(), bool (*stop)())
      : key(key), name(name), start(start), stop(stop) {}
  const std::string key;   // the sub-command word
  const std::string name;  // what the player is shown
  std::atomic<bool> running{false};
  bool (*const start)();  // false: not started, the log says why
  bool (*const stop)();   // false: still running, the log says why
};

// Built by InitProfiles at start-up, before any command runs, and only read
// afterwards.
std::deque<Profile>& profiles() {
  static std::deque<Profile> p;
  return p;
}

Profile* findProfile(std::string_view key) {
  for (auto& p : profiles()) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> options) {
  for (const auto o : options) {
    if (word == o) return true;
  }
  return false;
}

void startStopStatus(State& s, Profile& p) {
  auto* actor = s.msg.actor;
  if (s.words.size() < 2) {
    if (p.running) {
      actor->SendGood(p.name, " is running.");
    } else {
      actor->SendInfo(p.name, " is stopped.");
    }
    return;
  }
  const std::string& action = s.words[1];
  if (isOneOf(action, {"ON", "START", "RUN"})) {
    locks::MutexLock lock(switching);
    if (p.running) {
      actor->SendBad(p.name, " already running.");
    } else if (!p.start()) {
      actor->SendInfo(p.name, " not started, see log for details.");
    } else {
      p.running = true;
      actor->SendInfo(p.name, " started.");
      logging::Printf("#DEBUG: %s started", p.name);
    }
  } else if (isOneOf(action, {"OFF", "STOP", "END"})) {
    locks::MutexLock lock(switching);
    if (!p.running) {
      actor->SendBad(p.name, " not running.");
    } else if (!p.stop()) {
      actor->SendInfo("Error stopping ", p.name, ", see log for details.");
    } else {
      p.running = false;
      actor->SendInfo(p.name, " stopped.");
      logging::Printf("#DEBUG: %s stopped", p.name);
    }
  } else {
    actor->SendBad(p.name, ", invalid action: ", action);
  }
}

}  // namespace

void DoDebug(State& s) {
  if (s.words.empty()) {
    for (auto& p : profiles()) startStopStatus(s, p);
    s.ok = true;
    return;
  }
  const std::string& sub = s.words.front();
  if (auto* p = findProfile(sub)) {
    startStopStatus(s, *p);
    s.ok = true;
    return;
  }
  if (sub == "PANIC") {
    // A fault on purpose: the connection's task handles it like any other.
    logging::Printf("#DEBUG: panic forced");
    throw std::runtime_error("#DEBUG: panic forced");
  }
  if (sub == "HEAPDUMP") {
    heapDump(s);
    s.ok = true;
    return;
  }
  s.msg.actor->SendBad("Unknown debug sub-command: ", sub);
  s.ok = true;
}

namespace internal {

void InitProfiles() {
  auto& p = profiles();
  if (!p.empty()) return;
  p.emplace_back("MEMPROF", "Memory profile", &memStart, &memStop);
  p.emplace_back("CPUPROF", "CPU profile", &cpuStart, &cpuStop);
  p.emplace_back("BLOCKPROF", "Block profile", &blockStart, &blockStop);
}

}  // namespace internal

}  // namespace cmd
