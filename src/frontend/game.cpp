#include "frontend/internal/states.hpp"

#include <cassert>
#include <memory>

#include "attr/attr.hpp"
#include "cmd/cmd.hpp"
#include "logging/log.hpp"
#include "message/buffer.hpp"
#include "persist/persist.hpp"
#include "players/players.hpp"

namespace frontend::internal {

namespace {

// Play: every line is a command of the player's thing. The front end sends
// nothing itself here; the command layer writes through the Player attribute.
class Game : public std::enable_shared_from_this<Game> {
 public:
  explicit Game(Front& fe) : fe_(fe) {}

  void GameInit() {
    assert(fe_.player != nullptr);
    // A saved place comes first; what the player carried is in their hands
    // before they appear.
    auto start = persist::Restore(fe_.player, fe_.account);
    if (!start) start = attr::NullStart()->Pick();
    if (!start || !start->Found()) {
      // Only a world that failed to load has no start; the menu stays, so the
      // player can try again or leave.
      logging::Printf("No start location for %s to enter the world", attr::FindName(fe_.player)->NameText("Someone"));
      fe_.buf->Send(message::kBad, "There is nowhere to enter the world just now, please try again later.",
                    message::kReset);
      return;
    }
    message::ReleaseBuffer(std::move(fe_.buf));
    fe_.buf.reset();
    {
      const attr::LockSet locks({start, attr::FindInventory(fe_.player)});
      attr::FindPlayer(fe_.player)->SetPromptStyle(has::PromptStyle::kMarker);
      start->Add(fe_.player);
      start->Enable(fe_.player);
      players::Add(fe_.player);
      persist::Entered(fe_.player, fe_.account);
    }
    // Arriving takes its own locks, so it runs once both are released.
    cmd::Script(fe_.player, "$POOF");
    fe_.Next(shared_from_this(), &Game::gameProcess);
  }

 private:
  // A player whom the command took out of the world (QUIT) is back in the menu.
  void gameProcess() {
    cmd::Parse(fe_.player, fe_.In());
    if (players::Find(fe_.player)) return;
    fe_.buf = message::AcquireBuffer();
    fe_.buf->SetOmitLF(true);
    NewMenu(fe_);
  }

  Front& fe_;
};

}  // namespace

void NewGame(Front& fe) { std::make_shared<Game>(fe)->GameInit(); }

}  // namespace frontend::internal
