#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

#include "locks/mutex.hpp"

// One name, one character: the names of every account's character, compared
// without regard to letter case, so that nobody can speak as another player.
namespace frontend::internal {

// Whether name is one the game's texts use for someone or something unseen or
// absent ("You", "Someone", "Something", ...): a character called so would read
// as the game itself talking.
bool ReservedName(std::string_view name);

// The character names in use, and those being chosen right now. Thread-safe:
// every front end asks it at once. Each check and its claim are one step under
// its mutex, so of many players choosing the same name at once exactly one gets it.
class NameIndex {
 public:
  NameIndex() = default;
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  // Empties the index and fills it with the NAME of every account file (*.zam)
  // in folder. Files that cannot be read are logged and skipped. Accounts made
  // before names were unique may share one: both stay, and both still log in.
  // Returns the number of names indexed.
  std::size_t Load(const std::filesystem::path& folder);

  // Claims name for a new character: false when an account has it, another
  // player is choosing it or it is reserved.
  bool Claim(std::string_view name);
  // Gives back a claim whose account was never written.
  void Release(std::string_view name);
  bool Taken(std::string_view name) const;
  std::size_t Size() const;

 private:
  mutable locks::Mutex mu_;
  std::unordered_set<std::string> names_ GUARDED_BY(mu_);  // folded to upper case
};

// The process-wide index, loaded at start-up (frontend::Init).
NameIndex& CharacterNames();

// A name claimed for the character being made: given back when it goes out of
// scope, unless the account that uses it was stored (Keep). Movable, not copyable.
class NameClaim {
 public:
  NameClaim() = default;
  // Claims name in index; Held() says whether it was free.
  NameClaim(NameIndex& index, std::string_view name);
  ~NameClaim();
  NameClaim(NameClaim&& other) noexcept;
  NameClaim& operator=(NameClaim&& other) noexcept;
  NameClaim(const NameClaim&) = delete;
  NameClaim& operator=(const NameClaim&) = delete;

  bool Held() const { return index_ != nullptr; }
  // The account is stored: the name is its character's for good.
  void Keep() { index_ = nullptr; }

 private:
  void release();

  NameIndex* index_ = nullptr;  // borrowed: the process-wide index outlives every claim
  std::string name_;
};

}  // namespace frontend::internal
