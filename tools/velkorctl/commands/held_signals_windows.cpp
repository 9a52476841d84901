#include "held_signals.h"

namespace velkorctl {

HeldSignals::HeldSignals() = default;

HeldSignals::~HeldSignals() = default;

}  // namespace velkorctl
