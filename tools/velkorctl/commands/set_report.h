#pragma once

#include "set_plan.h"

namespace velkorctl {

// Says what the plan found or did; a refusal or a failure ends the command.
void ReportSet(const SetPlan& plan);

}  // namespace velkorctl
