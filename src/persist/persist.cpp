#include "persist/persist.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "attr/attr.hpp"
#include "config/players.hpp"
#include "config/server.hpp"
#include "event/event.hpp"
#include "files/files.hpp"
#include "locks/mutex.hpp"
#include "logging/log.hpp"
#include "persist/internal/world.hpp"
#include "persist/internal/writers.hpp"
#include "persist/state.hpp"

namespace persist {

namespace {

namespace fs = std::filesystem;

// Each write is short and mostly waits for the disk: a few threads keep a wave
// of a thousand saves moving without taking processors from play.
constexpr unsigned kWriterThreads = 4;
// How many ".bad" names a state file may be set aside under before the next
// one is left where it is.
constexpr int kMostSetAside = 100;

fs::path statePath(const std::string& account, std::string_view extension) {
  return fs::path(config::Server.DataDir) / "players" / (account + ".state" + std::string(extension));
}

// One account's saving. newest is what the next write writes, and stays until
// it is on disk: a player who comes back before then gets it from here, so no
// thing is ever both in the world and in a state about to be overwritten.
struct Account {
  std::shared_ptr<const std::string> newest;  // the latest state not known to be on disk
  std::size_t taken = 0;                      // the hash of the latest state taken
  bool hashed = false;                        // taken holds one
  bool writing = false;                       // queued on the writers or being written
  bool failed = false;                        // the last write failed; newest waits for the next chance
  bool told = false;                          // the player heard of this failure, or is about to
  std::weak_ptr<has::Thing> player;           // while they play
};

struct Playing {
  std::string account;
  std::weak_ptr<has::Thing> player;
  std::shared_ptr<event::Cancel> next;  // the pending interval save
};

class Book {
 public:
  // Under the locks of the player's command: a copy of the bytes is all that
  // leaves them. changedOnly skips a state equal to the last one taken.
  void Submit(const std::string& account, std::string bytes, bool changedOnly);
  void Write(const std::string& account);
  std::shared_ptr<const std::string> Newest(const std::string& account);

  locks::Mutex mu;
  locks::CondVar settled;  // a write ended
  std::unordered_map<std::string, Account> accounts GUARDED_BY(mu);
  std::unordered_map<const has::Thing*, Playing> playing GUARDED_BY(mu);  // players in the world
  bool stopping GUARDED_BY(mu) = false;
  std::uint64_t savedSinceStop GUARDED_BY(mu) = 0;

  // Last, so that its threads have stopped before the maps they use go.
  internal::Writers writers{kWriterThreads, [this](const std::string& account) { Write(account); }};
};

Book& book() {
  static Book b;
  return b;
}

void Book::Submit(const std::string& account, std::string bytes, bool changedOnly) {
  const std::size_t hash = std::hash<std::string>()(bytes);
  bool queue = false;
  {
    locks::MutexLock lock(mu);
    Account& a = accounts[account];
    // A failed write is tried again even when nothing has changed since.
    if (changedOnly && a.hashed && a.taken == hash && !(a.failed && a.newest)) return;
    a.taken = hash;
    a.hashed = true;
    a.newest = std::make_shared<const std::string>(std::move(bytes));
    queue = !std::exchange(a.writing, true);
  }
  if (queue) writers.Queue(account);
}

std::shared_ptr<const std::string> Book::Newest(const std::string& account) {
  locks::MutexLock lock(mu);
  const auto it = accounts.find(account);
  return it == accounts.end() ? nullptr : it->second.newest;
}

void Book::Write(const std::string& account) {
  const std::string path = statePath(account, ".zam").string();
  const std::string tmp = statePath(account, ".tmp").string();
  locks::MutexLock lock(mu);
  for (;;) {
    const auto it = accounts.find(account);
    if (it == accounts.end()) return;
    Account& a = it->second;
    const auto data = a.newest;
    if (!data) {
      a.writing = false;
      // Nothing left to keep for a player who has gone.
      if (a.player.expired()) accounts.erase(it);
      settled.NotifyAll();
      return;
    }
    lock.Unlock();
    const files::Replaced r = files::WriteFileReplacing(tmp, path, *data, config::Server.SetPermissions);
    if (r.failed == files::Replaced::Step::kDone && r.syncFolderError != 0) {
      logging::Printf("Error syncing the players folder after saving %s: %s", path,
                      files::ErrorText(r.syncFolderError));
    }
    lock.Lock();
    Account& after = accounts[account];
    if (r.failed == files::Replaced::Step::kDone) {
      if (after.newest == data) after.newest.reset();
      after.failed = false;
      after.told = false;
      if (stopping) ++savedSinceStop;
      continue;  // a newer state may have come while this one was written
    }
    after.failed = true;
    after.writing = false;
    std::shared_ptr<has::Thing> tell;
    // Once stopping, no command runs any more to tell anyone.
    if (!after.told && !stopping) {
      tell = after.player.lock();
      after.told = tell != nullptr;
    }
    settled.NotifyAll();
    lock.Unlock();
    logging::Printf("Error saving player state: %s; the previous state is kept",
                    files::ErrorText(r.failed == files::Replaced::Step::kRename ? "rename" : "write", path, r.error));
    // Told by a command of the world's own, which runs under the player's locks.
    if (tell) event::Queue(tell, "$SAVE NOTICE", logging::Duration(0), logging::Duration(0));
    return;
  }
}

// Moves a state file that cannot be read out of the way, under the first free
// name: the file is evidence, never deleted.
std::string setAside(const std::string& account) {
  const fs::path from = statePath(account, ".zam");
  for (int i = 0; i < kMostSetAside; ++i) {
    const fs::path to = statePath(account, i == 0 ? ".bad" : ".bad." + std::to_string(i));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) continue;
    fs::rename(from, to, ec);
    if (ec) return "could not be set aside: " + ec.message();
    return "set aside as " + to.filename().string();
  }
  return "left in place: every name to set it aside under is taken";
}

// The account's newest state, or nothing (no state yet, or one that cannot be
// read: logged and set aside).
std::optional<State> load(const std::string& account) {
  std::string fileName = statePath(account, ".zam").filename().string();
  Decoded decoded;
  if (const auto newest = book().Newest(account)) {
    decoded = Decode(*newest);
    fileName += " (not yet written)";
  } else {
    const files::Contents file = files::ReadFile(statePath(account, ".zam").string(), kMaxFileBytes + 1);
    if (file.openError == ENOENT) return std::nullopt;
    if (file.openError != 0) {
      logging::Printf("Error opening player state %s: %s; entering with nothing", fileName,
                      files::ErrorText(file.openError));
      return std::nullopt;
    }
    decoded = Decode(file.data);
    if (!decoded.state) {
      const std::string where = decoded.record < 0 ? "" : ", record " + std::to_string(decoded.record);
      logging::Printf("Bad player state %s%s: %s; %s, entering with nothing", fileName, where, decoded.error,
                      setAside(account));
      return std::nullopt;
    }
  }
  if (!decoded.state) {
    logging::Printf("Bad player state %s, record %d: %s; entering with nothing", fileName, decoded.record,
                    decoded.error);
  }
  return std::move(decoded.state);
}

// The first interval save comes at a random point of the first interval, so
// that a server full of players entering at once does not save them in the
// same second ever after.
std::shared_ptr<event::Cancel> nextSave(const std::shared_ptr<has::Thing>& player, bool first) {
  const logging::Duration every = config::Players.SaveInterval;
  if (every <= logging::Duration(0)) return nullptr;
  if (first) return event::Queue(player, "$SAVE", logging::Duration(0), every);
  return event::Queue(player, "$SAVE", every, logging::Duration(0));
}

// Takes what the player carries out of the world: it lives on in their state.
void freeCarried(const std::shared_ptr<has::Thing>& player) {
  const auto carried = attr::FindInventory(player);
  for (const auto& list : {carried->Narratives(), carried->Contents()}) {
    for (const auto& t : list) carried->Disable(t);
  }
  for (const auto& t : carried->Disabled()) {
    carried->Remove(t);
    t->Free();
  }
}

}  // namespace

bool Enabled() { return config::Players.Save; }

std::shared_ptr<has::Inventory> Restore(const std::shared_ptr<has::Thing>& player, const std::string& account) {
  if (!Enabled() || account.empty()) return nullptr;
  const auto state = load(account);
  if (!state) return nullptr;
  const internal::Rebuilt rebuilt = internal::Rebuild(*state, player);
  if (!rebuilt.missing.empty()) {
    logging::Printf("Saved location %s of %s no longer exists; entering at a start", rebuilt.missing,
                    statePath(account, ".zam").filename().string());
  }
  return rebuilt.location;
}

void Entered(const std::shared_ptr<has::Thing>& player, const std::string& account) {
  if (!Enabled() || account.empty()) return;
  // What the player enters with is what was saved: the first interval save
  // writes only once something has changed.
  const auto state = internal::Capture(player);
  const auto cancel = nextSave(player, true);
  Book& b = book();
  locks::MutexLock lock(b.mu);
  Account& a = b.accounts[account];
  a.player = player;
  if (state) {
    a.taken = std::hash<std::string>()(Encode(*state));
    a.hashed = true;
  }
  b.playing[player.get()] = Playing{account, player, cancel};
}

bool Leave(const std::shared_ptr<has::Thing>& player) {
  if (!Enabled()) return false;
  Book& b = book();
  std::string account;
  {
    locks::MutexLock lock(b.mu);
    const auto it = b.playing.find(player.get());
    if (it == b.playing.end()) return false;
    account = it->second.account;
  }
  auto state = internal::Capture(player);
  if (!state) {
    logging::Printf("%s carries more than a saved state holds (%d things, %d deep): dropping everything",
                    attr::FindName(player)->NameText("Someone"), kMaxThings, kMaxDepth);
    return false;
  }
  std::shared_ptr<event::Cancel> next;
  {
    locks::MutexLock lock(b.mu);
    const auto it = b.playing.find(player.get());
    if (it == b.playing.end()) return false;
    next = std::move(it->second.next);
    b.playing.erase(it);
    b.accounts[account].player.reset();
  }
  if (next) next->Fire();
  b.Submit(account, Encode(*state), false);
  freeCarried(player);
  return true;
}

bool Saving(const std::shared_ptr<has::Thing>& player, Tick tick) {
  if (!Enabled()) return false;
  Book& b = book();
  std::string account;
  {
    locks::MutexLock lock(b.mu);
    const auto it = b.playing.find(player.get());
    if (it == b.playing.end()) return false;
    account = it->second.account;
    if (tick == Tick::kNotice) {
      const auto a = b.accounts.find(account);
      return a != b.accounts.end() && a->second.failed && a->second.told;
    }
  }
  const auto state = internal::Capture(player);
  const auto next = nextSave(player, false);
  {
    locks::MutexLock lock(b.mu);
    const auto it = b.playing.find(player.get());
    if (it == b.playing.end()) {
      if (next) next->Fire();
      return false;
    }
    it->second.next = next;
  }
  if (state) b.Submit(account, Encode(*state), true);
  return false;
}

void Stopping() {
  if (!Enabled()) return;
  Book& b = book();
  locks::MutexLock lock(b.mu);
  b.stopping = true;
  b.savedSinceStop = 0;
}

void Finish(std::chrono::steady_clock::duration timeout) {
  if (!Enabled()) return;
  Book& b = book();
  std::vector<std::pair<std::string, std::shared_ptr<has::Thing>>> still;
  {
    locks::MutexLock lock(b.mu);
    b.stopping = true;
    for (const auto& [key, p] : b.playing) {
      if (auto player = p.player.lock()) still.emplace_back(p.account, std::move(player));
    }
  }
  // Nothing runs commands any more, but a player's location is locked all the
  // same, as everywhere a state is taken.
  for (const auto& [account, player] : still) {
    const auto where = attr::FindLocate(player)->Where();
    std::optional<State> state;
    if (where) {
      const attr::LockSet lock({where->Outermost()});
      state = internal::Capture(player);
    } else {
      state = internal::Capture(player);
    }
    if (state) b.Submit(account, Encode(*state), false);
  }
  // One more try for every state whose write failed before.
  std::vector<std::string> retry;
  {
    locks::MutexLock lock(b.mu);
    for (auto& [account, a] : b.accounts) {
      if (a.newest && !a.writing) {
        a.writing = true;
        retry.push_back(account);
      }
    }
  }
  for (auto& account : retry) b.writers.Queue(std::move(account));

  locks::MutexLock lock(b.mu);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto idle = [&b]() REQUIRES(b.mu) {
    return std::none_of(b.accounts.begin(), b.accounts.end(), [](const auto& a) { return a.second.writing; });
  };
  while (!idle()) {
    if (!b.settled.WaitUntil(b.mu, deadline)) break;
  }
  const auto unsaved =
      std::count_if(b.accounts.begin(), b.accounts.end(), [](const auto& a) { return a.second.newest != nullptr; });
  logging::Printf("Player states at shutdown: %d saved, %d not saved", b.savedSinceStop, unsaved);
}

}  // namespace persist
