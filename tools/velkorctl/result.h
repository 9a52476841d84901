// What set and reset did, worded once. The commands leave plain facts
// (outcome.h); here each adapter, change and answer is put into words, once,
// with the vocabulary below: a record's fields, an adapter's name and a
// property's values (records.h), what the library answered in the words of
// the machine in use (words.h). Out of those words come set and reset's JSON
// document, and the lines and failures that the commands say with them
// (set_report.cpp, reset.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json_output.h"
#include "outcome.h"
#include "velkor_linux.h"
#include "words.h"

namespace velkorctl {

// One change in words. The phrases follow the property, with its adapter or
// without: what + move, title + move.
struct ChangeWords {
    std::string title;    // "receive buffers"; "MTU" for mtu N
    std::string what;     // "receive buffers of adapter 0 (Intel(R) ...)"
    std::string move;     // " from 256 to 512": what the change does, or did
    std::string written;  // the same, as written (before a driver rounded it)
    std::string already;  // " already at 256"
    // What jumbo on|off does to the MTU on the live Linux machine: the MTU of
    // the number before and of the target; empty elsewhere.
    std::optional<int32_t> mtuBefore;
    std::optional<int32_t> mtuTarget;
    std::string detail;   // for a refused or failed change, what its record says of it; may be empty
    AnswerWords answer;   // the check's, then the write's
    // What the kernel does to the devices stacked on the adapter with a new
    // MTU: "; with it the kernel changes the MTU of mv0 (macvlan on enp5s0f0)
    // from 9000 to 1400", as it would (dry run) and as it did; "" for none.
    std::string followers;
    std::string followersDone;
    Json followersJson;   // null where the change sets no MTU on the live Linux machine
};

// One adapter's outcome in words.
struct AdapterWords {
    Json plan;                               // what a restart takes and puts back (reset on Linux); null for none
    std::vector<ChangeWords> changes;        // one for each of its changes, in order
    std::optional<AnswerWords> restart;  // when it was restarted or tried
    // What the system changed along with the changes asked for: "Changed along with it on adapter 0 (...):
    // tx-tcp-segmentation from on to off and ..."; empty for nothing.
    std::string along;
};

// set's outcome in words.
struct SetWords {
    std::vector<AdapterWords> adapters;  // one for each of the plan's adapters, in order
    std::string made;      // every change made, as written: "a, b and c", each naming its adapter when there are several
    std::string notMade;   // every change needed and not made, the same way
    std::string afterChange;  // what a change made and not restarted still leaves the user to know
    std::optional<CommandError> notKept;  // every change was made, but the machine could not keep them
    Json document;                        // set --json
};
SetWords WordSet(const SetPlan& plan);

// The JSON of reset: every adapter with its restart and restart plan, and
// the first failure as the status.
void PrintResult(const char* command, const std::vector<AdapterOutcome>& adapters, bool dryRun, const Answer& overall);

// "a, b and c"
std::string Joined(const std::vector<std::string>& items);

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

// What a change that was made but not kept leaves the user to know.
[[noreturn]] void FailNotKept(const NotKept& e, const std::string& lost);
// Where the demo machine keeps changes, where it keeps none.
void SayWhereKept();

}  // namespace velkorctl
