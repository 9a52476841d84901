#include "result.h"

#include <iostream>

#include "common/nic_rules.h"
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
