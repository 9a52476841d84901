// What set and reset find and do, as plain facts: each change from its check
// to what its write answered and what the record then held, each restart,
// and the plan that set's three steps share. Nothing here is worded; the
// facts flow up to be worded once (result.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapter_properties.h"
#include "answer.h"
#include "arguments.h"
#include "failure.h"
#include "lasting.h"
#include "library.h"
#include "velkor_linux.h"

namespace velkorctl {

// A change of a property by its name (Request::byName): what the name
// found among the adapter's properties and the values as text.
struct NamedChange {
    std::string word;                  // what the library is given: the name as typed, or the record's own keyword
    std::vector<std::size_t> members;  // the properties it changes, places in the adapter's list read first
    std::string group;                 // for an alias of several features: its long name
    std::string before;                // their value before (JointValue)
    std::string target;                // the value asked for, as the property holds it (a choice's text as its value)
    std::string after;                 // what the system made of it; before until the adapter is read again
};

// One change of one adapter, from its check to what the write answered.
struct Change {
    unsigned index = 0;
    Request request;
    int32_t before = -1;   // in the request's terms: the record's number, or the MTU for mtu N
    int32_t target = -1;   // the number the change writes; after the write, what the record then holds
    int32_t written = -1;  // the number it wrote
    bool needed = false;   // target differs from before: anything to write
    Answer answer;         // the check's, then the write's
    bool attempted = false;
    std::optional<NamedChange> named;  // for a request by name
    // A change of the MTU on the live Linux machine: the devices stacked on
    // the adapter whose MTU the kernel changes with it, as foretold before
    // the write (velkor_mtu_followers).
    std::optional<std::vector<VelkorMtuFollower>> followers;
};

// A property the system changed along with those asked for: a feature the
// kernel switched because it depends on one (tx-checksumming off takes
// tso with it).
struct AlongChange {
    std::size_t member = 0;  // its place in the adapter's list read first
    std::string before, after;
};

// What a restart on the live Linux machine takes down and puts back, item
// by item, with a restart of the adapter cut short earlier that it finishes
// first (velkor_restart_plan, velkor_restart_item).
struct RestartPlan {
    VelkorRestartPlan counts;
    std::vector<VelkorRestartItem> items;
    // Where counts.pending is 2: the library's answer the restart would
    // stop with, the link untouched.
    std::optional<Answer> refusal;
};

// What a command did to one adapter it selected.
struct AdapterOutcome {
    unsigned index = 0;
    std::string name;               // "enp3s0", "\"Ethernet 2\"" (records.h's Name), for messages
    const NICInfo* info = nullptr;  // null past the list
    // The record's NetCfgInstanceId (on Linux the interface name), what the
    // system calls the adapter ("" for nothing) and its description, as
    // text; none past the list.
    std::optional<std::string> netCfgInstanceId;
    std::optional<std::string> systemName;
    std::optional<std::string> description;
    const VelkorLinuxInfo* facts = nullptr;
    std::vector<Change> changes;
    std::optional<Answer> restart;      // when it was restarted or tried
    std::optional<LastingSet> lasting;  // set --persist
    std::optional<RestartPlan> plan;    // reset on the live Linux machine: what it takes and puts back
    // Every property, read where a change names one: as before the first
    // write, and what the system made of the changes.
    std::optional<AdapterProperties> properties;
    std::vector<AlongChange> along;
};

// The adapters of the snapshot at indexes, nothing done to them yet.
std::vector<AdapterOutcome> Outcomes(const Snapshot& snapshot, const std::vector<unsigned>& indexes);

// ------------------------------------------------------------------- set

struct SetOptions {
    // Stops after the checks (and, on the live Linux machine, after asking
    // whether the process may change the adapters) and says what would be
    // written.
    bool dryRun = false;
    bool restart = false;  // restarts each adapter it changed
    bool persist = false;  // makes the change of each adapter last (lasting.h)
};

// What set works through, in three steps over one plan: every change of
// every selected adapter checked against its record the way the setters
// check it (set_check.h), then made in order, adapter by adapter
// (set_apply.h), then worded once (result.h) and said (set_report.h).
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
