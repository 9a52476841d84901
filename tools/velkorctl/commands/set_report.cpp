// What set found or did, said once: a refusal or a failure ends the command
// with what was and was not changed; otherwise a line a change, or JSON.
#include <algorithm>
#include <iostream>

#include "json_output.h"
#include "output.h"
#include "selection.h"
#include "set_report.h"
#include "target.h"
#include "words.h"

namespace velkorctl {
namespace {

const AdapterOutcome& OwnerOf(const SetPlan& plan, const Change& change) {
    return *std::find_if(plan.adapters.begin(), plan.adapters.end(),
                         [&](const AdapterOutcome& a) { return a.index == change.index; });
}

std::string Action(const Change& change) {
    return "cannot set " + Title(change.request) + " of adapter " + std::to_string(change.index);
}

void AddLine(std::string& detail, const std::string& line) { detail += std::string(detail.empty() ? "" : "\n") + line; }

// The first refusal, with every other one: nothing was changed.
[[noreturn]] void FailRefused(const SetPlan& plan) {
    const Change& change = *plan.refused.front();
    const AdapterOutcome& adapter = OwnerOf(plan, change);
    std::string detail = ChangeDetail(change, adapter, plan.snapshot.count);
    for (std::size_t k = 1; k < plan.refused.size(); ++k) {
        const Change& other = *plan.refused[k];
        AddLine(detail, "Also refused: " + Title(other.request) + " of " + OwnerOf(plan, other).name + ": " +
                            Summary(other.answer) + ".");
    }
    if (plan.total > 1) AddLine(detail, "Nothing was changed.");
    if (Style().json) PrintResult("set", plan.adapters, plan.options.dryRun, change.answer);
    Fail(change.answer, Action(change), detail);
}

void ReportDryRun(const SetPlan& plan) {
    if (Style().json) {
        PrintResult("set", plan.adapters, true, {});
        return;
    }
    for (const AdapterOutcome& adapter : plan.adapters) {
        for (const Change& change : adapter.changes) {
            if (change.needed) std::cout << "Dry run: would set " << ChangeText(change, adapter.name) << ".\n";
            else std::cout << "Dry run: " << Unchanged(change, adapter.name) << "; nothing to write.\n";
        }
        const bool any = std::any_of(adapter.changes.begin(), adapter.changes.end(),
                                     [](const Change& change) { return change.needed; });
        if (plan.options.restart && any) std::cout << "Dry run: would then restart " << adapter.name << ".\n";
        if (adapter.lasting) adapter.lasting->PrintDryRun();
    }
    std::cout << "Nothing was written.\n";
}

// The changes made, as they were written (before a driver rounded them):
// with of, each naming its adapter.
std::vector<std::string> Made(const SetPlan& plan, bool of) {
    std::vector<std::string> made;
    for (const AdapterOutcome& adapter : plan.adapters)
        for (const Change& change : adapter.changes)
            if (change.attempted && change.answer.status == NIC_SUCCESS) {
                Change written = change;
                written.target = change.written;
                made.push_back(ChangeText(written, of ? adapter.name : std::string()));
            }
    return made;
}

// A write that failed: what was and was not changed, on standard error.
[[noreturn]] void FailWrite(const SetPlan& plan) {
    const bool several = plan.adapters.size() > 1;
    const Change& failed = *plan.firstFailed;
    const AdapterOutcome& owner = OwnerOf(plan, failed);
    std::string detail = ChangeDetail(failed, owner, plan.snapshot.count);
    std::vector<std::string> notMade;
    for (const AdapterOutcome& adapter : plan.adapters)
        for (const Change& change : adapter.changes) {
            if (change.needed && (!change.attempted || change.answer.status != NIC_SUCCESS))
                notMade.push_back(several ? Title(change.request) + " of " + adapter.name : Title(change.request));
            if (&change != &failed && change.attempted && change.answer.status != NIC_SUCCESS)
                AddLine(detail, "Also failed: " + Title(change.request) + " of " + adapter.name + ": " +
                                    Summary(change.answer) + ".");
        }
    const std::vector<std::string> made = Made(plan, several);
    if (!made.empty() && !plan.notKept) AddLine(detail, "Changed: " + Joined(made) + ".");
    if (!made.empty() && plan.notKept)
        AddLine(detail, "Made but not kept, as " + std::string(plan.notKept->what()) + ": " + Joined(made) + "; " +
                            target::KeptIn() + " holds the machine as it was before.");
    if (!made.empty() || several) AddLine(detail, "Not changed: " + Joined(notMade) + ".");
    if (plan.options.persist) AddLine(detail, "Nothing was made to last.");
    Fail(failed.answer, Action(failed), detail);
}

// Every change was made, but the machine could not keep them.
[[noreturn]] void FailMadeNotKept(const SetPlan& plan) {
    const bool several = plan.adapters.size() > 1;
    std::string lost =
        several ? Joined(Made(plan, true)) : Joined(Made(plan, false)) + " of " + plan.adapters.front().name;
    for (const AdapterOutcome& adapter : plan.adapters)
        if (adapter.restart) lost += several ? ", and the restart of " + adapter.name : ", and the restart";
    FailNotKept(*plan.notKept, lost);
}

// The .link files that were written, and the first that could not be.
void ReportLasting(const SetPlan& plan) {
    for (const AdapterOutcome& adapter : plan.adapters)
        if (adapter.lasting && adapter.lasting->Written()) adapter.lasting->Report();
    if (plan.lastingFailed) throw *plan.lastingFailed;
}

}  // namespace

void ReportSet(const SetPlan& plan) {
    if (!plan.refused.empty()) FailRefused(plan);
    if (plan.options.dryRun) {
        ReportDryRun(plan);
        return;
    }
    if (plan.notKept && plan.firstFailed == nullptr) FailMadeNotKept(plan);
    if (Style().json) {
        PrintResult("set", plan.adapters, false, plan.overall);
        if (plan.options.persist) ReportLasting(plan);
    }
    if (plan.firstFailed != nullptr) FailWrite(plan);

    for (const AdapterOutcome& adapter : plan.adapters) {
        for (const Change& change : adapter.changes)
            if (change.attempted) output::Changed("Set " + ChangeText(change, adapter.name) + ".");
        if (adapter.restart && adapter.restart->status == NIC_SUCCESS)
            output::Changed("Restarted " + adapter.name + ".");
    }
    if (!Style().json) {
        for (const AdapterOutcome& adapter : plan.adapters) {
            for (const Change& change : adapter.changes) {
                if (change.attempted) std::cout << "Set " << ChangeText(change, adapter.name) << ".\n";
                else std::cout << "Unchanged: " << Unchanged(change, adapter.name) << "; nothing was written.\n";
            }
        }
    }
    for (const AdapterOutcome& adapter : plan.adapters) {
        if (!adapter.restart || adapter.restart->status == NIC_SUCCESS) continue;
        Fail(*adapter.restart, "cannot restart " + adapter.name + " after the change",
             "The new values were written; they take effect when the adapter restarts.");
    }
    if (Style().json) return;
    bool restarted = false;
    for (const AdapterOutcome& adapter : plan.adapters) {
        if (!adapter.restart) continue;
        restarted = true;
        std::cout << "Restarted " << adapter.name << "; the new values are in effect.\n";
    }
    if (plan.options.restart && !plan.anyMade) std::cout << "Nothing changed, so nothing was restarted.\n";
    const bool several = plan.adapters.size() > 1;
    if (plan.options.persist) {
        ReportLasting(plan);
    } else if (plan.anyMade && !restarted) {
        std::cout << words::AfterChange(several ? ShellWords(plan.selection)
                                                : Again(plan.selection, plan.adapters.front().index),
                                        several)
                  << "\n";
    }
    if (plan.anyMade) SayWhereKept();
}

}  // namespace velkorctl
