#include "result.h"

#include <iostream>

#include "common/nic_rules.h"
#include "output.h"
#include "records.h"
#include "target.h"
#include "words.h"

namespace velkorctl {
namespace {

// Whether the change sets an OnOff property by its word (jumbo on|off).
bool ByWord(const Change& change) {
    return !change.request.mtu && velkor::Row(change.request.property).kind == velkor::Kind::OnOff;
}

std::string Shown(const Change& change) {
    if (!ByWord(change)) return std::to_string(change.target);
    return std::string(change.request.jumboOn ? "on" : "off") + " (" + std::to_string(change.target) + ")";
}

// How jumbo on|off moves the MTU on the live Linux machine: "MTU 1400 →
// 1500"; empty elsewhere.
std::string MtuMove(const Change& change) {
    if (!ByWord(change)) return {};
    const std::optional<int32_t> from = JumboMtu(change.before);
    const std::optional<int32_t> to = JumboMtu(change.target);
    if (!from || !to) return {};
    return "MTU " + std::to_string(*from) + " " + words::Arrow() + " " + std::to_string(*to);
}

Json ChangeJson(const Change& change, bool dryRun) {
    const bool made = change.attempted && change.answer.status == NIC_SUCCESS;
    const bool checked = change.answer.status == NIC_SUCCESS || !change.attempted;
    Json out = Json::object();
    out["property"] = change.request.name;
    out["asked"] = change.request.asked;
    out["before"] = OrNull(change.before);
    const bool changes = dryRun ? change.needed && change.answer.status == NIC_SUCCESS : made;
    out["after"] = OrNull(changes ? change.target : change.before);
    out["changed"] = changes;
    if (const std::string move = MtuMove(change); !move.empty()) {
        out["mtuBefore"] = *JumboMtu(change.before);
        out["mtuAfter"] = *JumboMtu(changes ? change.target : change.before);
    }
    // A change that was never tried, for a failure before it, has no status.
    const bool untried = !dryRun && change.needed && !change.attempted && change.answer.status == NIC_SUCCESS;
    out["status"] = untried && checked ? Json(nullptr) : AnswerJson(change.answer);
    return out;
}

// AF_INET and AF_INET6 as Linux numbers them; the plan's families are Linux's.
constexpr uint32_t kInet = 2;
constexpr uint32_t kInet6 = 10;

std::string Count(unsigned n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "2 addresses, 1 nexthop object and 3 routes", leaving out what there is
// none of; "nothing" when there is nothing at all.
std::string Things(unsigned addresses, unsigned nexthops, unsigned routes) {
    std::vector<std::string> things;
    if (addresses > 0) things.push_back(Count(addresses, "address", "addresses"));
    if (nexthops > 0) things.push_back(Count(nexthops, "nexthop object", "nexthop objects"));
    if (routes > 0) things.push_back(Count(routes, "route", "routes"));
    return things.empty() ? "nothing" : Joined(things);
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
    const char* name = ProtocolName(item.kind, item.protocol);
    return "protocol " + std::to_string(item.protocol) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

Json Counted(unsigned addresses, unsigned nexthops, unsigned routes) {
    return Json{{"addresses", addresses}, {"nexthops", nexthops}, {"routes", routes}};
}

// {"journal", "interrupted", "journalReadable", "putBack", "left", "items"}
Json RestartPlanJson(const RestartPlan& plan) {
    const VelkorRestartPlan& c = plan.counts;
    Json items = Json::array();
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
    return Json{{"journal", c.journal},
                {"interrupted", c.pending == 1 ? Counted(c.pendingAddresses, c.pendingNexthops, c.pendingRoutes)
                                               : Json(nullptr)},
                {"journalReadable", c.pending != -1},
                {"putBack", Counted(c.addresses, c.nexthops, c.routes)},
                {"left", Counted(c.otherAddresses, c.otherNexthops, c.otherRoutes)},
                {"items", std::move(items)}};
}

Json AdapterResultJson(const AdapterOutcome& adapter, bool dryRun) {
    Json out = Json::object();
    out["index"] = adapter.index;
    out["name"] = adapter.info != nullptr ? Json(NetCfgInstanceId(*adapter.info)) : Json(nullptr);
    out["description"] = adapter.info != nullptr ? Json(Description(*adapter.info)) : Json(nullptr);
    bool changed = false;
    Answer first;
    Json properties = Json::array();
    for (const Change& change : adapter.changes) {
        Json entry = ChangeJson(change, dryRun);
        changed = changed || entry["changed"].get<bool>();
        if (first.status == NIC_SUCCESS && change.answer.status != NIC_SUCCESS) first = change.answer;
        properties.push_back(std::move(entry));
    }
    if (adapter.restart && first.status == NIC_SUCCESS) first = *adapter.restart;
    out["changed"] = changed || (adapter.restart && adapter.restart->status == NIC_SUCCESS);
    out["status"] = AnswerJson(first);
    out["properties"] = std::move(properties);
    out["restart"] = adapter.restart ? AnswerJson(*adapter.restart) : Json(nullptr);
    if (adapter.lasting) out["lasting"] = adapter.lasting->ToJson();
    if (adapter.plan) out["plan"] = RestartPlanJson(*adapter.plan);
    return out;
}

}  // namespace

std::vector<AdapterOutcome> Outcomes(const Snapshot& snapshot, const std::vector<unsigned>& indexes) {
    std::vector<AdapterOutcome> adapters;
    for (unsigned index : indexes) {
        AdapterOutcome adapter;
        adapter.index = index;
        adapter.info = Find(snapshot, index);
        adapter.name = Name(index, adapter.info);
        adapter.facts = Facts(snapshot, index);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

std::string Title(const Request& request) { return request.mtu ? "MTU" : velkor::Row(request.property).title; }

std::string ChangeText(const Change& change, const std::string& of) {
    const std::string title = Title(change.request) + (of.empty() ? "" : " of " + of);
    if (const std::string move = MtuMove(change); !move.empty())
        return title + " to " + (change.request.jumboOn ? "on" : "off") + ": " + move;
    const std::string from = change.before == -1 && change.request.mtu ? "?" : std::to_string(change.before);
    return title + " from " + from + " to " + Shown(change);
}

std::string Unchanged(const Change& change, const std::string& of) {
    if (!ByWord(change)) return Title(change.request) + " of " + of + " already at " + Shown(change);
    const std::optional<int32_t> mtu = JumboMtu(change.target);
    return Title(change.request) + " of " + of + " already " + (change.request.jumboOn ? "on" : "off") + " (" +
           (mtu ? "MTU " + std::to_string(*mtu) : std::to_string(change.target)) + ")";
}

std::string ChangeDetail(const Change& change, const AdapterOutcome& adapter, int count) {
    const Request& request = change.request;
    const NICInfo* info = adapter.info;
    const VelkorLinuxInfo* facts = adapter.facts;
    const std::string title = Title(request);
    switch (change.answer.status) {
    case NIC_ERR_INDEX:
        return IndexDetail(change.index, count);
    case NIC_ERR_UNSUPPORTED: {
        std::string sentence = adapter.name + " has no " + title + " setting.";
        sentence[0] = 'A';
        if (request.mtu)
            sentence += target::LiveLinux()
                            ? " This library tells no MTU bounds (velkor_linux_info answers NIC_ERR_UNSUPPORTED)."
                            : " The MTU is set as a number only on the live Linux machine; here use jumbo on or off.";
        return sentence;
    }
    case NIC_ERR_PARAM:
        if (request.mtu && facts != nullptr)
            return "Allowed MTU for " + adapter.name + ": " + std::to_string(facts->minMtu) + " to " +
                   std::to_string(facts->maxMtu) + "; you asked for " + request.asked + ".";
        if (info != nullptr && velkor::Row(request.property).kind == velkor::Kind::Number) {
            const velkor::rules::Range range = velkor::rules::BufferRange(*info, request.property);
            return "Allowed " + title + " for " + adapter.name + ": " + std::to_string(range.minimum) + " to " +
                   std::to_string(range.maximum) + " in steps of " + std::to_string(range.step) + "; you asked for " +
                   request.asked + ".";
        }
        return {};
    default:
        return {};
    }
}

std::string RestartPlanText(const std::string& interface, const RestartPlan& plan) {
    const VelkorRestartPlan& c = plan.counts;
    std::string text;
    if (c.pending == 1)
        text = "first finish the restart of " + interface + " cut short earlier (bring it up and put back " +
               Things(c.pendingAddresses, c.pendingNexthops, c.pendingRoutes) + " from " +
               output::Escape(c.journal) + "); then ";
    text += "take " + interface + " down and up, which drops its connections; then put back " +
            Things(c.addresses, c.nexthops, c.routes);
    const unsigned left = c.otherAddresses + c.otherNexthops + c.otherRoutes;
    if (left > 0)
        text += "; leave " + Things(c.otherAddresses, c.otherNexthops, c.otherRoutes) + " to whoever installed " +
                (left == 1 ? "it" : "them");
    return text;
}

std::vector<std::string> RestartItemLines(const RestartPlan& plan) {
    std::vector<std::string> lines;
    for (const VelkorRestartItem& item : plan.items)
        lines.push_back(std::string(item.kept ? "put back  " : "leave     ") + KindWord(item.kind) + " " +
                        output::Escape(item.text) + ", " + ProtocolText(item));
    return lines;
}

std::string FinishedRestartText(const std::string& interface, const RestartPlan& plan) {
    const VelkorRestartPlan& c = plan.counts;
    if (c.pending != 1) return {};
    return "Finished the restart of " + interface + " cut short earlier: it is up, and " +
           Things(c.pendingAddresses, c.pendingNexthops, c.pendingRoutes) + " from " + output::Escape(c.journal) +
           " " + (c.pendingAddresses + c.pendingNexthops + c.pendingRoutes == 1 ? "is" : "are") + " back.";
}

std::vector<std::vector<std::string>> InterruptedRestartRows(const RestartPlan& plan) {
    const VelkorRestartPlan& c = plan.counts;
    if (c.pending != 1) return {};
    return {{"  Interrupted restart", "cut short earlier; velkorctl reset finishes it (" +
                                          Things(c.pendingAddresses, c.pendingNexthops, c.pendingRoutes) +
                                          " to put back, in " + output::Escape(c.journal) + ")"}};
}

Json InterruptedRestartJson(const RestartPlan& plan) {
    const VelkorRestartPlan& c = plan.counts;
    if (c.pending != 1) return nullptr;
    return Json{{"journal", c.journal},
                {"addresses", c.pendingAddresses},
                {"nexthops", c.pendingNexthops},
                {"routes", c.pendingRoutes}};
}

void PrintResult(const char* command, const std::vector<AdapterOutcome>& adapters, bool dryRun, const Answer& overall) {
    Json list = Json::array();
    bool changed = false;
    for (const AdapterOutcome& adapter : adapters) {
        Json entry = AdapterResultJson(adapter, dryRun);
        changed = changed || entry["changed"].get<bool>();
        list.push_back(std::move(entry));
    }
    PrintJson(Json{{"schemaVersion", kSchemaVersion},
                   {"command", command},
                   {"dryRun", dryRun},
                   {"changed", changed},
                   {"status", AnswerJson(overall)},
                   {"adapters", std::move(list)}});
}

void FailNotKept(const NotKept& e, const std::string& lost) {
    throw CommandError(VELKOR_EXIT_MACHINE_FILE, std::string("cannot keep the change: ") + e.what(),
                       "Not kept: " + lost + ".\nNothing was written to " + target::KeptIn() +
                           ": it holds the machine as it was before this command, and the next command sees that.");
}

void SayWhereKept() {
    if (target::Forgets())
        std::cout << "The demo machine forgets this change when velkorctl ends, as there is no state folder (set HOME "
                     "or XDG_STATE_HOME); to keep changes: velkorctl dump-machine > m.json, then velkorctl --machine "
                     "m.json ...\n";
}

}  // namespace velkorctl
