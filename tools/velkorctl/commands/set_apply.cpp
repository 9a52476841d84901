// set's writes: adapter by adapter, each change in order, through the
// export that sets the property. The library decides; what it answered, and
// what the records hold afterwards, stay facts for the words (result.h).
#include <algorithm>

#include "common/nic_rules.h"
#include "linux_extras.h"
#include "restart_plan.h"
#include "set_apply.h"
#include "target.h"

namespace velkorctl {
namespace {

using Setter = int (*)(unsigned int index, int number);

int SetJumbo(unsigned int index, int on) { return EnableJumboPacket(index, on != 0 ? 1 : 0); }

// The export that sets each property, in the order of the property table.
constexpr Setter kSetters[] = {SetJumbo, SetReceiveBuf, SetTransmitBuf};
static_assert(sizeof kSetters / sizeof kSetters[0] == velkor::kPropertyCount, "a setter for every property");

Answer Write(const AdapterOutcome& adapter, const Change& change) {
    const Request& request = change.request;
    if (change.named) return SetProperty(*adapter.properties, change.named->word, request.asked);
    if (request.mtu) return Answered(linux_extras::SetMtu(adapter.index, request.value));
    const bool onOff = velkor::Row(request.property).kind == velkor::Kind::OnOff;
    return Answered(kSetters[static_cast<std::size_t>(request.property)](adapter.index, onOff ? request.jumboOn : request.value));
}

// What the system made of the changes by name, read afresh once they are
// all made; and every other property it changed along with them.
void ReadBack(AdapterOutcome& adapter) {
    if (!adapter.properties || adapter.properties->read.status != NIC_SUCCESS) return;
    const AdapterProperties& before = *adapter.properties;
    AdapterProperties now = before;
    ReadAgain(now);
    if (now.read.status != NIC_SUCCESS) return;
    auto valueNow = [&](std::size_t member) -> const std::string* {
        const std::size_t at = IndexOf(now, before.list[member].name);
        return at == std::string::npos ? nullptr : &now.list[at].current;
    };
    std::vector<bool> asked(before.list.size(), false);
    for (Change& change : adapter.changes) {
        if (!change.named) {
            const std::size_t at = IndexOf(before, RecordName(before, change.request.property));
            if (at != std::string::npos) asked[at] = true;
            continue;
        }
        for (std::size_t member : change.named->members) asked[member] = true;
        if (!change.attempted) continue;
        std::vector<std::size_t> members;
        for (std::size_t member : change.named->members)
            if (const std::size_t at = IndexOf(now, before.list[member].name); at != std::string::npos)
                members.push_back(at);
        if (!members.empty()) change.named->after = JointValue(now, members);
    }
    for (std::size_t i = 0; i < before.list.size(); ++i) {
        const std::string* current = valueNow(i);
        if (asked[i] || current == nullptr || *current == before.list[i].current) continue;
        adapter.along.push_back({i, before.list[i].current, *current});
    }
}

}  // namespace

void ApplySet(SetPlan& plan) {
    if (!plan.refused.empty() || plan.options.dryRun) return;

    // The first failure ends an adapter's changes, and the next adapter is
    // tried all the same.
    for (AdapterOutcome& adapter : plan.adapters) {
        bool made = false;
        bool whole = true;
        for (Change& change : adapter.changes) {
            if (!change.needed) continue;
            change.attempted = true;
            change.answer = Write(adapter, change);
            if (change.answer.status != NIC_SUCCESS) {
                if (plan.firstFailed == nullptr) plan.firstFailed = &change;
                whole = false;
                break;
            }
            change.written = change.target;
            made = true;
        }
        // A feature the kernel left otherwise than asked changed others all the same.
        if (std::any_of(adapter.changes.begin(), adapter.changes.end(),
                        [](const Change& change) { return change.named && change.attempted; }))
            ReadBack(adapter);
        plan.anyMade = plan.anyMade || made;
        if (plan.options.restart && made && whole) adapter.restart = restart::Restart(adapter.index);
    }

    if (plan.anyMade) {
        try {
            target::Commit();
        } catch (const NotKept& e) {
            plan.notKept = e;
            // Made and not kept, and nothing failed: all there is to say.
            if (plan.firstFailed == nullptr) return;
        }
        // What the records say after the writes: a driver may round a value
        // it was given, and before/after should tell what it keeps.
        if (const std::optional<Snapshot> now = EnumerateAgain())
            for (AdapterOutcome& adapter : plan.adapters) {
                const NICInfo* record = Find(*now, adapter.index);
                // The same adapter, unless one came or went in between.
                if (adapter.info == nullptr || record == nullptr || !SameAdapter(*record, *adapter.info)) continue;
                const VelkorLinuxInfo* facts = Facts(*now, adapter.index);
                for (Change& change : adapter.changes) {
                    if (!change.attempted || change.answer.status != NIC_SUCCESS) continue;
                    if (!change.request.mtu) change.target = velkor::rules::Current(*record, change.request.property);
                    else if (facts != nullptr) change.target = facts->mtu;
                }
            }
    }

    if (plan.firstFailed != nullptr) plan.overall = plan.firstFailed->answer;
    for (const AdapterOutcome& adapter : plan.adapters)
        if (adapter.restart && adapter.restart->status != NIC_SUCCESS && plan.overall.status == NIC_SUCCESS)
            plan.overall = *adapter.restart;

    // Once every change and restart went through: the values each adapter
    // has now, in its .link file.
    if (!plan.options.persist || plan.overall.status != NIC_SUCCESS) return;
    for (AdapterOutcome& adapter : plan.adapters) {
        try {
            adapter.lasting->Write();
        } catch (const CommandError& e) {
            plan.lastingFailed = e;
            return;
        }
    }
}

}  // namespace velkorctl
