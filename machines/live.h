// The live machine in the stand-in machine's terms, so that a description of
// it replays, anywhere, the records a library listed on it.
#pragma once

#include <vector>

#include "velkor.h"

namespace machines {

// Resets the stand-in machine and lays out a device per record as Windows
// would for the engine to read it back: its class key (the identifiers, the
// three properties' values under the first keyword the engine tries, their
// descriptions, a wired LowerRange) and its adapter table entry. There is
// no property sheet on Linux, and so none on the machine either.
void DescribeRecords(const std::vector<NICInfo>& records);

}  // namespace machines
