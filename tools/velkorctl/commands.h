// velkorctl's commands, each a short sequence of export calls. A command that
// cannot be carried out throws CommandError (machine.h) with the words of
// tools/common/status_text.h for the library's status.
#pragma once

#include <vector>

#include "arguments.h"
#include "report.h"

namespace velkorctl {

// A missing selector lists every adapter.
void List(const Selector* selector);
void Show(const Selector& selector);
// All requests are checked against the adapter's record first, the way
// the setters check them, and then made in order; a dry run stops after the
// checks and prints what would be written.
// persist: also make the change last (persist.h), checked with the rest.
void Set(const Selector& selector, const std::vector<Request>& requests, bool dryRun, bool restart, bool persist);
void Reset(const Selector& selector, bool dryRun);
void Props(const Selector& selector);
void Codes();
// For shell completion: the names an adapter can be given by, one a line.
void CompleteAdapters();

}  // namespace velkorctl
