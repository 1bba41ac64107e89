// Finding out where one is and walking about: LOOK, the twenty direction verbs,
// EXAMINE, READ and INVENTORY.
#include <memory>
#include <string>

#include "attr/attr.hpp"
#include "cmd/command.hpp"
#include "text/ansi.hpp"
#include "text/title.hpp"

namespace cmd {

namespace {

constexpr std::string_view kCyan = text::ansi::kCyan;

}  // namespace

// Here() gives the null inventory, not a null pointer, when the actor is in no location, so the
// lines below need no check and the title can fall back to "Somewhere".
void DoLook(State& s) {
  auto* actor = s.msg.actor;
  const auto here = s.Here();
  const auto l = here->Parent();
  actor->Send(kCyan, text::TitleFirst(NameOf(l, "Somewhere")), message::kReset);
  // The descriptions start on a line of their own and run together as one
  // paragraph.
  actor->Send("");
  for (const auto& d : attr::FindAllDescription(l)) actor->Append(d->DescriptionText());
  actor->Send("");

  // The buffer's length is compared after the listing: the separating blank line is sent only if
  // somebody or something was listed.
  const int before = actor->Len();
  if (here->Crowded()) {
    actor->Send(message::kGood, "You see a crowd here.");
  } else {
    const auto contents = here->Contents();
    // Two passes, so that players come before things whatever the order of the contents; both
    // leave out the actor.
    for (const auto& t : contents) {
      if (t == s.actor || !attr::FindPlayer(t)->Found()) continue;
      actor->Send(message::kGood, "You see ", NameOf(t, "someone"), " here.");
    }
    for (const auto& t : contents) {
      if (t == s.actor || attr::FindPlayer(t)->Found()) continue;
      actor->Send(message::kInfo, "You see ", NameOf(t, "something"), " here.");
    }
  }
  if (actor->Len() != before) actor->Send("");
  actor->Send(kCyan, attr::FindExits(l)->List());

  s.msg.observer->SendInfo(NameOf(s.actor, "Someone"), " starts looking around.");
  s.ok = true;
}

// Serves every direction verb, telling them apart by s.cmd. All refusals and the lock request come
// before the move, because a pass that adds a lock is run again from the top.
void DoMove(State& s) {
  const auto exits = attr::FindExits(s.Here()->Parent());
  if (!exits->Found()) {
    s.msg.actor->SendInfo("You can't see anywhere to go from here.");
    return;
  }
  const auto d = exits->NormalizeDirection(s.cmd);
  if (!d.Ok()) {
    s.msg.actor->SendBad("You wanted to go which way!?");
    return;
  }
  // A closed door stands in the location as a narrative and vetoes its way.
  for (const auto& n : s.Here()->Narratives()) {
    if (const auto veto = attr::FindVetoes(n)->Check({s.cmd})) {
      s.msg.actor->SendBad(veto->Message());
      return;
    }
  }
  const auto name = exits->ToName(d.direction);
  const auto to = exits->LeadsTo(d.direction);
  if (!to) {
    s.msg.actor->SendBad("You can't go ", name, " from here!");
    return;
  }
  // The destination becomes known only here, so the first pass usually ends at this point and the
  // next one repeats the checks above while holding both locks.
  if (!s.CanLock(to)) {
    s.AddLock(to);
    return;
  }

  // Kept because s.where is overwritten below, while those left behind still have to be told.
  const auto from = s.where;
  from->Move(s.actor, to);
  s.where = to;
  s.msg.observer = s.msg.observers.Find(to);
  const auto who = NameOf(s.actor, "someone");
  // Recipients are gathered at delivery, after the move, and the actor is skipped there, so the
  // mover does not read their own arrival.
  s.msg.observers.Find(from)->SendInfo("You see ", who, " go ", name, ".");
  s.msg.observers.Find(to)->SendInfo("You see ", who, " enter.");
  // LOOK describes s.where, which must already be the new location. The script also sets s.ok, so
  // the move reports LOOK's result.
  s.ScriptActor("LOOK");
}

void DoExamine(State& s) {
  if (s.words.empty()) {
    s.msg.actor->SendInfo("You examine this and that, find nothing special.");
    return;
  }
  const auto& word = s.words.front();
  const auto t = s.Search(word);
  if (!t) {
    s.msg.actor->SendBad("You see no '", word, "' to examine.");
    return;
  }
  // Both spellings are checked whichever was typed, so a veto on either one stops the command.
  if (const auto veto = attr::FindVetoes(t)->Check({"EXAMINE", "EXAM"})) {
    s.msg.actor->SendBad(veto->Message());
    return;
  }
  // A nameless thing is called by the word that found it, which is upper case by now.
  const auto name = NameOf(t, word);
  s.msg.actor->Send("You examine ", name, ".");
  for (const auto& d : attr::FindAllDescription(t)) s.msg.actor->Append(d->DescriptionText());
  // What a player carries is theirs to know.
  if (!attr::FindPlayer(t)->Found()) {
    const auto contents = attr::FindInventory(t)->List();
    if (!contents.empty()) s.msg.actor->Append(contents);
  }
  s.msg.observer->SendInfo(NameOf(s.actor, "Someone"), " studies ", name, ".");
  s.ok = true;
}

void DoRead(State& s) {
  if (s.words.empty()) {
    s.msg.actor->SendInfo("Did you want to read something specific?");
    return;
  }
  const auto& word = s.words.front();
  const auto t = s.Search(word);
  if (!t) {
    s.msg.actor->SendBad("You see no '", word, "' to read.");
    return;
  }
  const auto name = NameOf(t, "something");
  // Empty text covers a thing without writing as well as blank writing, and both are refused.
  const auto writing = attr::FindWriting(t)->WritingText();
  if (writing.empty()) {
    s.msg.actor->SendBad("You see no writing on ", name, " to read.");
    return;
  }
  s.msg.actor->Send("You read ", name, ". ", writing);
  s.msg.observer->SendInfo("You see ", NameOf(s.actor, "Someone"), " read ", name, ".");
  s.ok = true;
}

void DoInventory(State& s) {
  const auto carried = attr::FindInventory(s.actor)->Contents();
  // Empty hands end the command here with s.ok still false, and onlookers are told nothing.
  if (carried.empty()) {
    s.msg.actor->SendInfo("You are not carrying anything.");
    return;
  }
  s.msg.actor->Send("You are currently carrying:");
  for (const auto& t : carried) s.msg.actor->Send("  ", NameOf(t, "something"));
  s.msg.observer->SendInfo("You see ", NameOf(s.actor, "Someone"), " check over their gear.");
  s.ok = true;
}

}  // namespace cmd
