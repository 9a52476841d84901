// Signals held back while work runs that must not be cut off half-way: a
// restart from the moment its link goes down until all it took away is back.
// A signal that comes meanwhile is delivered when the hold ends, with the
// effect it always has. The library leaves a host's signals alone (its
// journal lets the next restart finish what a killed one left); velkorctl,
// which owns its process, holds them.
#pragma once

namespace velkorctl {

// SIGINT, SIGTERM and SIGHUP, from construction to destruction (the
// outermost one's, where holds nest). Nothing on Windows, where a console's
// Ctrl+C is not a signal of this kind.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

}  // namespace velkorctl
