// A restart as the commands make it: what the library says it takes down
// and puts back (on the live Linux machine; elsewhere there is no plan),
// and the restart itself with the signals held. The words for both are
// result.h's.
#pragma once

#include <optional>

#include "outcome.h"

namespace velkorctl::restart {

// The plan for the adapter at index, its items asked for right after it;
// empty where the library has none.
std::optional<RestartPlan> PlanOf(unsigned index);

// ResetNIC(index) with SIGINT, SIGTERM and SIGHUP held until it returns
// (held_signals.h).
Answer Restart(unsigned index);

}  // namespace velkorctl::restart
