// Commands the world runs by itself; their "$" verbs are refused to players.
// By the time an event's command runs, the world may have moved on: each looks
// the thing up again where it expects it and does nothing when it is gone.
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "attr/attr.hpp"
#include "cmd/command.hpp"

namespace cmd {

namespace {

// The GMCP package of the character's own figures.
constexpr std::string_view kCharPackage = "Char";

// Someone there to notice, and not so many that nobody would.
bool watched(const std::shared_ptr<has::Inventory>& inv) { return inv->Players() && !inv->Crowded(); }

}  // namespace

// A thing acting now and then: "$ACTION" and its UID, with the thing as actor.
void DoAction(State& s) {
  if (s.words.empty()) return;
  const auto here = s.Here();
  const auto t = here->Search(s.words.front());
  // Gone from where it acted: whatever moved it has seen to its timer. Its
  // action called off (taken, junked) after the event woke but before it got
  // the lock: acting now would restart what was stopped.
  if (!t || !attr::FindAction(t)->Queued()) return;
  if (watched(here)) {
    const auto oa = attr::FindOnAction(t);
    // Nothing to show: the action stops for good.
    if (!oa->Found()) return;
    if (s.actor->UID() != t->UID()) s.msg.actor->SendInfo(oa->ActionText());
    s.msg.observer->SendInfo(oa->ActionText());
  }
  attr::FindAction(t)->Schedule();
  s.ok = true;
}

// A thing waiting, disabled, at its origin comes back into play: "$RESET",
// with the thing as actor.
void DoReset(State& s) {
  const auto origin = attr::FindLocate(s.actor)->Origin();
  if (!origin) return;
  if (!s.CanLock(origin)) {
    s.AddLock(origin);
    return;
  }
  const auto onReset = attr::FindOnReset(s.actor);
  const std::string text = onReset->ResetText();
  const bool inLocation = attr::FindExits(origin->Parent())->Found();
  // Back into a container without a text of its own, or with an empty text:
  // nobody is told, and the action is not restarted.
  if ((!inLocation && !onReset->Found()) || (onReset->Found() && text.empty())) {
    origin->Enable(s.actor);
    s.ok = true;
    return;
  }

  // The location holding the origin: outwards until a thing with exits.
  std::shared_ptr<has::Inventory> location = origin;
  for (auto p = origin->Parent(); !attr::FindExits(p)->Found(); p = location->Parent()) {
    location = attr::FindLocate(p)->Where();
    if (!location) break;
  }
  if (location && !s.CanLock(location)) {
    s.AddLock(location);
    return;
  }

  const std::string noticed = "You notice " + NameOf(s.actor, "something") + " that you didn't see before.";
  if (location && watched(location)) s.msg.observers.Find(location)->SendInfo(onReset->Found() ? text : noticed);
  if (origin != location && watched(origin)) s.msg.observers.Find(origin)->SendInfo(noticed);
  attr::FindReset(s.actor)->Abort();
  origin->Enable(s.actor);
  attr::FindAction(s.actor)->Schedule();
  s.ok = true;
}

// A thing left lying about leaves the game: "$CLEANUP" and its UID, with the
// thing as actor. The junking does the work and asks for the locks it needs.
void DoCleanup(State& s) {
  if (s.words.empty()) return;
  const std::string uid = s.words.front();
  const auto here = s.Here();
  const auto t = here->Search(uid);
  // Picked up while the event was on its way to the lock: junking it now
  // would take it out of a player's hands. Inside a container that someone
  // picked up since, its own clean-up still stands and goes ahead.
  if (!t || !attr::FindCleanup(t)->Queued()) return;
  const auto onCleanup = attr::FindOnCleanup(t);
  const std::string text = onCleanup->CleanupText();
  if ((onCleanup->Found() && text.empty()) || !watched(here)) {
    s.ScriptNone("junk", uid);
    return;
  }
  const std::string m = onCleanup->Found()
                            ? text
                            : "You are sure you noticed " + NameOf(t, "something") + " here, but you can't see it now.";
  const auto locks = s.locks.size();
  s.ScriptNone("junk", uid);
  // Told only on the pass in which the junk took place: not when it asked for
  // more locks, nor when something vetoed it.
  if (s.locks.size() != locks || !s.ok) return;
  if (s.actor->UID() != t->UID()) s.msg.actor->SendInfo(m);
  s.msg.observer->SendInfo(m);
  s.ok = true;
}

// A player arriving in the world. A reload that replaced the place they were
// given while they entered has freed it (its thing is gone): they arrive at a
// start instead.
void DoPoof(State& s) {
  if (s.where && !s.where->Parent()) {
    const auto start = attr::NullStart()->Pick();
    if (start && !s.CanLock(start)) {
      s.AddLock(start);
      return;
    }
    if (start) {
      s.where->Move(s.actor, start);
      s.where = start;
    }
  }
  s.msg.observer->SendGood("There is a cloud of smoke from which ", NameOf(s.actor, "Someone"),
                           " emerges coughing and spluttering.");
  // A MUD client learns whose character it plays once, as it enters.
  if (const auto player = attr::FindPlayer(s.actor); player->Supports(kCharPackage)) {
    player->SendData("Char.Base", nlohmann::json{{"name", NameOf(s.actor, "Someone")}}.dump(
                                      -1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  s.ScriptActor("LOOK");
}

}  // namespace cmd
