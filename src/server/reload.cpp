/*
 * Runs reloads on one worker thread. Request queues a reason and an optional callback, and the
 * worker takes the whole queue at once, runs one reload for it and hands the same outcome to each
 * callback. A reload builds and checks a second world from the zone files and swaps its zones in
 * only when no finding is an error; certificates and the configuration file are looked at whatever
 * became of the zones. The mutex guards just the queue and the stop flag and is not held during a
 * reload, so requests can arrive meanwhile.
 */
#include "server/reload.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "attr/attr.hpp"
#include "config/config.hpp"
#include "files/files.hpp"
#include "logging/log.hpp"
#include "message/buffer.hpp"
#include "tools/check/finding.hpp"
#include "tools/check/zones.hpp"
#include "tools/world/world.hpp"
#include "zones/reload.hpp"

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

// A refused reload shows the one who asked this many findings; the log has all.
constexpr std::size_t kFindingsTold = 20;

// The separator goes in only once the text holds something: A and B with ", " give "A, B", and an
// empty list gives an empty text.
std::string joined(const std::vector<std::string>& words, std::string_view between) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += between;
    out += w;
  }
  return out;
}

logging::Duration nanos(Clock::duration d) { return std::chrono::duration_cast<logging::Duration>(d); }

// "1 player", "2 players"
std::string players(std::size_t n) { return std::to_string(n) + (n == 1 ? " player" : " players"); }

// "replaced A, B; added C; removed D"
std::string zonesChanged(const zones::Swapped& s) {
  // A list with no zones leaves no part behind, so a swap that only added C reads "added C" with
  // no stray semicolon.
  std::vector<std::string> parts;
  if (!s.replaced.empty()) parts.push_back("replaced " + joined(s.replaced, ", "));
  if (!s.added.empty()) parts.push_back("added " + joined(s.added, ", "));
  if (!s.removed.empty()) parts.push_back("removed " + joined(s.removed, ", "));
  return joined(parts, "; ");
}

}  // namespace

Reloader::Reloader(std::function<std::vector<std::string>()> zoneFiles, Certificates certificates, Swapped swapped)
    : zoneFiles_(std::move(zoneFiles)),
      certificates_(std::move(certificates)),
      swapped_(std::move(swapped)),
      worker_([this] { work(); }) {}

Reloader::~Reloader() {
  {
    locks::MutexLock lock(mu_);
    // Set under the lock, so that the worker cannot miss it between testing the flag and going to
    // sleep. Requests still queued at this point get no reload and no answer, since the worker
    // tests the flag before it takes them.
    stopping_ = true;
  }
  wake_.NotifyAll();
  worker_.join();
}

void Reloader::Request(std::string why, Tell tell) {
  {
    locks::MutexLock lock(mu_);
    asked_.push_back(Asked{std::move(why), std::move(tell)});
  }
  // During a reload nobody is waiting to be woken, and the request is still not lost: the worker
  // looks at the queue before it waits again.
  wake_.NotifyAll();
}

void Reloader::work() {
  for (;;) {
    std::vector<Asked> asked;
    {
      locks::MutexLock lock(mu_);
      while (!stopping_ && asked_.empty()) wake_.Wait(mu_);
      if (stopping_) return;
      // Leaves the shared queue empty for the next round and lets the reload and the callbacks run
      // without the lock. Three requests taken here mean one reload and three answers.
      asked.swap(asked_);
    }
    const ReloadOutcome outcome = reload(asked);
    for (const auto& a : asked) {
      if (a.tell) a.tell(outcome);
    }
  }
}

ReloadOutcome Reloader::reload(const std::vector<Asked>& asked) {
  std::vector<std::string> whys;
  for (const auto& a : asked) whys.push_back(a.why);
  logging::Printf("Reloading the zones (%s)", joined(whys, ", "));
  const auto start = Clock::now();

  ReloadOutcome out;
  {
    // This world lives only to the end of the block, apart from the zones taken out of it, so it
    // is gone before the certificates are read.
    tools::world::World world(zoneFiles_());
    const auto findings = tools::check::CheckWorld(world);
    const auto checked = Clock::now() - start;
    // Findings below error level do not stop a reload: they are logged in the other branch and the
    // swap goes ahead.
    if (tools::check::HasErrors(findings)) {
      const auto errors = static_cast<std::size_t>(std::count_if(
          findings.begin(), findings.end(), [](const auto& f) { return f.level == tools::check::Level::kError; }));
      logging::Printf("Reload refused: %d %s in the zone files; the world stays as it is", errors,
                      errors == 1 ? "error" : "errors");
      for (const auto& f : findings) logging::Printf("Reload: %s", tools::check::Text(f));
      out.kind = ReloadOutcome::Kind::kRefused;
      out.lines.push_back(logging::Sprintf("Reload refused: %d %s in the zone files; the world stays as it is.", errors,
                                           errors == 1 ? "error" : "errors"));
      std::size_t told = 0;
      for (const auto& f : findings) {
        if (f.level != tools::check::Level::kError) continue;
        // With 25 errors the first twenty are told, the next ends the loop, and the line after it
        // says "5 more". With exactly twenty there is no such line.
        if (told++ == kFindingsTold) break;
        out.lines.push_back(tools::check::Text(f));
      }
      if (errors > kFindingsTold) {
        out.lines.push_back(logging::Sprintf("... and %d more; the log has every finding.", errors - kFindingsTold));
      }
    } else {
      for (const auto& f : findings) logging::Printf("Reload: %s", tools::check::Text(f));
      const zones::Swapped s = zones::Swap(world.TakeZones());
      if (!s.Changed()) {
        logging::Printf("Reload: no zone file has changed; loaded and checked in %s", nanos(checked));
        out.kind = ReloadOutcome::Kind::kUnchanged;
        out.lines.push_back("No zone file has changed; the world stays as it is.");
      } else {
        // Before the line that says so, so that whoever reads it finds the world
        // followed in full.
        if (swapped_) swapped_();
        // Taken after the callback, so the total includes the work that follows a swap; the time
        // logged for an unchanged world ends with the check.
        const auto took = Clock::now() - start;
        logging::Printf(
            "Reloaded the zones: %s; %s moved, %s sent to a start; %s in all, of which the world paused for %s",
            zonesChanged(s), players(s.moved), players(s.sentToStart), nanos(took), nanos(s.paused));
        out.kind = ReloadOutcome::Kind::kReloaded;
        out.lines.push_back(logging::Sprintf("Reloaded the zones: %s; %s moved, %s sent to a start.", zonesChanged(s),
                                             players(s.moved), players(s.sentToStart)));
      }
    }
  }

  if (certificates_) {
    for (auto& line : certificates_()) out.lines.push_back(std::move(line));
  }
  if (const auto& read = config::StartupFile(); !read.path.empty()) {
    files::Contents now = files::ReadFile(read.path);
    std::optional<std::string> bytes;  // none: the file is gone or cannot be read
    if (now.openError == 0) bytes = std::move(now.data);
    // Compared with the bytes read at start-up, not with those of the last reload. Going from A to
    // B is told once, B to C is told again, and a return to A clears the note, so that a later B
    // counts as news.
    if (bytes == read.bytes) {
      configNoted_.reset();
    } else if (!configNoted_ || *configNoted_ != bytes) {
      // Said once for each change: the same change is no news at the next reload.
      configNoted_.emplace(std::move(bytes));
      logging::Printf(
          "The configuration file %s has changed since start-up; settings are read at start-up only, "
          "so restart the server to apply them",
          read.path);
      out.lines.push_back("The configuration file has changed; settings are read at start-up only.");
    }
  }
  return out;
}

Reloader::Tell TellPlayer(std::weak_ptr<has::Thing> player) {
  return [player = std::move(player)](const ReloadOutcome& outcome) {
    // The callback holds only a weak pointer, so a waiting reload does not keep a departed player
    // alive. Once locked, the player stays for the whole delivery.
    const auto p = player.lock();
    if (!p) return;
    auto buffer = message::AcquireBuffer();
    for (std::size_t i = 0; i < outcome.lines.size(); ++i) {
      const std::string& line = outcome.lines[i];
      if (i > 0) {
        buffer->SendInfo(line);
      } else if (outcome.kind == ReloadOutcome::Kind::kReloaded) {
        buffer->SendGood(line);
      } else if (outcome.kind == ReloadOutcome::Kind::kRefused) {
        buffer->SendBad(line);
      } else {
        buffer->SendInfo(line);
      }
    }
    buffer->Deliver(*attr::FindPlayer(p));
    message::ReleaseBuffer(std::move(buffer));
  };
}

}  // namespace server
