/*
 * Reads what a restart of one adapter would drop, put back and leave alone, and turns that into
 * sentences, item lines, table rows and JSON. PlanOf takes one snapshot of counts and items;
 * PlanText, ItemLines, Finished and PlanJson work from the snapshot they are given, while
 * PendingRows and PendingJson each take a fresh one by index. They all read counts.pending the
 * same way: 1 means an earlier restart was cut short and waits in the journal, -1 that the journal
 * could not be read. Restart carries out the reset, and Fail ends the command when its answer is
 * an error.
 */
#include "restart_plan.h"

#include <cerrno>

#include "common/status_text.h"
#include "held_signals.h"
#include "kernel_facts.h"
#include "machine.h"
#include "output.h"

namespace velkorctl::restart {
namespace {

// AF_INET and AF_INET6 as Linux numbers them; the plan's families are Linux's.
constexpr uint32_t kInet = 2;
// AF_INET6 differs between systems (23 on Windows, 30 on macOS), so the host's own macro could not
// be compared with the plan's families there.
constexpr uint32_t kInet6 = 10;

std::string Count(unsigned n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "2 addresses, 1 nexthop object and 3 routes", leaving out what there is
// none of; "nothing" when there is nothing at all.
std::string Things(unsigned addresses, unsigned nexthops, unsigned routes) {
    // With counts 2, 0 and 1 the list holds "2 addresses" and "1 route" and the result is "2
    // addresses and 1 route". Zero counts never reach Count.
    std::vector<std::string> things;
    if (addresses > 0) things.push_back(Count(addresses, "address", "addresses"));
    if (nexthops > 0) things.push_back(Count(nexthops, "nexthop object", "nexthop objects"));
    if (routes > 0) things.push_back(Count(routes, "route", "routes"));
    return things.empty() ? "nothing" : output::Joined(things);
}

const char* KindWord(uint32_t kind) {
    switch (kind) {
    case VELKOR_RESTART_ADDRESS:
        return "address";
    case VELKOR_RESTART_NEXTHOP:
        return "nexthop";
    default:
        return "route";
    }
}

// The names iproute2 gives the numbers (its rt_protos, and ifa_proto for
// addresses); the number is what counts, the name a help to the reader.
const char* ProtocolName(uint32_t kind, uint32_t protocol) {
    // Addresses have a numbering of their own: 3 is kernel_ll on an address but boot on a route.
    // The inner default returns, so an address with protocol 4 gets no name instead of falling
    // through to "static".
    if (kind == VELKOR_RESTART_ADDRESS) {
        switch (protocol) {
        case 1: return "kernel_lo";
        case 2: return "kernel_ra";
        case 3: return "kernel_ll";
        default: return nullptr;
        }
    }
    switch (protocol) {
    case 0: return "unspec";
    case 1: return "redirect";
    case 2: return "kernel";
    case 3: return "boot";
    case 4: return "static";
    case 8: return "gated";
    case 9: return "ra";
    case 10: return "mrt";
    case 11: return "zebra";
    case 12: return "bird";
    case 13: return "dnrouted";
    case 14: return "xorp";
    case 15: return "ntk";
    case 16: return "dhcp";
    case 17: return "mrouted";
    case 18: return "keepalived";
    case 42: return "babel";
    case 99: return "openr";
    case 186: return "bgp";
    case 187: return "isis";
    case 188: return "ospf";
    case 189: return "rip";
    case 192: return "eigrp";
    default: return nullptr;
    }
}

std::string ProtocolText(const VelkorRestartItem& item) {
    // A number without a name still prints: 3 on a route gives "protocol 3 (boot)", 5 gives just
    // "protocol 5".
    const char* name = ProtocolName(item.kind, item.protocol);
    return "protocol " + std::to_string(item.protocol) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

// Both parts must hold. A restart that failed with another errno, such as ENODEV, is not a refusal
// and takes the ordinary path in Fail.
bool Refused(const Answer& answer) {
    return answer.status == NIC_ERR_RESTART && (answer.error == EPERM || answer.error == EACCES);
}

}  // namespace

std::optional<Plan> PlanOf(unsigned index) {
    // The counts come first because counts->items tells the second call how many items to fetch.
    // Without counts there is no plan at all, which callers must tell apart from a plan with
    // nothing in it.
    const std::optional<VelkorRestartPlan> counts = kernel::RestartPlan(index);
    if (!counts) return std::nullopt;
    return Plan{*counts, kernel::RestartItems(index, counts->items)};
}

std::string PlanText(const std::string& interface, const Plan& plan) {
    const VelkorRestartPlan& c = plan.counts;
    std::string text;
    // The unfinished restart is told first, with its own counts, since it is completed before the
    // new one begins. The pending numbers are not part of the put-back numbers below.
    if (c.pending == 1)
        text = "first finish the restart of " + interface + " cut short earlier (bring it up and put back " +
               Things(c.pendingAddresses, c.pendingNexthops, c.pendingRoutes) + " from " +
               output::Escape(c.journal) + "); then ";
    text += "take " + interface + " down and up, which drops its connections; then put back " +
            Things(c.addresses, c.nexthops, c.routes);
    // The sum decides two things: at 0 the clause is left out, and at exactly 1 it ends in "it"
    // instead of "them".
    const unsigned left = c.otherAddresses + c.otherNexthops + c.otherRoutes;
    if (left > 0)
        text += "; leave " + Things(c.otherAddresses, c.otherNexthops, c.otherRoutes) + " to whoever installed " +
                (left == 1 ? "it" : "them");
    return text;
}

std::vector<std::string> ItemLines(const Plan& plan) {
    std::vector<std::string> lines;
    // Both lead words are padded to ten characters, so the kinds line up in one column.
    for (const VelkorRestartItem& item : plan.items)
        lines.push_back(std::string(item.kept ? "put back  " : "leave     ") + KindWord(item.kind) + " " +
                        output::Escape(item.text) + ", " + ProtocolText(item));
    return lines;
}

std::string Finished(const std::string& interface, const Plan& plan) {
    const VelkorRestartPlan& c = plan.counts;
    // Covers both no unfinished restart and an unreadable journal. The text is built from the plan
    // passed in and nothing is read again, so the plan must be one taken before the restart.
    if (c.pending != 1) return {};
    return "Finished the restart of " + interface + " cut short earlier: it is up, and " +
           Things(c.pendingAddresses, c.pendingNexthops, c.pendingRoutes) + " from " + output::Escape(c.journal) +
           " " + (c.pendingAddresses + c.pendingNexthops + c.pendingRoutes == 1 ? "is" : "are") + " back.";
}

Json PlanJson(const Plan& plan) {
    const VelkorRestartPlan& c = plan.counts;
    Json items = Json::array();
    // The JSON carries item.text as it is, whereas ItemLines escapes it for the terminal. A family
    // other than the two known ones becomes null.
    for (const VelkorRestartItem& item : plan.items) {
        const char* name = ProtocolName(item.kind, item.protocol);
        items.push_back(Json{{"kind", KindWord(item.kind)},
                             {"object", item.text},
                             {"family", item.family == kInet ? Json("inet") : item.family == kInet6 ? Json("inet6")
                                                                                                  : Json(nullptr)},
                             {"protocol", item.protocol},
                             {"protocolName", name != nullptr ? Json(name) : Json(nullptr)},
                             {"kept", item.kept != 0}});
    }
    const auto counted = [](unsigned addresses, unsigned nexthops, unsigned routes) {
        return Json{{"addresses", addresses}, {"nexthops", nexthops}, {"routes", routes}};
    };
    // "interrupted" is null both when no restart waits and when the journal cannot be read;
    // "journalReadable" tells the two apart, being false only for pending -1.
    return Json{{"journal", c.journal},
                {"interrupted", c.pending == 1 ? counted(c.pendingAddresses, c.pendingNexthops, c.pendingRoutes)
                                               : Json(nullptr)},
                {"journalReadable", c.pending != -1},
                {"putBack", counted(c.addresses, c.nexthops, c.routes)},
                {"left", counted(c.otherAddresses, c.otherNexthops, c.otherRoutes)},
                {"items", std::move(items)}};
}

std::vector<std::vector<std::string>> PendingRows(unsigned index) {
    const std::optional<Plan> plan = PlanOf(index);
    // No plan, no waiting restart and an unreadable journal all give no rows, so show prints
    // nothing extra for them.
    if (!plan || plan->counts.pending != 1) return {};
    const VelkorRestartPlan& c = plan->counts;
    return {{"  Interrupted restart",
             "cut short earlier; velkorctl reset finishes it (" + Things(c.pendingAddresses, c.pendingNexthops, c.pendingRoutes) +
                 " to put back, in " + output::Escape(c.journal) + ")"}};
}

Json PendingJson(unsigned index) {
    const std::optional<Plan> plan = PlanOf(index);
    // The same test as in PendingRows, so the table and the JSON agree on when a restart is
    // waiting.
    if (!plan || plan->counts.pending != 1) return nullptr;
    const VelkorRestartPlan& c = plan->counts;
    return Json{{"journal", c.journal},
                {"addresses", c.pendingAddresses},
                {"nexthops", c.pendingNexthops},
                {"routes", c.pendingRoutes}};
}

Answer Restart(unsigned index) {
    // The object lives until the return value is complete, so the signals stay held through both
    // ResetNIC and Answered. As an unnamed temporary it would be destroyed at the end of its own
    // statement, before the reset began.
    const HeldSignals held;
    return Answered(ResetNIC(index));
}

void Fail(const Answer& answer, const std::string& action, const std::string& detail) {
    // Everything but a refusal ends here; the lines below are written for a refusal alone and rely
    // on this call not returning. The qualifier picks the general Fail, as the plain name would
    // also find this function.
    if (!Refused(answer)) velkorctl::Fail(answer, action, detail);
    const VelkorStatusText* row = velkor_status_text(answer.status);
    // The exit status of a change the kernel refused.
    throw CommandError(VELKOR_EXIT_FOR_NIC_ERR_SET_JUMBO,
                       action + ": the kernel refused to take the interface down and up: " + answer.reason + " [" +
                           row->name + ", " + std::to_string(answer.status) + "]",
                       (detail.empty() ? "Nothing was changed on it." : detail) + "\n" + Advice(answer));
}

}  // namespace velkorctl::restart
