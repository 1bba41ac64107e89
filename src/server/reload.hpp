#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "has/model.hpp"
#include "locks/mutex.hpp"

// Changing the world while it runs (SIGHUP, #RELOAD). Every zone file is read
// and checked by the checker's rules beside the world players are in; with any
// error nothing changes and every finding is logged, otherwise the zones whose
// files changed are swapped in and everyone stays connected. The TLS
// certificates are read again, and a configuration file that has changed is
// noted once: settings are read at start-up only.
namespace server {

// What one reload did, for the one who asked.
struct ReloadOutcome {
  enum class Kind {
    kReloaded,   // zones were swapped in
    kUnchanged,  // no zone file had changed
    kRefused,    // the zone files have errors: the world stays as it was
  };
  Kind kind = Kind::kUnchanged;
  std::vector<std::string> lines;  // the first says what happened; findings and notes follow
};

// One reload at a time, on a thread of its own, which also swaps: no context of
// the server waits for more than the swap's pause. Requests that come while a
// reload runs are all answered by the next. Thread-safe.
class Reloader {
 public:
  // What reading the TLS certificates again says, a line per listener; called
  // on the reloader's thread.
  using Certificates = std::function<std::vector<std::string>()>;
  using Tell = std::function<void(const ReloadOutcome&)>;
  // What must follow the world once zones were swapped in (the map positions
  // clients are told); called on the reloader's thread, outside every lock.
  using Swapped = std::function<void()>;

  // zoneFiles lists the zone files to read; certificates and swapped may be
  // empty.
  Reloader(std::function<std::vector<std::string>()> zoneFiles, Certificates certificates, Swapped swapped = {});
  // Waits for a reload under way to finish.
  ~Reloader();
  Reloader(const Reloader&) = delete;
  Reloader& operator=(const Reloader&) = delete;

  // Asks for a reload; why names the asker in the log ("SIGHUP"). tell, when
  // set, is given the outcome, on the reloader's thread.
  void Request(std::string why, Tell tell = {});

 private:
  struct Asked {
    std::string why;
    Tell tell;
  };

  void work();
  ReloadOutcome reload(const std::vector<Asked>& asked);

  std::function<std::vector<std::string>()> zoneFiles_;
  Certificates certificates_;
  Swapped swapped_;
  // The configuration file as it was when last said to have changed (its bytes,
  // or none when it could not be read); none at all while it is as at start-up.
  // The worker's own.
  std::optional<std::optional<std::string>> configNoted_;

  locks::Mutex mu_;
  locks::CondVar wake_;
  std::vector<Asked> asked_ GUARDED_BY(mu_);
  bool stopping_ GUARDED_BY(mu_) = false;
  std::thread worker_;  // last: it starts once the rest is in place
};

// A Tell that writes the outcome to a player, if still connected, outside any
// command: green for a reload, yellow when nothing changed, red when refused,
// each further line yellow.
Reloader::Tell TellPlayer(std::weak_ptr<has::Thing> player);

}  // namespace server
