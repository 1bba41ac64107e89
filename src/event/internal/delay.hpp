#pragma once

#include "logging/format.hpp"

// The rules that decide when an event runs, apart so that they can be checked
// without waiting for timers.
namespace event::internal {

// The time an event waits: whole seconds of delay plus a random 0 to j - 1 whole
// seconds, j being the whole seconds of jitter (fractions dropped, a negative or
// sub-second jitter adds nothing), and never less than one second. Saturates at
// the longest duration there is.
logging::Duration EventDelay(logging::Duration delay, logging::Duration jitter);

// Whether an event whose task has woken is cancelled (true) or delivered. When
// its handle was fired and its timer has expired as well, either is chosen with
// equal chance.
bool Cancelled(bool fired, bool expired);

}  // namespace event::internal
