// set's checks: the library's, in its order, against each record, so that a
// dry run answers what the setter would.
#include <algorithm>
#include <cctype>
#include <iostream>

#include "common/nic_rules.h"
#include "linux_extras.h"
#include "output.h"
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

// The value asked for as the property holds it: the driver's default for
// default, a choice's value for its text.
std::string TargetOf(const velkor::PropertyDescription& property, const std::string& asked) {
    if (asked == "default") return property.hasDefault ? property.defaultValue : std::string();
    if (property.kind == velkor::Kind::Choice && !property.several)
        for (const velkor::PropertyChoice& choice : property.choices)
            if (choice.value == asked || SameLetters(choice.text, asked)) return choice.value;
    return asked;
}

// A change by name, checked by the library against the adapter as the
// system has it now.
void CheckNamed(const AdapterProperties& properties, Change& change) {
    const Request& request = change.request;
    NamedChange named;
    named.word = IsRecordWord(request.name) ? RecordName(properties, request.property) : request.name;
    if (properties.read.status != NIC_SUCCESS) {
        change.answer = properties.read;
        change.named = named;
        return;
    }
    const Named found = FindProperty(properties, named.word);
    change.answer = found.answer;
    named.members = found.members;
    named.group = found.group;
    if (change.answer.status == NIC_SUCCESS && !named.members.empty()) {
        named.before = JointValue(properties, named.members);
        named.target = TargetOf(properties.list[named.members.front()], request.asked);
        named.after = named.before;
        bool changes = false;
        change.answer = CheckProperty(properties, named.word, request.asked, changes);
        change.needed = change.answer.status == NIC_SUCCESS && changes;
    }
    change.named = std::move(named);
}

// Two words of one command that name the same property of an adapter would
// change it twice, the second undoing the first.
void RefuseTwice(const AdapterOutcome& adapter) {
    const AdapterProperties& properties = *adapter.properties;
    std::vector<std::pair<std::string, std::string>> named;  // property, word
    for (const Change& change : adapter.changes) {
        std::vector<std::string> names;
        if (change.named) {
            for (std::size_t member : change.named->members) names.push_back(properties.list[member].name);
        } else {
            names.push_back(RecordName(properties, change.request.property));
        }
        for (const std::string& name : names) {
            for (const auto& [earlier, word] : named)
                if (earlier == name)
                    Usage(word + " and " + change.request.name + " both name " + output::Escape(name) + " of " +
                              adapter.name + "; give it once",
                          "set");
            named.emplace_back(name, change.request.name);
        }
    }
}

// The MTU a change gives the interface on the live Linux machine: mtu N's,
// or what jumbo on|off stands for there.
std::optional<int32_t> NewMtu(const Change& change) {
    if (!linux_extras::Available() || !target::LiveLinux() || change.request.byName) return std::nullopt;
    if (change.request.mtu) return change.target;
    if (velkor::Row(change.request.property).kind != velkor::Kind::OnOff) return std::nullopt;
    return JumboMtu(change.target);
}

// The step is the driver's advice, not a rule the library enforces.
void NoteStep(const NICInfo& info, const Request& request) {
    if (request.byName || request.mtu || velkor::Row(request.property).kind != velkor::Kind::Number) return;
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

    // Every property of the adapters, read together, where a change names
    // one or is to last.
    const bool byName = std::any_of(requests.begin(), requests.end(), [](const Request& r) { return r.byName; });
    if (byName || (options.persist && target::LiveLinux())) {
        std::vector<unsigned> listed;
        for (const AdapterOutcome& adapter : plan.adapters)
            if (adapter.info != nullptr) listed.push_back(adapter.index);
        std::vector<AdapterProperties> read = ReadProperties(plan.snapshot, listed);
        std::size_t next = 0;
        for (AdapterOutcome& adapter : plan.adapters)
            if (adapter.info != nullptr) adapter.properties = std::move(read[next++]);
    }

    for (AdapterOutcome& adapter : plan.adapters) {
        for (const Request& request : requests) {
            Change change;
            change.index = adapter.index;
            change.request = request;
            if (request.byName && adapter.properties) {
                CheckNamed(*adapter.properties, change);
            } else {
                change.answer.status = request.byName ? NIC_ERR_INDEX : Check(adapter.info, adapter.facts, change);
                change.needed = change.answer.status == NIC_SUCCESS && change.target != change.before;
            }
            adapter.changes.push_back(change);
            ++plan.total;
        }
        if (adapter.properties && adapter.properties->read.status == NIC_SUCCESS) RefuseTwice(adapter);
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
                const int status = first->named ? velkor::WriteStatusOfLinuxName(first->named->word)
                                                : velkor::rules::WriteStatus(first->request.property);
                first->answer = Answer{status, error, {}};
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
            adapter.lasting.emplace(plan.snapshot, adapter, options.dryRun);
    return plan;
}

}  // namespace velkorctl
