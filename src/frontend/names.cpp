/*
 * Keeps the set of character names in use, so that a new character cannot take one that is there
 * already. Load fills the set from the account files in a folder, Claim adds a name and Release
 * gives it back; a NameClaim does both for one name over its own lifetime. Names are compared in
 * folded form, and one mutex guards the set. Load replaces the whole set, so it belongs before the
 * first Claim.
 */
#include "frontend/internal/names.hpp"

#include <array>
#include <system_error>
#include <utility>

#include "files/files.hpp"
#include "locks/mutex.hpp"
#include "logging/log.hpp"
#include "platform/wipe.hpp"
#include "recordjar/jar.hpp"
#include "text/unicode.hpp"

namespace frontend::internal {

namespace {

// The names the texts give a party the player cannot see or that is not there
// (NameText's presets, the actor's "You"), upper case.
constexpr std::array<std::string_view, 5> kReserved{"YOU", "SOMEONE", "SOMETHING", "SOMEWHERE", "NOWHERE"};

std::string folded(std::string_view name) { return text::Upper(text::TrimSpace(name)); }

// An account file is far smaller than this; a larger one is no account.
constexpr std::size_t kLargestAccount = 1024 * 1024;

}  // namespace

// Only a whole name is reserved: " you " folds to "YOU" and matches, "Youth" does not.
bool ReservedName(std::string_view name) {
  const std::string key = folded(name);
  for (const auto r : kReserved) {
    if (key == r) return true;
  }
  return false;
}

std::size_t NameIndex::Load(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::unordered_set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    // Account files are the ".zam" files; a player's state is "*.state.zam".
    if (path.extension() != ".zam" || path.stem().extension() == ".state") continue;
    // One byte over the limit is asked for, so that the size check below can tell a file of
    // exactly 1048576 bytes, which passes, from a larger one.
    files::Contents file = files::ReadFile(path.string(), kLargestAccount + 1);
    if (file.openError != 0) {
      logging::Printf("Error opening account for its name: %s",
                      files::ErrorText("open", path.string(), file.openError));
      continue;
    }
    if (file.data.size() > kLargestAccount) {
      logging::Printf("Account file too large to read its name: %s", path.string());
      platform::Wipe(file.data);
      continue;
    }
    recordjar::Jar jar = recordjar::Read(file.data, "description");
    platform::Wipe(file.data);
    // Done before the record count is looked at, so a file skipped for having too few records has
    // its secrets wiped too.
    for (auto& record : jar) {
      for (auto& [field, value] : record) {
        if (field == "PASSWORD" || field == "SALT" || field == "HASH") platform::Wipe(value);
      }
    }
    if (jar.size() < 2) continue;
    const auto name = jar[1].find("NAME");
    if (name == jar[1].end()) continue;
    if (std::string key = folded(name->second); !key.empty()) names.insert(std::move(key));
  }
  // A data directory without a players folder has no accounts yet.
  if (ec && ec != std::errc::no_such_file_or_directory)
    logging::Printf("Error listing accounts for their names: %s, %s", folder.string(), ec.message());
  // Locked only for the swap, so lookups are not held up while the files are read.
  locks::MutexLock lock(mu_);
  names_ = std::move(names);
  return names_.size();
}

// Looking up and adding are one step under the lock: of two callers claiming "Bob" and " BOB ",
// one gets true.
bool NameIndex::Claim(std::string_view name) {
  if (ReservedName(name)) return false;
  std::string key = folded(name);
  if (key.empty()) return false;
  locks::MutexLock lock(mu_);
  return names_.insert(std::move(key)).second;
}

// Does not check who claimed the name, so only its holder may call this.
void NameIndex::Release(std::string_view name) {
  const std::string key = folded(name);
  locks::MutexLock lock(mu_);
  names_.erase(key);
}

bool NameIndex::Taken(std::string_view name) const {
  const std::string key = folded(name);
  locks::MutexLock lock(mu_);
  return names_.contains(key);
}

std::size_t NameIndex::Size() const {
  locks::MutexLock lock(mu_);
  return names_.size();
}

NameIndex& CharacterNames() {
  static NameIndex index;
  return index;
}

// The index is borrowed and must outlive the claim. It is set only on success, and release() acts
// only on a set index.
NameClaim::NameClaim(NameIndex& index, std::string_view name) {
  if (index.Claim(name)) {
    index_ = &index;
    name_ = name;
  }
}

NameClaim::~NameClaim() { release(); }

NameClaim::NameClaim(NameClaim&& other) noexcept
    : index_(std::exchange(other.index_, nullptr)), name_(std::move(other.name_)) {}

// Gives up its own name before taking over the other's; without the self check, assigning a claim
// to itself would free its name.
NameClaim& NameClaim::operator=(NameClaim&& other) noexcept {
  if (this != &other) {
    release();
    index_ = std::exchange(other.index_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

void NameClaim::release() {
  if (index_ != nullptr) index_->Release(name_);
  index_ = nullptr;
}

}  // namespace frontend::internal
