#include "cmd/cmd.hpp"

#include "cmd/internal/debug.hpp"
#include "cmd/internal/state.hpp"
#include "cmd/internal/stopwords.hpp"
#include "event/event.hpp"
#include "message/buffer.hpp"

namespace cmd {

namespace {

// Passes until one ends without asking for another lock.
std::string run(internal::state& s) {
  while (!s.sync()) {
  }
  return s.cmd;
}

}  // namespace

void Init() {
  internal::InitStopWords();
  // The pool is sized by Server.MaxPlayers, so it comes after the configuration;
  // the command layer's start-up is where it is made.
  message::InitPool();
  internal::initProfiles();
  internal::registerHandlers();
  // Events run their commands as scripted ones, so "$" verbs are theirs to use.
  event::SetScript([](const std::shared_ptr<has::Thing>& actor, std::string_view input) { Script(actor, input); });
  internal::initVersion();
}

std::string Parse(const std::shared_ptr<has::Thing>& actor, std::string_view input) {
  internal::state s(actor, input);
  return run(s);
}

std::string Script(const std::shared_ptr<has::Thing>& actor, std::string_view input) {
  internal::state s(actor, input);
  s.scripting = true;
  return run(s);
}

const std::string& Version() { return internal::versionText(); }

}  // namespace cmd
