// What set works through, in three steps over one plan: every change of
// every selected adapter checked against its record the way the setters
// check it (set_check.h), then made in order, adapter by adapter
// (set_apply.h), then said once, as text or JSON (set_report.h).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "arguments.h"
#include "failure.h"
#include "library.h"
#include "result.h"

namespace velkorctl {

struct SetOptions {
    // Stops after the checks (and, on the live Linux machine, after asking
    // whether the process may change the adapters) and says what would be
    // written.
    bool dryRun = false;
    bool restart = false;  // restarts each adapter it changed
    bool persist = false;  // makes the change of each adapter last (lasting.h)
};

struct SetPlan {
    Selection selection;
    SetOptions options;
    Snapshot snapshot;
    std::vector<AdapterOutcome> adapters;
    std::size_t total = 0;  // changes asked for, of every adapter
    // What the checks refused, in order; nothing is made when there is one.
    std::vector<const Change*> refused;
    // What making the changes did.
    bool anyMade = false;
    const Change* firstFailed = nullptr;
    Answer overall;  // the first failed write, else the first failed restart
    std::optional<NotKept> notKept;  // made, but the machine could not keep them
    std::optional<CommandError> lastingFailed;
};

}  // namespace velkorctl
