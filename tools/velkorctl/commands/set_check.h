#pragma once

#include "outcome.h"

namespace velkorctl {

// Checks every change before the first is made; a value that is already
// current is not to be written. With persist, a .link file in the way
// refuses the command here (CommandError), while nothing is changed.
SetPlan CheckSet(const std::vector<Request>& requests, const Selection& selection, const SetOptions& options);

}  // namespace velkorctl
