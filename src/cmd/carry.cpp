// Moving things between a location, a player and containers: GET, DROP, PUT,
// TAKE, and JUNK, which takes a thing out of the game. Whatever is picked up
// stops its timers, whatever is put down starts its clean-up, whatever is junked
// goes back to its origin to be reset or is freed.
#include <memory>
#include <string>

#include "attr/attr.hpp"
#include "cmd/command.hpp"
#include "text/title.hpp"

namespace cmd {

namespace {

// Sends the veto's message as a refusal; true when there was one.
bool refused(State& s, const std::shared_ptr<has::Veto>& veto) {
  if (!veto) return false;
  s.msg.actor->SendBad(veto->Message());
  return true;
}

// A thing taken into someone's hands stops its clean-up and its random
// action; a resettable thing may leave a fresh copy in its place, and the copy
// is what the taker gets.
std::shared_ptr<has::Thing> pickUp(const std::shared_ptr<has::Thing>& t) {
  attr::FindCleanup(t)->Abort();
  attr::FindAction(t)->Abort();
  if (auto copy = attr::FindReset(t)->Spawn()) return copy;
  return t;
}

// Asks for the locks of the origins of t and of everything inside it, where a
// junked thing goes back to.
void lockOrigins(State& s, const std::shared_ptr<has::Thing>& t) {
  s.AddLock(attr::FindLocate(t)->Origin());
  for (const auto& inner : attr::FindInventory(t)->Contents()) lockOrigins(s, inner);
}

// Whether anything inside t, at any depth, refuses to be junked.
bool vetoed(const std::shared_ptr<has::Thing>& t) {
  for (const auto& inner : attr::FindInventory(t)->Contents()) {
    if (attr::FindVetoes(inner)->Check({"JUNK"}) || vetoed(inner)) return true;
  }
  return false;
}

}  // namespace

void DoGet(State& s) {
  if (s.words.empty()) {
    s.msg.actor->SendInfo("You go to get... something?");
    return;
  }
  const auto& word = s.words.front();
  // Only the location: what is carried is got already.
  const auto t = s.Here()->Search(word);
  if (!t) {
    s.msg.actor->SendBad("You see no '", word, "' to get.");
    return;
  }
  if (t == s.actor) {
    s.msg.actor->SendInfo("Trying to pick youreself up by your bootlaces?");
    return;
  }
  const auto carried = attr::FindInventory(s.actor);
  if (!carried->Found()) {
    s.msg.actor->SendBad("You can't carry anything!");
    return;
  }
  const auto name = NameOf(t, word);
  if (refused(s, attr::FindVetoes(t)->Check({"GET"}))) return;
  if (refused(s, attr::FindVetoes(s.Here()->Parent())->Check({"GET"}))) return;
  if (attr::FindNarrative(t)->Found()) {
    s.msg.actor->SendBad("For some reason you cannot get ", name, ".");
    return;
  }
  s.where->Move(pickUp(t), carried);
  s.msg.actor->SendGood("You get ", name, ".");
  s.msg.observer->SendInfo("You see ", NameOf(s.actor, "Someone"), " get ", name, ".");
  s.ok = true;
}

void DoDrop(State& s) {
  if (s.words.empty()) {
    s.msg.actor->SendInfo("You go to drop... something?");
    return;
  }
  const auto& word = s.words.front();
  const auto carried = attr::FindInventory(s.actor);
  if (carried->Empty()) {
    s.msg.actor->SendBad("You don't have anything to drop.");
    return;
  }
  const auto t = carried->Search(word);
  if (!t) {
    s.msg.actor->SendBad("You have no '", word, "' to drop.");
    return;
  }
  if (refused(s, attr::FindVetoes(t)->Check({"DROP"}))) return;
  if (refused(s, attr::FindVetoes(s.Here()->Parent())->Check({"DROP"}))) return;
  // With no location to drop into the thing would stay in the actor's hands
  // with its clean-up running, and the clean-up would junk it from there.
  if (!s.where) return;
  const auto name = NameOf(t, word);
  carried->Move(t, s.where);
  attr::FindCleanup(t)->Schedule();
  attr::FindAction(t)->Schedule();
  s.msg.actor->SendGood("You drop ", name, ".");
  s.msg.observer->SendInfo(NameOf(s.actor, "Someone"), " drops ", name, ".");
  s.ok = true;
}

void DoPut(State& s) {
  if (s.words.empty()) {
    s.msg.actor->SendInfo("You go to put something into something else...");
    return;
  }
  const auto& word = s.words.front();
  const auto carried = attr::FindInventory(s.actor);
  const auto t = carried->Search(word);
  if (!t) {
    s.msg.actor->SendBad("You have no '", word, "' to put into anything.");
    return;
  }
  const auto name = NameOf(t, word);
  if (s.words.size() < 2) {
    s.msg.actor->SendBad("What did you want to put ", name, " into?");
    return;
  }
  const auto& into = s.words[1];
  auto c = carried->Search(into);
  if (!c) {
    if (!s.where) {
      s.msg.actor->SendBad("There is no '", into, "' to put ", name, " into.");
      return;
    }
    c = s.where->Search(into);
    if (!c) {
      s.msg.actor->SendBad("You see no '", into, "' to put ", name, " into.");
      return;
    }
  }
  const auto who = NameOf(s.actor, "Someone");
  if (c == t) {
    s.msg.actor->SendInfo("It might be interesting putting ", name,
                          " inside itself, but probably paradoxical as well.");
    s.msg.observer->SendInfo(who, " seems to be trying to turn ", name, " into a paradox.");
    return;
  }
  const auto container = NameOf(c, into);
  const auto inside = attr::FindInventory(c);
  if (!inside->Found()) {
    s.msg.actor->SendBad("You cannot put ", name, " into ", container, ".");
    return;
  }
  if (refused(s, attr::FindVetoes(t)->Check({"DROP", "PUT"}))) return;
  if (refused(s, attr::FindVetoes(c)->Check({"PUT"}))) return;
  carried->Move(t, inside);
  // In a bag someone carries the thing is still in someone's hands.
  if (!inside->Carried()) attr::FindCleanup(t)->Schedule();
  s.msg.actor->SendGood("You put ", name, " into ", container, ".");
  s.msg.observer->SendInfo("You see ", who, " put something into ", container, ".");
  s.ok = true;
}

void DoTake(State& s) {
  if (s.words.empty()) {
    s.msg.actor->SendInfo("You go to take something out of something else...");
    return;
  }
  const auto& word = s.words.front();
  if (s.words.size() < 2) {
    s.msg.actor->SendBad("What did you want to take '", word, "' out of?");
    return;
  }
  const auto& from = s.words[1];
  const auto carried = attr::FindInventory(s.actor);
  auto c = carried->Search(from);
  if (!c) {
    if (!s.where) {
      s.msg.actor->SendBad("You see no '", from, "' to take anything from.");
      return;
    }
    c = s.where->Search(from);
    if (!c) {
      s.msg.actor->SendBad("You see no '", from, "' to take things out of.");
      return;
    }
  }
  const auto container = NameOf(c, from);
  const auto inside = attr::FindInventory(c);
  if (!inside->Found()) {
    // This refusal has no full stop.
    s.msg.actor->SendBad("You cannot take anything from ", container);
    return;
  }
  const auto who = NameOf(s.actor, "Someone");
  const auto t = inside->Search(word);
  if (!t) {
    s.msg.actor->SendBad(text::TitleFirst(container), " does not seem to contain ", word, ".");
    s.msg.observer->SendInfo("You see ", who, " rummage around in ", container, ".");
    return;
  }
  const auto name = NameOf(t, word);
  if (!carried->Found()) {
    s.msg.actor->SendBad("You have nowhere to put ", name, " if you remove it from ", container, ".");
    return;
  }
  if (refused(s, attr::FindVetoes(t)->Check({"TAKE", "GET"}))) return;
  if (refused(s, attr::FindVetoes(c)->Check({"TAKE"}))) return;
  if (attr::FindNarrative(t)->Found()) {
    s.msg.actor->SendBad("For some reason you cannot take ", name, " from ", container, ".");
    s.msg.observer->SendInfo("You see ", who, " having trouble removing something from ", container, ".");
    return;
  }
  inside->Move(pickUp(t), carried);
  s.msg.actor->SendGood("You take ", name, " from ", container, ".");
  s.msg.observer->SendInfo("You see ", who, " take something from ", container, ".");
  s.ok = true;
}

void DoJunk(State& s) {
  if (s.words.empty()) {
    s.msg.actor->SendInfo("You go to junk... something?");
    return;
  }
  const auto& word = s.words.front();
  // What the actor carries comes first: of a thing in hand and one lying
  // about that answer to the same word, the one in hand goes.
  auto t = attr::FindInventory(s.actor)->Search(word);
  if (!t) t = s.Here()->Search(word);
  if (!t) {
    s.msg.actor->SendBad("You see no '", word, "' to junk.");
    return;
  }
  const auto name = NameOf(t, word);
  if (attr::FindNarrative(t)->Found()) {
    s.msg.actor->SendBad("You cannot junk ", name, ".");
    return;
  }
  // The origins may be other locations: nothing is checked or changed
  // before the pass that holds all their locks.
  const auto n = s.locks.size();
  lockOrigins(s, t);
  if (s.locks.size() != n) return;
  if (refused(s, attr::FindVetoes(t)->Check({"JUNK"}))) return;
  if (vetoed(t)) {
    s.msg.actor->SendBad(text::TitleFirst(name), " seems to contain something that cannot be junked.");
    return;
  }
  attr::SendHome(t);
  s.msg.actor->SendGood("You junk ", name, ".");
  s.msg.observer->SendInfo("You see ", NameOf(s.actor, "Someone"), " junk ", name, ".");
  s.ok = true;
}

}  // namespace cmd
