/*
 * Builds each message into a complete line, then hands it to one destination: the thread's own
 * Redirect if it has one, else the live Capture, else standard error. The first two get the
 * message cut back out of that line. The redirect is thread-local and needs no lock, while mu
 * guards the capture state and also covers the write to standard error.
 */
#include "logging/log.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

#include "locks/mutex.hpp"

namespace logging {

namespace {

std::atomic<Prefix> prefix{Prefix::kLong};

locks::Mutex mu;
// Points to captureStore while messages are captured and is null otherwise.
std::vector<std::string>* captured GUARDED_BY(mu) PT_GUARDED_BY(mu) = nullptr;
thread_local Redirect* redirected = nullptr;

std::string_view baseName(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void writeAll(int fd, std::string_view bytes) {
  // write may take only part of the bytes, so the loop goes on with the rest.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing log
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

long long nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void SetPrefix(Prefix p) { prefix.store(p); }
Prefix CurrentPrefix() { return prefix.load(); }

std::string PrefixText(Prefix p, long long epochMicros, SourceLocation where) {
  const std::time_t seconds = static_cast<std::time_t>(epochMicros / 1000000);
  std::tm local{};
  // localtime_r fills a caller's struct; threads build their prefixes without holding mu, so
  // localtime's shared one would not do.
  localtime_r(&seconds, &local);
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out(buf, static_cast<std::size_t>(n));
  if (p == Prefix::kLong) {
    const int m = std::snprintf(buf, sizeof buf, ".%06lld ", epochMicros % 1000000);
    out.append(buf, static_cast<std::size_t>(m));
    out += baseName(where.file_name());
    out += ':';
    out += std::to_string(where.line_number());
    out += ": ";
  } else {
    out += ' ';
  }
  return out;
}

void Write(std::string_view message, SourceLocation where) {
  std::string line = PrefixText(prefix.load(), nowMicros(), where);
  const std::size_t prefixLength = line.size();
  line.append(message);
  // A message that brings its own line feed doesn't get a second one.
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  if (redirected != nullptr) {
    // The last 1 taken off is the line feed ensured above; feeds inside the message stay.
    redirected->to_(std::string_view(line).substr(prefixLength, line.size() - prefixLength - 1));
    return;
  }
  locks::MutexLock lock(mu);
  if (captured != nullptr) {
    captured->emplace_back(line.substr(prefixLength, line.size() - prefixLength - 1));
    return;
  }
  // Still under mu, so a line that needs several writes isn't split by another thread's.
  writeAll(STDERR_FILENO, line);
}

namespace {
std::vector<std::string> captureStore GUARDED_BY(mu);
}  // namespace

Capture::Capture() {
  locks::MutexLock lock(mu);
  captureStore.clear();
  captured = &captureStore;
}

Capture::~Capture() {
  locks::MutexLock lock(mu);
  captured = nullptr;
  captureStore.clear();
}

std::vector<std::string> Capture::Lines() const {
  locks::MutexLock lock(mu);
  // Returns a copy made under the lock, as other threads may go on logging.
  return captureStore;
}

void Capture::Clear() {
  locks::MutexLock lock(mu);
  captureStore.clear();
}

Redirect::Redirect(std::function<void(std::string_view message)> to) : to_(std::move(to)), previous_(redirected) {
  redirected = this;
}

// Redirects on a thread must end in reverse order; otherwise an inner one would put back a pointer
// to one already destroyed.
Redirect::~Redirect() { redirected = previous_; }

}  // namespace logging
