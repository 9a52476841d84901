// velkorctl's commands, each a short sequence of export calls. A command that
// cannot be carried out throws CommandError (target.h) with the words of
// the machine in use for the library's status (words.h).
#pragma once

#include <string>
#include <vector>

#include "arguments.h"
#include "report.h"

namespace velkorctl {

// A selection of nothing lists every adapter. brief: one line per adapter,
// no header, no space inside a field.
void List(const Selection& selection, bool brief);
void Show(const Selection& selection);
// Every request for every selected adapter is checked against its record
// first, the way the setters check them, and then made in order, adapter by
// adapter; a value that is already current is not written. A dry run stops
// after the checks (and, on the live Linux machine, after asking whether
// the process may change the adapter) and prints what would be written.
// persist: also make the change of each adapter last (persist.h), checked
// with the rest before the first change.
void Set(const Selection& selection, const std::vector<Request>& requests, bool dryRun, bool restart, bool persist);
void Reset(const Selection& selection, bool dryRun);
void Props(const Selection& selection);
void Codes();
// For shell completion: the names an adapter can be given by, one a line;
// or the values of --driver, --bus or --vendor (kind "driver", "bus",
// "vendor").
void CompleteAdapters();
void CompleteValues(const std::string& kind);

}  // namespace velkorctl
