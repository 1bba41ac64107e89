#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Argon2id password hashes in their standard encoded form, the bytes they are made
// from, and the pool that makes them off the network threads.
namespace frontend::internal {

// Password bytes in a heap buffer of their own, wiped when dropped. Moving one
// moves the buffer, so no copy stays behind (a short string would copy its bytes).
class Secret {
 public:
  explicit Secret(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}
  ~Secret() { Wipe(); }
  Secret(Secret&&) = default;
  Secret& operator=(Secret&&) = delete;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  std::string_view View() const { return {bytes_.data(), bytes_.size()}; }
  void Wipe();

 private:
  std::vector<char> bytes_;
};

// The cost of a new hash: 19 MiB of memory, 2 passes, 1 lane. A stored hash is
// checked at the cost written in it.
inline constexpr unsigned kArgon2MemoryKiB = 19 * 1024;
inline constexpr unsigned kArgon2Passes = 2;
inline constexpr unsigned kArgon2Lanes = 1;

// A new Argon2id hash of password with a fresh random salt, as
// "$argon2id$v=19$m=...,t=...,p=...$salt$hash"; empty if the library fails
// (logged). Takes tens of milliseconds: not for a network thread.
std::string HashArgon2id(std::string_view password);

// Whether password matches an encoded Argon2id hash; false for anything that is
// not one. As slow as HashArgon2id.
bool VerifyArgon2id(const std::string& encoded, std::string_view password);

// An Argon2id hash of no one's password (random, and forgotten), at the cost of
// a new hash: an unknown account ID is checked against it, so that refusing one
// takes as long as refusing a wrong password. Made by the first call, which
// takes as long as HashArgon2id; empty if the library failed then. Thread-safe.
const std::string& NoOnesArgon2id();

// Runs hashing jobs on a few threads of its own: at most one per processor the
// process may use at once, the rest queued in order of arrival. A job must not
// throw. Jobs still queued when the pool goes are dropped unrun. Thread-safe.
class HashPool {
 public:
  explicit HashPool(unsigned workers);
  ~HashPool();
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  void Submit(std::function<void()> job);
  unsigned Workers() const { return workers_; }

 private:
  struct state;
  const unsigned workers_;
  std::unique_ptr<state> state_;
};

// The process-wide pool, sized by the processors in the process's affinity mask;
// its threads start with the first job.
HashPool& Hashing();

}  // namespace frontend::internal
