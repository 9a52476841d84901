// What set and reset did to each adapter, and the one place that words it:
// a change's line for a person, its JSON, and the failure that ends the
// command. The commands fill the outcome in as they check and write; the
// outcome goes up to the user from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "answer.h"
#include "arguments.h"
#include "failure.h"
#include "lasting.h"
#include "library.h"
#include "velkor_linux.h"

namespace velkorctl {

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
};

// What a restart on the live Linux machine takes down and puts back, item
// by item, with a restart of the adapter cut short earlier that it finishes
// first (velkor_restart_plan, velkor_restart_item).
struct RestartPlan {
    VelkorRestartPlan counts;
    std::vector<VelkorRestartItem> items;
};

// What a command did to one adapter it selected.
struct AdapterOutcome {
    unsigned index = 0;
    std::string name;               // "adapter 0 (Intel(R) ...)", for messages
    const NICInfo* info = nullptr;  // null past the list
    const VelkorLinuxInfo* facts = nullptr;
    std::vector<Change> changes;
    std::optional<Answer> restart;      // when it was restarted or tried
    std::optional<LastingSet> lasting;  // set --persist
    std::optional<RestartPlan> plan;    // reset on the live Linux machine: what it takes and puts back
};

// The adapters of the snapshot at indexes, nothing done to them yet.
std::vector<AdapterOutcome> Outcomes(const Snapshot& snapshot, const std::vector<unsigned>& indexes);

// "a, b and c"
std::string Joined(const std::vector<std::string>& items);

// A request's property in sentences: its title, or "MTU" for mtu N.
std::string Title(const Request& request);
// "receive buffers from 256 to 512", or with of: "receive buffers of
// adapter 0 (...) from 256 to 512". On Linux jumbo packets say what they do
// to the MTU: "jumbo packets of ... to off: MTU 1400 → 1500".
std::string ChangeText(const Change& change, const std::string& of = {});
// "transmit buffers of adapter 0 (...) already at 512"
std::string Unchanged(const Change& change, const std::string& of);
// Context for a refused or failed change of adapter, from its record when
// there is one; count is the list's length.
std::string ChangeDetail(const Change& change, const AdapterOutcome& adapter, int count);

// "take eth0 down and up, which drops its connections; then put back 2
// addresses, 1 nexthop object and 3 routes; leave 1 route to whoever
// installed it", after "first finish the restart of eth0 cut short
// earlier ...; then" when one waits. interface is escaped already.
std::string RestartPlanText(const std::string& interface, const RestartPlan& plan);
// One line an item, each kept or left one by who installed it (its protocol
// number): "put back  route default via 10.0.0.1, protocol 3 (boot)".
std::vector<std::string> RestartItemLines(const RestartPlan& plan);
// What a restart did on the way: "Finished the restart of eth0 cut short
// earlier: ..."; empty when there was none to finish.
std::string FinishedRestartText(const std::string& interface, const RestartPlan& plan);
// For show: the restart cut short that waits for the adapter, or nothing.
std::vector<std::vector<std::string>> InterruptedRestartRows(const RestartPlan& plan);
Json InterruptedRestartJson(const RestartPlan& plan);

// The JSON of set and reset: every adapter with its changes, restart,
// lasting file and restart plan, and the first failure as the status.
void PrintResult(const char* command, const std::vector<AdapterOutcome>& adapters, bool dryRun, const Answer& overall);

// What a change that was made but not kept leaves the user to know.
[[noreturn]] void FailNotKept(const NotKept& e, const std::string& lost);
// Where the demo machine keeps changes, where it keeps none.
void SayWhereKept();

}  // namespace velkorctl
