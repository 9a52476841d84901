// Which adapters an ADAPTER argument and the selecting options name, in the
// latest enumeration.
#pragma once

#include <string>
#include <vector>

#include "arguments.h"
#include "library.h"

namespace velkorctl {

// * and ? in the text: a pattern, which may name several.
bool IsPattern(const std::string& text);

// The adapters the selection names, in list order; none is a failure that
// lists what there is. An index is passed on as it is, so that the library
// answers for one past the list. Options the machine in use cannot answer
// (--driver on the demo machine) are a usage error.
std::vector<unsigned> Select(const Snapshot& snapshot, const Selection& selection);

// For the commands that act on several adapters only when asked to: more
// than one match of a selection that is not plural by intent (a bare name
// two adapters share) is a usage error naming them.
std::vector<unsigned> SelectFor(const Snapshot& snapshot, const Selection& selection, const std::string& command);

// For the commands that act on one adapter: more than one match is a usage
// error naming them.
unsigned SelectOne(const Snapshot& snapshot, const Selection& selection, const std::string& command);

// How to name the adapter again in advice: as the user did, unless that
// was a pattern or is awkward to type; then by its name where that is one
// word, else by its index.
std::string Again(const Selection& selection, const Snapshot& snapshot, unsigned index);
// The selection again, for advice about every adapter it named: as typed,
// each word as the shell takes it back.
std::string ShellWords(const Selection& selection);

}  // namespace velkorctl
