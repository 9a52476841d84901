#pragma once

#include "outcome.h"

namespace velkorctl {

// Makes what the checks found to make, unless they refused or it is a dry
// run: the writes, the restarts, keeping them, what the records then say,
// and with persist the .link files.
void ApplySet(SetPlan& plan);

}  // namespace velkorctl
