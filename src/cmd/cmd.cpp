#include "cmd/cmd.hpp"

#include <chrono>

#include "cmd/command.hpp"
#include "cmd/internal/debug.hpp"
#include "cmd/internal/stopwords.hpp"
#include "cmd/internal/verbs.hpp"
#include "cmd/internal/version.hpp"
#include "event/event.hpp"
#include "metrics/server.hpp"

namespace cmd {

namespace {

// Passes until one ends without asking for another lock. A command is timed
// from its first pass to its last delivery; a blank line is no command.
std::string run(State& s) {
  if (s.cmd.empty()) {
    while (!s.Sync()) {
    }
    return s.cmd;
  }
  const auto start = std::chrono::steady_clock::now();
  while (!s.Sync()) {
  }
  metrics::commandSeconds.Observe(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  metrics::commandsRun.Add();
  if (const auto after = std::move(s.afterwards)) after();
  return s.cmd;
}

ReloadRequest& reloadRequest() {
  static ReloadRequest request;
  return request;
}

}  // namespace

void Init() {
  internal::InitStopWords();
  internal::InitProfiles();
  internal::InitVerbs();
  // Events run their commands as scripted ones, so "$" verbs are theirs to use.
  event::SetScript([](const std::shared_ptr<has::Thing>& actor, std::string_view input) { Script(actor, input); });
  internal::InitVersion();
}

std::string Parse(const std::shared_ptr<has::Thing>& actor, std::string_view input) {
  State s(actor, input);
  return run(s);
}

void SetReload(ReloadRequest request) { reloadRequest() = std::move(request); }

const ReloadRequest& Reload() { return reloadRequest(); }

std::string Script(const std::shared_ptr<has::Thing>& actor, std::string_view input) {
  State s(actor, input);
  s.scripting = true;
  return run(s);
}

}  // namespace cmd
