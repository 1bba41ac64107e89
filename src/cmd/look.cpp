// Finding out where one is and walking about: LOOK, the twenty direction verbs,
// EXAMINE, READ and INVENTORY.
#include <memory>
#include <string>

#include "attr/attr.hpp"
#include "cmd/internal/state.hpp"
#include "text/ansi.hpp"
#include "text/title.hpp"

namespace cmd::internal {

namespace {

constexpr std::string_view kCyan = text::ansi::kCyan;

class look : public handler {
 public:
  void process(state& s) const override {
    auto* actor = s.msg.Actor;
    const auto here = s.here();
    const auto l = here->Parent();
    actor->Send(kCyan, text::TitleFirst(nameOf(l, "Somewhere")), message::kReset);
    // The descriptions start on a line of their own and run together as one
    // paragraph.
    actor->Send("");
    for (const auto& d : attr::FindAllDescription(l)) actor->Append(d->DescriptionText());
    actor->Send("");

    const int before = actor->Len();
    if (here->Crowded()) {
      actor->Send(message::kGood, "You see a crowd here.");
    } else {
      const auto contents = here->Contents();
      for (const auto& t : contents) {
        if (t == s.actor || !attr::FindPlayer(t)->Found()) continue;
        actor->Send(message::kGood, "You see ", nameOf(t, "someone"), " here.");
      }
      for (const auto& t : contents) {
        if (t == s.actor || attr::FindPlayer(t)->Found()) continue;
        actor->Send(message::kInfo, "You see ", nameOf(t, "something"), " here.");
      }
    }
    if (actor->Len() != before) actor->Send("");
    actor->Send(kCyan, attr::FindExits(l)->List());

    s.msg.Observer->SendInfo(nameOf(s.actor, "Someone"), " starts looking around.");
    s.ok = true;
  }
};

class move : public handler {
 public:
  void process(state& s) const override {
    const auto exits = attr::FindExits(s.here()->Parent());
    if (!exits->Found()) {
      s.msg.Actor->SendInfo("You can't see anywhere to go from here.");
      return;
    }
    const auto d = exits->NormalizeDirection(s.cmd);
    if (!d.ok()) {
      s.msg.Actor->SendBad("You wanted to go which way!?");
      return;
    }
    // A closed door stands in the location as a narrative and vetoes its way.
    for (const auto& n : s.here()->Narratives()) {
      if (const auto veto = attr::FindVetoes(n)->Check({s.cmd})) {
        s.msg.Actor->SendBad(veto->Message());
        return;
      }
    }
    const auto name = exits->ToName(d.direction);
    const auto to = exits->LeadsTo(d.direction);
    if (!to) {
      s.msg.Actor->SendBad("You can't go ", name, " from here!");
      return;
    }
    if (!s.CanLock(to)) {
      s.AddLock(to);
      return;
    }

    const auto from = s.where;
    from->Move(s.actor, to);
    s.where = to;
    s.msg.Observer = s.msg.Observers.Find(to);
    const auto who = nameOf(s.actor, "someone");
    s.msg.Observers.Find(from)->SendInfo("You see ", who, " go ", name, ".");
    s.msg.Observers.Find(to)->SendInfo("You see ", who, " enter.");
    s.scriptActor("LOOK");
  }
};

class examine : public handler {
 public:
  void process(state& s) const override {
    if (s.words.empty()) {
      s.msg.Actor->SendInfo("You examine this and that, find nothing special.");
      return;
    }
    const auto& word = s.words.front();
    const auto t = s.search(word);
    if (!t) {
      s.msg.Actor->SendBad("You see no '", word, "' to examine.");
      return;
    }
    if (const auto veto = attr::FindVetoes(t)->Check({"EXAMINE", "EXAM"})) {
      s.msg.Actor->SendBad(veto->Message());
      return;
    }
    const auto name = nameOf(t, word);
    s.msg.Actor->Send("You examine ", name, ".");
    for (const auto& d : attr::FindAllDescription(t)) s.msg.Actor->Append(d->DescriptionText());
    // What a player carries is theirs to know.
    if (!attr::FindPlayer(t)->Found()) {
      const auto contents = attr::FindInventory(t)->List();
      if (!contents.empty()) s.msg.Actor->Append(contents);
    }
    s.msg.Observer->SendInfo(nameOf(s.actor, "Someone"), " studies ", name, ".");
    s.ok = true;
  }
};

class read : public handler {
 public:
  void process(state& s) const override {
    if (s.words.empty()) {
      s.msg.Actor->SendInfo("Did you want to read something specific?");
      return;
    }
    const auto& word = s.words.front();
    const auto t = s.search(word);
    if (!t) {
      s.msg.Actor->SendBad("You see no '", word, "' to read.");
      return;
    }
    const auto name = nameOf(t, "something");
    const auto writing = attr::FindWriting(t)->WritingText();
    if (writing.empty()) {
      s.msg.Actor->SendBad("You see no writing on ", name, " to read.");
      return;
    }
    s.msg.Actor->Send("You read ", name, ". ", writing);
    s.msg.Observer->SendInfo("You see ", nameOf(s.actor, "Someone"), " read ", name, ".");
    s.ok = true;
  }
};

class inventory : public handler {
 public:
  void process(state& s) const override {
    const auto carried = attr::FindInventory(s.actor)->Contents();
    if (carried.empty()) {
      s.msg.Actor->SendInfo("You are not carrying anything.");
      return;
    }
    s.msg.Actor->Send("You are currently carrying:");
    for (const auto& t : carried) s.msg.Actor->Send("  ", nameOf(t, "something"));
    s.msg.Observer->SendInfo("You see ", nameOf(s.actor, "Someone"), " check over their gear.");
    s.ok = true;
  }
};

}  // namespace

void addLookingHandlers() {
  addHandler(std::make_shared<look>(), {"LOOK", "L"});
  addHandler(std::make_shared<move>(),
             {"N",     "NE",        "E",    "SE",        "S",     "SW",        "W",    "NW",        "U",  "D",
              "NORTH", "NORTHEAST", "EAST", "SOUTHEAST", "SOUTH", "SOUTHWEST", "WEST", "NORTHWEST", "UP", "DOWN"});
  addHandler(std::make_shared<examine>(), {"EXAMINE", "EXAM"});
  addHandler(std::make_shared<read>(), {"READ"});
  addHandler(std::make_shared<inventory>(), {"INVENTORY", "INV"});
}

}  // namespace cmd::internal
