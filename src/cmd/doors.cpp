// Working doors: OPEN and CLOSE. A door's two sides stand in the two locations
// it joins and share one state, so both commands hold both locations' locks and
// tell the players on both sides. A door returning to its initial state runs
// the same commands itself.
#include <memory>
#include <string>
#include <string_view>

#include "attr/attr.hpp"
#include "cmd/command.hpp"
#include "text/title.hpp"

namespace cmd {

namespace {

// The texts in which OPEN and CLOSE differ.
struct Wording {
  std::string_view what;     // "What did you want to open?"
  std::string_view toDo;     // "' to open."
  std::string_view cannot;   // "You cannot open "
  std::string_view already;  // " is already open."
  std::string_view you;      // "You open "
  std::string_view does;     // " opens "
  std::string_view happens;  // " opens."
};

constexpr Wording kOpening{"What did you want to open?",
                           "' to open.",
                           "You cannot open ",
                           " is already open.",
                           "You open ",
                           " opens ",
                           " opens."};
constexpr Wording kClosing{"What did you want to close?",
                           "' to close.",
                           "You cannot close ",
                           " is already closed.",
                           "You close ",
                           " closes ",
                           " closes."};

// OPEN when opening, CLOSE otherwise.
void work(State& s, bool opening) {
  const Wording& w = opening ? kOpening : kClosing;
  if (s.words.empty()) {
    s.msg.actor->SendInfo(w.what);
    return;
  }
  const auto& word = s.words.front();
  // Only the side the actor stands on: the other side is a thing of its own.
  const auto t = s.Here()->Search(word);
  if (!t) {
    s.msg.actor->SendBad("You see no '", word, w.toDo);
    return;
  }
  const auto name = NameOf(t, word);
  const auto door = attr::FindDoor(t);
  if (!door->Found()) {
    s.msg.actor->SendBad(w.cannot, name, ".");
    return;
  }
  if (opening ? door->Opened() : door->Closed()) {
    s.msg.actor->SendInfo(text::TitleFirst(name), w.already);
    return;
  }
  // Nothing changes before the far side is held too: the state is shared with
  // the door's other side there, and its players are told in the same pass.
  const auto far = attr::FindExits(s.Here()->Parent())->LeadsTo(door->Direction());
  if (!s.CanLock(far)) {
    s.AddLock(far);
    return;
  }
  if (opening) {
    door->Open();
  } else {
    door->Close();
  }
  // The exits' doors changed on both sides: the maps of the players there hear
  // of them again with this pass's delivery.
  for (const auto& side : {s.Here(), far}) {
    if (!side) continue;  // a door with no exit behind it has one side
    for (const auto& t : side->Contents()) attr::FindPlayer(t)->LocationChanged();
  }
  const auto title = text::TitleFirst(name);
  if (t == s.actor) {
    // The door returning to its initial state: nobody did it.
    s.msg.observers.Find(far)->SendInfo(title, w.happens);
    s.msg.observer->SendInfo(title, w.happens);
  } else {
    s.msg.actor->SendGood(w.you, name, ".");
    s.msg.observer->SendInfo(NameOf(s.actor, "Someone"), w.does, name, ".");
    s.msg.observers.Find(far)->SendInfo(title, w.happens);
  }
  s.ok = true;
}

}  // namespace

void DoOpen(State& s) { work(s, true); }

void DoClose(State& s) { work(s, false); }

}  // namespace cmd
