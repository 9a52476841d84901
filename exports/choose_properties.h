// The machine the calls of velkor_properties.h work on, chosen once per
// process as the exports' is: natively the chosen backend's own property
// operations (the live Linux system, or a machine that cannot be loaded),
// else the keyword layer over the stand-in machine the engine works on
// (choose_native.cpp); in VelkorProperties.dll the keyword layer over the
// system (choose_companion.cpp).
#pragma once

#include "backends/properties.h"

namespace velkor {

// Never null; may throw std::bad_alloc as ChosenBackend does.
PropertyBackend& ChosenProperties();

}  // namespace velkor
