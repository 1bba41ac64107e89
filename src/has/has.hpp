#pragma once

// Every interface of the world model.
#include "has/containment.hpp"
#include "has/descriptive.hpp"
#include "has/model.hpp"
#include "has/passages.hpp"
#include "has/timers.hpp"
#include "has/vetoes.hpp"
