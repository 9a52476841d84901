/*
 * Joins the library's restart counts and items into one plan, and separately runs the reset
 * itself.
 */
#include "restart_plan.h"

#include "held_signals.h"
#include "answer.h"
#include "linux_extras.h"

namespace velkorctl::restart {

std::optional<RestartPlan> PlanOf(unsigned index) {
    const std::optional<VelkorRestartPlan> counts = linux_extras::RestartPlan(index);
    if (!counts) return std::nullopt;
    std::optional<Answer> refusal;
    // A pending of 2 still returns a plan, with the refusal set; any other value leaves it empty.
    if (counts->pending == 2) refusal = Answered(NIC_ERR_RESTART);
    return RestartPlan{*counts, linux_extras::RestartItems(index, counts->items), std::move(refusal)};
}

Answer Restart(unsigned index) {
    // Named, so it lives until Answered has the result; an unnamed temporary would end before
    // ResetNIC runs.
    const HeldSignals held;
    return Answered(ResetNIC(index));
}

}  // namespace velkorctl::restart
