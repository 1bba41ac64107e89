/*
 * Makes and checks Argon2id hashes through the argon2 library, and runs queued jobs on worker
 * threads. Submit puts a job in the queue under the pool's mutex and wakes a worker, whose Run
 * loop takes it out and runs it unlocked. The destructor sets the stopping flag, wakes the workers
 * and joins them before the shared state goes.
 */
#include "frontend/internal/password.hpp"

#include <argon2.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <deque>
#include <thread>

#include "frontend/internal/account_file.hpp"
#include "locks/mutex.hpp"
#include "logging/log.hpp"
#include "platform/wipe.hpp"

namespace frontend::internal {

namespace {

// An encoded hash carries its own salt and output, so changing these sizes affects new hashes
// only.
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

unsigned processorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  // The library may report 0 when it cannot tell, hence the floor of 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// The length stays as it was, so View() afterwards gives as many bytes, but not the password.
void Secret::Wipe() {
  if (!bytes_.empty()) platform::Wipe(std::span(bytes_));
}

std::string HashArgon2id(std::string_view password) {
  std::array<unsigned char, kSaltBytes> salt{};
  CryptoRandom(salt);
  const std::size_t size =
      argon2_encodedlen(kArgon2Passes, kArgon2MemoryKiB, kArgon2Lanes, kSaltBytes, kHashBytes, Argon2_id);
  std::string encoded(size, '\0');
  const int rc = argon2id_hash_encoded(kArgon2Passes, kArgon2MemoryKiB, kArgon2Lanes, password.data(), password.size(),
                                       salt.data(), salt.size(), kHashBytes, encoded.data(), size);
  platform::Wipe(std::span(salt));
  if (rc != ARGON2_OK) {
    logging::Printf("Error hashing password: %s", argon2_error_message(rc));
    return {};
  }
  // The library's size counts the closing zero of a C string: at the present cost 98 bytes for 97
  // characters. Left in, the zero would become part of the stored text.
  if (const auto end = encoded.find('\0'); end != std::string::npos) encoded.resize(end);
  return encoded;
}

bool VerifyArgon2id(const std::string& encoded, std::string_view password) {
  // Only the one kind is ever written; the library would also take argon2i and
  // argon2d under this call's name otherwise.
  if (!encoded.starts_with("$argon2id$")) return false;
  // Hashes again with the salt and cost read from encoded; a malformed hash or a library error
  // also ends up as false.
  return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

const std::string& NoOnesArgon2id() {
  static const std::string hash = [] {
    std::array<unsigned char, 32> password{};
    CryptoRandom(password);
    std::string made = HashArgon2id(std::string_view(reinterpret_cast<const char*>(password.data()), password.size()));
    platform::Wipe(std::span(password));
    return made;
  }();
  return hash;
}

struct HashPool::state {
  locks::Mutex mu;
  locks::CondVar wake;
  std::deque<std::function<void()>> queue GUARDED_BY(mu);
  bool stopping GUARDED_BY(mu) = false;
  std::vector<std::thread> threads GUARDED_BY(mu);  // started by the first Submit

  void Run() EXCLUDES(mu) {
    for (;;) {
      // Declared inside the loop so that a finished job, and all it captured, is destroyed before
      // the worker waits for the next.
      std::function<void()> job;
      {
        locks::MutexLock lock(mu);
        while (!stopping && queue.empty()) wake.Wait(mu);
        if (stopping) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      job();
    }
  }
};

// With no workers, queued jobs would never run, so 0 becomes 1.
HashPool::HashPool(unsigned workers) : workers_(std::max(1u, workers)), state_(std::make_unique<state>()) {}

// The joins come after the lock is released, because a waiting worker needs the mutex to wake and
// see the flag. A job already running is finished first.
HashPool::~HashPool() {
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> threads;
  {
    locks::MutexLock lock(state_->mu);
    state_->stopping = true;
    dropped.swap(state_->queue);
    // Once stopping, Submit starts none.
    threads.swap(state_->threads);
  }
  state_->wake.NotifyAll();
  for (auto& t : threads) t.join();
}

void HashPool::Submit(std::function<void()> job) {
  {
    locks::MutexLock lock(state_->mu);
    if (state_->stopping) return;
    if (state_->threads.empty()) {
      // Workers borrow the state by raw pointer, which the joins in the destructor make valid. A
      // new one blocks on the mutex until the job below is queued.
      for (unsigned i = 0; i < workers_; ++i) state_->threads.emplace_back([s = state_.get()] { s->Run(); });
    }
    state_->queue.push_back(std::move(job));
  }
  state_->wake.NotifyOne();
}

HashPool& Hashing() {
  static HashPool pool(processorsAvailable());
  return pool;
}

}  // namespace frontend::internal
