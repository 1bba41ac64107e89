#include "frontend/internal/states.hpp"

#include <memory>

#include "message/buffer.hpp"

namespace frontend::internal {

namespace {

// The main menu, between login and the world.
class Menu : public std::enable_shared_from_this<Menu> {
 public:
  explicit Menu(Front& fe) : fe_(fe) {}

  void MenuDisplay() {
    fe_.buf->Send("\n  Main Menu\n  ---------\n\n  1. Enter game\n  0. Quit\n\nSelect an option:");
    fe_.Next(shared_from_this(), &Menu::menuProcess);
  }

 private:
  // The whole trimmed line is the choice: "1 " is 1, "01" and "1x" are not.
  void menuProcess() {
    const std::string_view in = fe_.In();
    if (in.empty()) return;
    if (in == "0") {
      fe_.Close();
      return;
    }
    if (in == "1") {
      NewGame(fe_);
      return;
    }
    fe_.buf->Send(message::kBad, "Invalid option selected.", message::kReset);
  }

  Front& fe_;
};

}  // namespace

void NewMenu(Front& fe) { std::make_shared<Menu>(fe)->MenuDisplay(); }

}  // namespace frontend::internal
