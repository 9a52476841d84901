#include "restart_plan.h"

#include "held_signals.h"
#include "linux_extras.h"

namespace velkorctl::restart {

std::optional<RestartPlan> PlanOf(unsigned index) {
    const std::optional<VelkorRestartPlan> counts = linux_extras::RestartPlan(index);
    if (!counts) return std::nullopt;
    return RestartPlan{*counts, linux_extras::RestartItems(index, counts->items)};
}

Answer Restart(unsigned index) {
    const HeldSignals held;
    return Answered(ResetNIC(index));
}

}  // namespace velkorctl::restart
