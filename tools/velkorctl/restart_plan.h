// A restart on the live Linux machine as velkorctl tells it: what it takes
// down and puts back, item by item with who installed each (by protocol
// number), a restart cut short earlier that it finishes first, and the
// restart itself with the signals held. Elsewhere there is no plan, and a
// restart is the call alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report.h"
#include "velkor_linux.h"

namespace velkorctl::restart {

struct Plan {
    VelkorRestartPlan counts;
    std::vector<VelkorRestartItem> items;
};

// The plan for the adapter at index; empty where the library has none.
std::optional<Plan> PlanOf(unsigned index);

// "take eth0 down and up, which drops its connections; then put back 2
// addresses, 1 nexthop object and 3 routes; leave 1 route to whoever
// installed it", after "first finish the restart of eth0 cut short
// earlier ...; then" when one waits. interface is escaped already.
std::string PlanText(const std::string& interface, const Plan& plan);
// One line an item: "put back  route default via 10.0.0.1, protocol 3 (boot)".
std::vector<std::string> ItemLines(const Plan& plan);
// What a restart said on the way: "Finished the restart of eth0 cut short
// earlier: ..."; empty when there was none to finish.
std::string Finished(const std::string& interface, const Plan& plan);

// {"journal", "interrupted", "journalReadable", "putBack", "left", "items"}
Json PlanJson(const Plan& plan);
// For show: a restart cut short that waits for the adapter, or nothing.
std::vector<std::vector<std::string>> PendingRows(unsigned index);
Json PendingJson(unsigned index);

// ResetNIC(index) with SIGINT, SIGTERM and SIGHUP held until it returns.
Answer Restart(unsigned index);

// Ends the command for a restart that failed: as the status says, but a
// restart the kernel refused for want of privilege changed nothing and fails
// as a refused change does (exit status 6).
[[noreturn]] void Fail(const Answer& answer, const std::string& action, const std::string& detail = {});

}  // namespace velkorctl::restart
