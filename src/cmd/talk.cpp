// Players noticing one another and managing their stay: SAY, SNEEZE, WHO, QUIT
// and COMMANDS.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "cmd/command.hpp"
#include "cmd/internal/verbs.hpp"
#include "persist/persist.hpp"
#include "players/players.hpp"
#include "text/fold.hpp"
#include "text/unicode.hpp"

namespace cmd {

namespace {

using Levels = std::vector<std::vector<std::shared_ptr<has::Inventory>>>;

// Asks for the lock of every location of the given levels not yet held;
// true when one was asked for. Exits are read without locks, so the
// locations are known before the pass that sends to them.
bool lockLevel(State& s, const std::vector<std::shared_ptr<has::Inventory>>& level) {
  bool added = false;
  for (const auto& inv : level) {
    if (!s.CanLock(inv)) {
      s.AddLock(inv);
      added = true;
    }
  }
  return added;
}

Levels earshot(const State& s, int moves) { return attr::FindExits(s.Here()->Parent())->Within(moves, s.where); }

// Control characters would let one player drive another's terminal (an ESC
// starts a control sequence, and 8-bit terminals take C1 bytes as such), so
// they are taken out of what is said: C0, DEL and the C1 code points, and the
// Unicode characters that turn or break the rest of a listener's line. So is
// every byte that is not part of valid UTF-8: a 255 among them is a telnet
// command to the listeners' clients.
std::string speakable(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (std::size_t i = 0; i < word.size();) {
    const auto r = text::DecodeRune(word, i);
    const bool control = r.value < 0x20 || (r.value >= 0x7F && r.value <= 0x9F) || text::IsLayoutControl(r.value);
    if (r.valid && !control) out.append(word.substr(i, r.size));
    i += r.size;
  }
  return out;
}

// What a SAY is to the chat windows of MUD clients.
void sendChannelText(State& s, const std::string& said) {
  const bool actorHears = !s.msg.actor->SilentMode();
  const bool othersHear = !s.msg.observer->SilentMode() && !s.msg.observer->IsNull();
  std::string json;
  const auto tell = [&](const std::shared_ptr<has::Thing>& t) {
    const auto p = attr::FindPlayer(t);
    if (!p->Supports(has::kCommPackage)) return;
    if (json.empty()) {
      json = nlohmann::json{{"channel", "say"}, {"talker", NameOf(s.actor, "Someone")}, {"text", said}}.dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    p->SendData("Comm.Channel.Text", json);
  };
  if (actorHears) tell(s.actor);
  if (!othersHear) return;
  for (const auto& t : s.Here()->Contents()) {
    if (t != s.actor) tell(t);
  }
}

}  // namespace

void DoSay(State& s) {
  std::string said;
  for (const auto& w : s.input) {
    auto clean = speakable(w);
    if (clean.empty()) continue;
    if (!said.empty()) said.push_back(' ');
    said += clean;
  }
  // Nothing left once the control characters are gone is nothing said.
  if (s.words.empty() || said.empty()) {
    s.msg.actor->SendInfo("What did you want to say?");
    return;
  }
  const auto contents = s.Here()->Contents();
  const bool listener = std::any_of(contents.begin(), contents.end(),
                                    [&s](const auto& t) { return t != s.actor && attr::FindPlayer(t)->Found(); });
  if (!listener) {
    s.msg.actor->SendInfo("Talking to yourself again?");
    return;
  }
  const auto around = earshot(s, 1);
  bool added = false;
  for (const auto& level : around) added = lockLevel(s, level) || added;
  if (added) return;

  s.msg.actor->SendGood("You say: ", said);
  s.msg.observer->SendInfo(NameOf(s.actor, "Someone"), " says: ", said);
  s.msg.observers.Filter(around[1]).SendInfo("You hear talking nearby.");
  sendChannelText(s, said);
  s.ok = true;
}

void DoSneeze(State& s) {
  Levels around;
  for (const int radius : {1, 2}) {
    around = earshot(s, radius);
    for (const auto& level : around) {
      if (lockLevel(s, level)) return;
    }
  }
  s.msg.actor->SendGood("You sneeze. Aaahhhccchhhooo!");
  s.msg.observer->SendInfo("You see ", NameOf(s.actor, "Someone"), " sneeze.");
  // Within lists a place once, at its nearest level.
  s.msg.observers.Filter(around[1]).SendInfo("You hear a loud sneeze.");
  s.msg.observers.Filter(around[2]).SendInfo("You hear a sneeze.");
  s.ok = true;
}

void DoWho(State& s) {
  const auto names = players::List(s.actor);
  if (names.empty()) {
    s.msg.actor->SendInfo("You are all alone in this world.");
    return;
  }
  for (const auto& n : names) s.msg.actor->Send(n);
  s.msg.actor->Send("");
  const bool one = names.size() == 1;
  s.msg.actor->Send(one ? "There is currently " : "There are currently ", std::to_string(names.size()), " other player",
                    one ? "." : "s.");
  s.msg.observer->SendInfo("You see ", NameOf(s.actor, "Someone"), " concentrate for a moment.");
  s.ok = true;
}

void DoQuit(State& s) {
  const auto name = NameOf(s.actor, "someone");
  // With saving on, what the player carries leaves with them. Otherwise, or
  // beyond what a saved state holds, each carried thing is dropped as if the
  // player had typed it, and a saved state keeps only the place.
  if (!persist::Leave(s.actor)) {
    const auto n = s.locks.size();
    for (const auto& t : attr::FindInventory(s.actor)->Contents()) {
      s.ScriptAll("DROP", t->UID());
      if (s.locks.size() != n) return;
    }
    persist::Leave(s.actor);
  }
  attr::FindPlayer(s.actor)->SetPromptStyle(has::PromptStyle::kNone);
  if (s.where) {
    s.msg.observer->SendInfo(name, " gives a strangled cry of 'Bye Bye', slowly fades away and is gone.");
    s.where->Disable(s.actor);
    s.where->Remove(s.actor);
  }
  s.msg.actor->SendGood("You leave this world behind.");
  players::Remove(s.actor);
  s.ok = true;
}

void DoCommands(State& s) {
  auto all = Verbs();  // sorted
  std::erase_if(
      all, [](const std::string& v) { return v.empty() || internal::FindCommand(v)->use != internal::Use::kPlayers; });
  if (all.empty()) {
    s.ok = true;
    return;
  }
  std::size_t width = 0;
  for (const auto& v : all) width = std::max(width, v.size());
  const std::size_t columns = std::max<std::size_t>(1, 80 / (width + 2));
  const std::size_t rows = (all.size() + columns - 1) / columns;
  // Visible spaces survive folding as blanks, so the columns stay aligned.
  for (std::size_t r = 0; r < rows; ++r) {
    std::string line;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::size_t i = r + rows * c;
      if (i >= all.size()) continue;
      line += all[i];
      for (std::size_t k = all[i].size(); k < width + 2; ++k) line += text::kVisibleSpace;
    }
    s.msg.actor->Send(line);
  }
  s.ok = true;
}

}  // namespace cmd
