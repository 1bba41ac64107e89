#include "message/buffer.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>

#include "config/server.hpp"
#include "logging/log.hpp"

namespace message {
namespace {

constexpr char kESC = '\033';

// Idle buffers, a pool per thread: every command takes and gives back a few,
// on the thread that runs it, and no thread waits for another's. Each thread
// keeps its share of the capacity (one processor's); an empty pool makes a
// new buffer and a full one drops the buffer handed back. InitPool starts a
// new generation: each thread's pool empties itself when it next sees it.
struct Sizing {
  std::atomic<std::size_t> capacity{0};  // all threads' together
  std::atomic<std::size_t> perThread{0};
  std::atomic<std::uint64_t> generation{0};
};

Sizing& sizing() {
  static Sizing s;
  return s;
}

struct ThreadPool {
  std::vector<std::unique_ptr<Buffer>> idle;  // size <= the share
  std::uint64_t generation = 0;
};

ThreadPool& threadPool() {
  thread_local ThreadPool p;
  if (const auto g = sizing().generation.load(std::memory_order_acquire); p.generation != g) {
    p.idle.clear();
    p.generation = g;
  }
  return p;
}

// The processors this process may run on at once: its affinity mask, which
// taskset or a container's cpuset narrows below the machine's count. Called on
// the start-up thread, whose mask is the process's.
std::int64_t usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    if (const int n = CPU_COUNT(&set); n > 0) return n;
  }
  // A machine with more processors than a cpu_set_t can name: count them all.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

Buffer* Buffer::Null() {
  // Never written: every mutating operation returns early on null_, so one
  // instance can be shared by all threads.
  static Buffer null{NullTag{}};
  return &null;
}

void Buffer::SetOmitLF(bool on) {
  if (!null_) omitLF_ = on;
}

void Buffer::SetSilentMode(bool on) {
  if (!null_) silentMode_ = on;
}

void Buffer::send(std::string_view color, std::initializer_list<std::string_view> texts) {
  if (null_ || silentMode_) return;
  if (count_ != 0 || !omitLF_) buf_.push_back('\n');
  buf_.append(color);
  for (const auto text : texts) buf_.append(text);
  ++count_;
}

void Buffer::append(std::initializer_list<std::string_view> texts) {
  if (null_ || silentMode_) return;
  if (count_ != 0) {
    // A message that ended in a line feed (Send("")) is continued directly.
    if (!buf_.empty() && buf_.back() != '\n') buf_.push_back(' ');
  } else {
    if (!omitLF_) buf_.push_back('\n');
    count_ = 1;
  }
  for (const auto text : texts) buf_.append(text);
}

bool Buffer::prepareDelivery() {
  if (count_ == 0 && !omitLF_) {
    buf_.clear();
    return false;
  }
  // A coloured first message sets its own colour; anything else must not
  // inherit whatever colour the terminal was left in.
  if (!buf_.empty() && buf_.front() != kESC) buf_.insert(0, kReset);
  if (count_ != 0 || !omitLF_) buf_.push_back('\n');
  return true;
}

void Buffer::finishDelivery() {
  buf_.clear();  // keeps the storage for the next messages
  count_ = 0;
}

void Buffer::Deliver(has::Writer& writer) {
  if (null_) return;
  if (prepareDelivery()) writer.Write(buf_);
  finishDelivery();
}

void Buffer::Deliver(std::span<has::Writer* const> writers) {
  if (null_) return;
  // Every writer sees the same read-only bytes: a Writer takes what it needs
  // during the call (a player's writer appends its prompt to its own copy), so
  // none can change what the next one receives.
  if (prepareDelivery()) {
    for (auto* writer : writers) writer->Write(buf_);
  }
  finishDelivery();
}

void Buffer::reset() {
  buf_.clear();
  omitLF_ = false;
  silentMode_ = false;
  count_ = 0;
}

std::unique_ptr<Buffer> AcquireBuffer() {
  auto& p = threadPool();
  if (p.idle.empty()) return std::make_unique<Buffer>();
  std::unique_ptr<Buffer> b = std::move(p.idle.back());
  p.idle.pop_back();
  b->reset();
  return b;
}

void ReleaseBuffer(std::unique_ptr<Buffer> buffer) {
  if (!buffer) return;
  if (buffer->IsNull()) {
    buffer.release();  // the shared null buffer is static and never owned
    return;
  }
  auto& p = threadPool();
  if (p.idle.size() < sizing().perThread.load(std::memory_order_relaxed)) p.idle.push_back(std::move(buffer));
  // Otherwise the pool is full and the buffer is freed on the way out.
}

void InitPool() {
  const std::int64_t processors = usableProcessors();
  // The configuration rejects a negative MaxPlayers; the clamp keeps a bad value
  // from turning into a huge unsigned capacity all the same.
  const std::int64_t share = std::max<std::int64_t>(0, 4 * (config::Server.MaxPlayers / 128));
  const std::int64_t capacity = share * processors;
  auto& s = sizing();
  s.capacity.store(static_cast<std::size_t>(capacity), std::memory_order_relaxed);
  s.perThread.store(static_cast<std::size_t>(share), std::memory_order_relaxed);
  s.generation.fetch_add(1, std::memory_order_release);
  logging::Printf("Allocated pool for %d buffers", capacity);
}

std::size_t PoolCapacity() { return sizing().capacity.load(std::memory_order_relaxed); }

std::size_t PoolShare() { return sizing().perThread.load(std::memory_order_relaxed); }

std::size_t PoolSize() { return threadPool().idle.size(); }

}  // namespace message
