// Commands the world runs by itself; their "$" verbs are refused to players.
#include <memory>

#include "cmd/internal/state.hpp"

namespace cmd::internal {

namespace {

// A player arriving in the world.
class poof : public handler {
 public:
  void process(state& s) const override {
    s.msg.Observer->SendGood("There is a cloud of smoke from which ", nameOf(s.actor, "Someone"),
                             " emerges coughing and spluttering.");
    s.scriptActor("LOOK");
  }
};

}  // namespace

void addEventHandlers() { addHandler(std::make_shared<poof>(), {"$POOF"}); }

}  // namespace cmd::internal
