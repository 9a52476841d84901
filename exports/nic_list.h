// The NIC list the exports keep: the records of the last EnumNIC, in list
// order. Process-wide and unguarded, like the engine.
#pragma once

#include <vector>

#include "velkor.h"

namespace velkor {

std::vector<NICInfo>& NicList() noexcept;
// Empties it without throwing (tests, and an enumeration that ran out of
// memory).
inline void ClearNicList() noexcept { NicList().clear(); }

}  // namespace velkor
