#include <algorithm>
#include <utility>

#include "attr/attr.hpp"
#include "cmd/command.hpp"
#include "cmd/internal/stopwords.hpp"
#include "cmd/internal/verbs.hpp"
#include "text/unicode.hpp"

namespace cmd {

// The empty verb: a blank line does nothing, and its one write is the prompt.
void DoBlankLine(State& s) { s.ok = true; }

std::string NameOf(const std::shared_ptr<has::Thing>& t, std::string_view preset) {
  return attr::FindName(t)->NameText(preset);
}

State::State(std::shared_ptr<has::Thing> a, std::string_view line) : actor(std::move(a)) {
  // Most commands need one or two locations.
  locks.reserve(2);
  tokenizeInput(line);
  where = attr::FindLocate(actor)->Where();
  AddLock(where);
}

void State::tokenizeInput(std::string_view text) {
  const auto fields = text::Fields(text);
  input.assign(fields.begin(), fields.end());
  // A blank line keeps the verb and words the state had: for a new state the
  // empty verb, whose handler does nothing.
  if (input.empty()) return;
  words.clear();
  for (const auto& w : input) {
    if (!internal::StopWords().Contains(w)) words.push_back(text::Upper(w));
  }
  if (words.empty()) {
    cmd = "Eh?";
    return;
  }
  cmd = std::move(words.front());
  words.erase(words.begin());
  // The first typed word goes even when it was a stop word before the verb.
  input.erase(input.begin());
}

void State::AddLock(const std::shared_ptr<has::Inventory>& inventory) {
  if (!inventory || !inventory->Found()) return;
  auto o = inventory->Outermost();
  if (CanLock(o)) return;
  // Kept sorted as it grows, so a pass can lock the list as it stands.
  const auto id = o->LockID();
  const auto at = std::find_if(locks.begin(), locks.end(), [id](const auto& l) { return l->LockID() > id; });
  locks.insert(at, std::move(o));
}

bool State::CanLock(const std::shared_ptr<has::Inventory>& inventory) const {
  // The null inventory has no lock to take, and AddLock ignores it: answering
  // false would make a handler ask again on every pass for ever.
  if (!inventory || !inventory->Found()) return true;
  const auto o = inventory->Outermost();
  return std::find(locks.begin(), locks.end(), o) != locks.end();
}

bool State::Sync() {
  const attr::LockSet held(locks);
  // A reload moves the players of a zone it replaces: one whose command waited
  // for the old place's lock meanwhile runs it where they stand now.
  if (auto now = attr::FindLocate(actor)->Where(); now != where || !CanLock(where)) {
    where = std::move(now);
    const auto n = locks.size();
    AddLock(where);
    if (locks.size() != n) return false;
  }
  msg.Allocate(where, locks);
  const auto n = locks.size();
  dispatchHandler();
  if (locks.size() != n) return false;
  // Delivery only queues output, so it happens under the locks: the players of
  // a location hear of its changes in the order the changes were made.
  messenger();
  return true;
}

void State::dispatchHandler() {
  const internal::Command* c = internal::FindCommand(cmd);
  // An unknown "$" verb is answered as a known one is: a player learns nothing
  // of what scripts may run.
  const bool forScripts = c != nullptr ? c->use == internal::Use::kScripts : cmd.starts_with('$');
  if (forScripts && !scripting) {
    msg.actor->SendBad("Ehh?");
    return;
  }
  if (c == nullptr) {
    msg.actor->SendBad("Eh?");
    return;
  }
  if (c->gate != nullptr && !*c->gate) {
    msg.actor->SendBad(c->name, " command is not available. Server not running with configuration option ", c->gateKey,
                       "=true");
    return;
  }
  c->run(*this);
}

void State::messenger() {
  if (actor) {
    const auto p = attr::FindPlayer(actor);
    if (p->Found()) msg.actor->Deliver(*p);
  }
  if (participant && msg.participant->Len() > 0) {
    const auto p = attr::FindPlayer(participant);
    if (p->Found()) msg.participant->Deliver(*p);
  }
  std::vector<std::shared_ptr<has::Player>> players;  // keeps the recipients alive for the write
  std::vector<has::Writer*> writers;
  for (const auto& [inventory, buffer] : msg.observers.Entries()) {
    if (buffer->Len() == 0) continue;
    players.clear();
    writers.clear();
    for (const auto& t : inventory->Contents()) {
      if (t == actor || t == participant) continue;
      auto p = attr::FindPlayer(t);
      if (!p->Found()) continue;
      writers.push_back(p.get());
      players.push_back(std::move(p));
    }
    buffer->Deliver(writers);
  }
  msg.Deallocate();
}

void State::script(bool actorHears, bool participantHears, bool observersHear,
                   std::initializer_list<std::string_view> line) {
  std::string joined;
  for (const auto w : line) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(w);
  }
  auto savedInput = input;
  auto savedWords = words;
  auto savedCmd = cmd;
  const bool savedScripting = scripting;
  const bool actorSilent = msg.actor->SilentMode();
  const bool participantSilent = msg.participant->SilentMode();
  msg.actor->SetSilentMode(!actorHears);
  msg.participant->SetSilentMode(!participantHears);
  // Remember which observer buffers were silent to begin with (a crowded
  // location's is), so that each gets back exactly what it had.
  auto [wasSilent, wasHeard] = msg.observers.Silent(!observersHear);

  tokenizeInput(joined);
  ok = false;
  scripting = true;
  dispatchHandler();

  msg.actor->SetSilentMode(actorSilent);
  msg.participant->SetSilentMode(participantSilent);
  wasSilent.Silent(true);
  wasHeard.Silent(false);
  input = std::move(savedInput);
  words = std::move(savedWords);
  cmd = std::move(savedCmd);
  scripting = savedScripting;
}

std::shared_ptr<has::Inventory> State::Here() const { return where ? where : attr::FindInventory(nullptr); }

std::shared_ptr<has::Thing> State::Search(std::string_view word) const {
  if (auto t = Here()->Search(word)) return t;
  return attr::FindInventory(actor)->Search(word);
}

}  // namespace cmd
