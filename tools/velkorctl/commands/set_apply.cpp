// set's writes: adapter by adapter, each change in order, through the
// export that sets the property. The library decides; what it answered, and
// what the records hold afterwards, stay facts for the words (result.h).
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

int Write(unsigned index, const Request& request) {
    if (request.mtu) return linux_extras::SetMtu(index, request.value);
    const bool onOff = velkor::Row(request.property).kind == velkor::Kind::OnOff;
    return kSetters[static_cast<std::size_t>(request.property)](index, onOff ? request.jumboOn : request.value);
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
            const int status = Write(adapter.index, change.request);
            change.answer = Answered(status);
            if (change.answer.status != NIC_SUCCESS) {
                if (plan.firstFailed == nullptr) plan.firstFailed = &change;
                whole = false;
                break;
            }
            change.written = change.target;
            made = true;
        }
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
