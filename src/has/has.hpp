#pragma once

// Every interface of the world model.
#include "has/descriptive.hpp"
#include "has/door.hpp"
#include "has/exits.hpp"
#include "has/inventory.hpp"
#include "has/thing.hpp"
#include "has/timed.hpp"
#include "has/veto.hpp"
