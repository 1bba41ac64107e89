#pragma once

#include "frontend/internal/front.hpp"

// The states of the front end. Each New function creates its state object on the
// front end and runs its first display step, which sends a prompt and sets the
// next step.
namespace frontend::internal {

// The hub: asks for an account ID; a blank one leads to account creation.
void NewLogin(Front& fe);
void NewAccount(Front& fe);
void NewMenu(Front& fe);
// Puts the player into the world at a start location; stays in the menu when
// the world has none.
void NewGame(Front& fe);

}  // namespace frontend::internal
