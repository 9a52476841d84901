// reset: restart each adapter, disabling and enabling it, or on Linux taking
// it down and up and putting back its static addresses and routes.
#include <iostream>

#include "answer.h"
#include "commands.h"
#include "json_output.h"
#include "library.h"
#include "linux_extras.h"
#include "output.h"
#include "records.h"
#include "result.h"
#include "selection.h"
#include "target.h"
#include "words.h"

namespace velkorctl {
namespace {

std::string Count(unsigned n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the bounce does on the live Linux machine: "takes eth0 down and up;
// puts back 2 static addresses and 3 static routes; 1 address from DHCP or a
// network manager is left to it".
std::string PlanText(const std::string& interface, const VelkorRestartPlan& plan) {
    std::string text = "take " + interface + " down and up, which drops its connections; then put back " +
                       Count(plan.addresses, "static address", "static addresses") + " and " +
                       Count(plan.routes, "static route", "static routes");
    if (plan.otherAddresses + plan.otherRoutes > 0) {
        std::vector<std::string> others;
        if (plan.otherAddresses > 0) others.push_back(Count(plan.otherAddresses, "address", "addresses"));
        if (plan.otherRoutes > 0) others.push_back(Count(plan.otherRoutes, "route", "routes"));
        text += "; " + Joined(others) + " from DHCP or a network manager " +
                (plan.otherAddresses + plan.otherRoutes == 1 ? "is" : "are") + " left to it to put back";
    }
    return text;
}

}  // namespace

void Reset(const Arguments& arguments) {
    const Selection& selection = arguments.selection;
    const bool dryRun = arguments.dryRun;
    const Snapshot snapshot = Enumerate("cannot restart adapter " + selection.Text());
    std::vector<AdapterOutcome> adapters = Outcomes(snapshot, SelectFor(snapshot, selection, "reset"));
    auto action = [](const AdapterOutcome& adapter) { return "cannot restart adapter " + std::to_string(adapter.index); };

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
                Fail(*adapter.restart, action(adapter), "Dry run: nothing was changed.");
            }
            adapter.restart = Answer{};
            const std::string name = adapter.name;
            if (const std::optional<VelkorRestartPlan> plan = linux_extras::RestartPlan(adapter.index)) {
                const std::string interface = adapter.facts != nullptr ? adapter.facts->name
                                                                       : NetCfgInstanceId(*adapter.info);
                said.push_back("Dry run: would restart " + name + ": " + PlanText(output::Escape(interface), *plan) +
                               ". Nothing was changed.");
            } else if (target::LiveLinux()) {
                said.push_back("Dry run: would restart " + name + ": take " +
                               output::Escape(NetCfgInstanceId(*adapter.info)) +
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
    for (AdapterOutcome& adapter : adapters) {
        adapter.restart = Answered(ResetNIC(adapter.index));
        anyMade = anyMade || adapter.restart->status == NIC_SUCCESS;
    }
    std::vector<std::string> done;
    for (const AdapterOutcome& adapter : adapters)
        if (adapter.restart->status == NIC_SUCCESS) done.push_back(adapter.name);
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
        if (!done.empty()) line("Restarted: " + Joined(done) + ".");
        Fail(*first->restart, action(*first), detail);
    }
    if (Style().json) return;
    for (const std::string& name : done) std::cout << "Restarted " << name << ".\n";
    SayWhereKept();
}

}  // namespace velkorctl
