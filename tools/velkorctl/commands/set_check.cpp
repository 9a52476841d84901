// set's checks: the library's, in its order, against each record, so that a
// dry run answers what the setter would.
#include <algorithm>
#include <iostream>

#include "common/nic_rules.h"
#include "linux_extras.h"
#include "records.h"
#include "selection.h"
#include "set_check.h"
#include "target.h"

namespace velkorctl {
namespace {

using velkor::rules::BufferRange;
using velkor::rules::Range;

int Check(const NICInfo* info, const VelkorLinuxInfo* facts, Change& change) {
    const Request& request = change.request;
    if (info == nullptr) return NIC_ERR_INDEX;
    if (request.mtu) {
        if (facts == nullptr) return NIC_ERR_UNSUPPORTED;
        change.before = facts->mtu;
        change.target = request.value;
        if (facts->minMtu < 0 || facts->maxMtu < 0 || request.value < facts->minMtu || request.value > facts->maxMtu)
            return NIC_ERR_PARAM;
        return NIC_SUCCESS;
    }
    const velkor::PropertyRow& row = velkor::Row(request.property);
    change.before = velkor::rules::Current(*info, request.property);
    if (!velkor::rules::Offered(*info, request.property)) return NIC_ERR_UNSUPPORTED;
    if (row.kind == velkor::Kind::OnOff) {
        change.target = request.jumboOn ? info->*row.on : info->*row.off;
        return NIC_SUCCESS;
    }
    change.target = request.value;
    if (!velkor::rules::InRange(BufferRange(*info, request.property), request.value)) return NIC_ERR_PARAM;
    return NIC_SUCCESS;
}

// The MTU a change gives the interface on the live Linux machine: mtu N's,
// or what jumbo on|off stands for there.
std::optional<int32_t> NewMtu(const Change& change) {
    if (!linux_extras::Available() || !target::LiveLinux()) return std::nullopt;
    if (change.request.mtu) return change.target;
    if (velkor::Row(change.request.property).kind != velkor::Kind::OnOff) return std::nullopt;
    return JumboMtu(change.target);
}

// The step is the driver's advice, not a rule the library enforces.
void NoteStep(const NICInfo& info, const Request& request) {
    if (request.mtu || velkor::Row(request.property).kind != velkor::Kind::Number) return;
    const Range range = BufferRange(info, request.property);
    if (!velkor::rules::OnStep(range, request.value))
        std::cerr << "velkorctl: note: " << request.name << " " << request.value << " is not " << range.minimum
                  << " plus a multiple of the step " << range.step << "; the driver may round it\n";
}

}  // namespace

SetPlan CheckSet(const std::vector<Request>& requests, const Selection& selection, const SetOptions& options) {
    SetPlan plan;
    plan.selection = selection;
    plan.options = options;
    plan.snapshot = Enumerate("cannot set adapter " + selection.Text());
    plan.adapters = Outcomes(plan.snapshot, SelectFor(plan.snapshot, selection, "set"));

    for (AdapterOutcome& adapter : plan.adapters) {
        for (const Request& request : requests) {
            Change change;
            change.index = adapter.index;
            change.request = request;
            change.answer.status = Check(adapter.info, adapter.facts, change);
            change.needed = change.answer.status == NIC_SUCCESS && change.target != change.before;
            adapter.changes.push_back(change);
            ++plan.total;
        }
    }
    for (const AdapterOutcome& adapter : plan.adapters)
        for (const Change& change : adapter.changes)
            if (change.answer.status != NIC_SUCCESS) plan.refused.push_back(&change);

    // A dry run on the live Linux machine asks whether the writes would be
    // allowed, so that it answers what they would.
    if (plan.refused.empty() && options.dryRun) {
        for (AdapterOutcome& adapter : plan.adapters) {
            const auto first = std::find_if(adapter.changes.begin(), adapter.changes.end(),
                                            [](const Change& change) { return change.needed; });
            if (first == adapter.changes.end()) continue;
            if (const int error = linux_extras::MayChange(adapter.index); error > 0) {
                first->answer = Answer{velkor::rules::WriteStatus(first->request.property), error, {}};
                plan.refused.push_back(&*first);
            }
        }
    }
    if (!plan.refused.empty()) return plan;

    for (const AdapterOutcome& adapter : plan.adapters)
        if (adapter.info != nullptr)
            for (const Change& change : adapter.changes) NoteStep(*adapter.info, change.request);
    // What the kernel changes along with each new MTU, told before it does.
    for (AdapterOutcome& adapter : plan.adapters)
        for (Change& change : adapter.changes) {
            const std::optional<int32_t> mtu = NewMtu(change);
            if (mtu && change.needed) change.followers = linux_extras::MtuFollowers(adapter.index, *mtu);
        }
    // A .link file in the way refuses the command before anything changes.
    if (options.persist)
        for (AdapterOutcome& adapter : plan.adapters)
            adapter.lasting.emplace(plan.snapshot, adapter.index, requests, options.dryRun);
    return plan;
}

}  // namespace velkorctl
