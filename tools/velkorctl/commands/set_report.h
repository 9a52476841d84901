#pragma once

#include "result.h"

namespace velkorctl {

// Says what the plan found or did, in its words; a refusal or a failure
// ends the command.
void ReportSet(const SetPlan& plan, const SetWords& said);

}  // namespace velkorctl
