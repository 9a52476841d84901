// reset: restart each adapter, disabling and enabling it, or on Linux taking
// it down and up and putting back its addresses, nexthop objects and static
// routes, after finishing a restart of it that was cut short.
#include <cerrno>
#include <iostream>

#include "answer.h"
#include "commands.h"
#include "json_output.h"
#include "library.h"
#include "linux_extras.h"
#include "output.h"
#include "records.h"
#include "restart_plan.h"
#include "result.h"
#include "selection.h"
#include "target.h"
#include "words.h"

namespace velkorctl {

namespace {

// Whether a restart that failed left the interface up: most failures come
// before the link goes down (a journal that cannot be kept or read, an
// interface renamed since), and the words must not send the administrator to
// bring up a link that never went down.
bool StillUp(const AdapterOutcome& adapter) {
    if (!target::LiveLinux() || adapter.info == nullptr) return false;
    const std::optional<Snapshot> again = EnumerateAgain();
    if (!again) return false;
    for (const NICInfo& info : again->records)
        if (SameAdapter(info, *adapter.info)) return info.Enabled != 0;
    return false;
}

}  // namespace

void Reset(const Arguments& arguments) {
    const Selection& selection = arguments.selection;
    const bool dryRun = arguments.dryRun;
    const Snapshot snapshot = Enumerate("cannot restart " + selection.Text());
    std::vector<AdapterOutcome> adapters = Outcomes(snapshot, SelectFor(snapshot, selection, "reset"));
    auto action = [](const AdapterOutcome& adapter) { return "cannot restart " + adapter.name; };
    auto interface = [](const AdapterOutcome& adapter) {
        return output::Escape(adapter.facts != nullptr ? adapter.facts->name : NetCfgInstanceId(*adapter.info));
    };

    if (dryRun) {
        std::vector<std::string> said;
        for (AdapterOutcome& adapter : adapters) {
            if (adapter.info == nullptr) {
                adapter.restart = Answer{NIC_ERR_INDEX, 0, {}};
                if (Style().json) PrintResult("reset", adapters, true, *adapter.restart);
                Fail(*adapter.restart, action(adapter), IndexDetail(adapter.index, snapshot.count));
            }
            if (const int error = linux_extras::MayChange(adapter.index); error > 0) {
                adapter.restart = Answer{NIC_ERR_RESTART, error, words::Reason({}, error)};
                if (Style().json) PrintResult("reset", adapters, true, *adapter.restart);
                FailRestart(*adapter.restart, action(adapter), "Dry run: nothing was changed.");
            }
            adapter.restart = Answer{};
            const std::string name = adapter.name;
            adapter.plan = restart::PlanOf(adapter.index);
            if (adapter.plan && adapter.plan->refusal) {
                adapter.restart = *adapter.plan->refusal;
                if (Style().json) PrintResult("reset", adapters, true, *adapter.restart);
                FailRestart(*adapter.restart, action(adapter), "Dry run: nothing was changed.", "would fail");
            }
            if (adapter.plan) {
                said.push_back("Dry run: would restart " + name + ": " +
                               RestartPlanText(interface(adapter), *adapter.plan) + ". Nothing was changed.");
                for (const std::string& line : RestartItemLines(*adapter.plan)) said.push_back("  " + line);
            } else if (target::LiveLinux()) {
                said.push_back("Dry run: would restart " + name + ": take " + interface(adapter) +
                               " down and up, which drops its connections. Nothing was changed.");
            } else {
                said.push_back("Dry run: would restart " + name + ": disable it, then enable it" +
                               (adapter.info->Enabled == 0 ? " (it comes back enabled)" : "") +
                               ". Nothing was changed.");
            }
        }
        if (Style().json) {
            PrintResult("reset", adapters, true, {});
            return;
        }
        for (const std::string& line : said) std::cout << line << "\n";
        return;
    }

    bool anyMade = false;
    std::vector<std::string> finished;
    for (AdapterOutcome& adapter : adapters) {
        // Before the restart: whether it finishes one cut short first.
        if (adapter.info != nullptr) adapter.plan = restart::PlanOf(adapter.index);
        adapter.restart = restart::Restart(adapter.index);
        anyMade = anyMade || adapter.restart->status == NIC_SUCCESS;
        if (adapter.plan && adapter.restart->status == NIC_SUCCESS)
            if (const std::string said = FinishedRestartText(interface(adapter), *adapter.plan); !said.empty())
                finished.push_back(said);
    }
    std::vector<std::string> done;
    for (const AdapterOutcome& adapter : adapters)
        if (adapter.restart->status == NIC_SUCCESS) done.push_back(adapter.name);
    for (const std::string& said : finished) output::Changed(said);
    for (const std::string& name : done) output::Changed("Restarted " + name + ".");
    if (anyMade) {
        try {
            target::Commit();
        } catch (const NotKept& e) {
            FailNotKept(e, "the restart of " + Joined(done) + " (it would leave the adapter enabled)");
        }
    }
    Answer overall;
    const AdapterOutcome* first = nullptr;
    for (const AdapterOutcome& adapter : adapters)
        if (first == nullptr && adapter.restart->status != NIC_SUCCESS) first = &adapter;
    if (first != nullptr) overall = *first->restart;
    if (Style().json) PrintResult("reset", adapters, false, overall);
    if (first != nullptr) {
        std::string detail = first->restart->status == NIC_ERR_INDEX ? IndexDetail(first->index, snapshot.count) : "";
        auto line = [&](const std::string& text) { detail += std::string(detail.empty() ? "" : "\n") + text; };
        for (const AdapterOutcome& adapter : adapters)
            if (&adapter != first && adapter.restart->status != NIC_SUCCESS)
                line("Also failed: " + adapter.name + ": " + Summary(*adapter.restart) + ".");
        for (const std::string& said : finished) line(said);
        if (!done.empty()) line("Restarted: " + Joined(done) + ".");
        // Refused for want of privilege, nothing was tried: FailRestart says so.
        const bool refused = first->restart->error == EPERM || first->restart->error == EACCES;
        const bool up = !refused && StillUp(*first);
        if (up) line(first->name + " is up.");
        FailRestart(*first->restart, action(*first), detail, up ? "failed" : "");
    }
    if (Style().json) return;
    for (const std::string& said : finished) std::cout << said << "\n";
    for (const std::string& name : done) std::cout << "Restarted " << name << ".\n";
    SayWhereKept();
}

}  // namespace velkorctl
