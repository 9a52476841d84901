// Which adapters an ADAPTER argument names, in the latest enumeration.
#pragma once

#include <string>
#include <vector>

#include "arguments.h"
#include "records.h"

namespace velkorctl {

// * and ? in the text: a description pattern, which may name several.
bool IsPattern(const std::string& text);

// The adapters a selector names, in list order; none is a failure that
// lists what there is. An index is passed on as it is, so that the library
// answers for one past the list.
std::vector<unsigned> Select(const Snapshot& snapshot, const Selector& selector);

// For the commands that act on one adapter: more than one match is a usage
// error naming them.
unsigned SelectOne(const Snapshot& snapshot, const Selector& selector, const std::string& command);

// How to name the adapter again in advice: as the user did, unless that
// was a pattern or is awkward to type.
std::string Again(const Selector& selector, unsigned index);

}  // namespace velkorctl
