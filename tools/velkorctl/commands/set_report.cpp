// What set found or did, said in the words made for it (result.h): a
// refusal or a failure ends the command with what was and was not changed;
// otherwise a line a change, or the JSON document.
#include <iostream>
#include <optional>
#include <stdexcept>

#include "json_output.h"
#include "output.h"
#include "set_report.h"
#include "target.h"

namespace velkorctl {
namespace {

// The words of a change of the plan.
const ChangeWords& WordsOf(const SetPlan& plan, const SetWords& said, const Change& change) {
    for (std::size_t k = 0; k < plan.adapters.size(); ++k)
        for (std::size_t j = 0; j < plan.adapters[k].changes.size(); ++j)
            if (&plan.adapters[k].changes[j] == &change) return said.adapters[k].changes[j];
    throw std::logic_error("a change of no adapter of the plan");
}

std::string Action(const ChangeWords& words) { return "cannot set " + words.what; }

void AddLine(std::string& detail, const std::string& line) { detail += std::string(detail.empty() ? "" : "\n") + line; }

// The first refusal, with every other one: nothing was changed.
CommandError Refusal(const SetPlan& plan, const SetWords& said) {
    const Change& change = *plan.refused.front();
    const ChangeWords& words = WordsOf(plan, said, change);
    std::string detail = words.detail;
    for (std::size_t k = 1; k < plan.refused.size(); ++k) {
        const ChangeWords& other = WordsOf(plan, said, *plan.refused[k]);
        AddLine(detail, "Also refused: " + other.what + ": " + other.answer.summary + ".");
    }
    if (plan.total > 1) AddLine(detail, "Nothing was changed.");
    return words.answer.Failure(Action(words), detail);
}

// A write that failed: what was and was not changed.
CommandError WriteFailure(const SetPlan& plan, const SetWords& said) {
    const bool several = plan.adapters.size() > 1;
    const Change& failed = *plan.firstFailed;
    const ChangeWords& words = WordsOf(plan, said, failed);
    std::string detail = words.detail;
    for (std::size_t k = 0; k < plan.adapters.size(); ++k)
        for (std::size_t j = 0; j < plan.adapters[k].changes.size(); ++j) {
            const Change& change = plan.adapters[k].changes[j];
            const ChangeWords& other = said.adapters[k].changes[j];
            if (&change != &failed && change.attempted && change.answer.status != NIC_SUCCESS)
                AddLine(detail, "Also failed: " + other.what + ": " + other.answer.summary + ".");
        }
    if (!said.made.empty() && !plan.notKept) AddLine(detail, "Changed: " + said.made + ".");
    if (!said.made.empty() && plan.notKept)
        AddLine(detail, "Made but not kept, as " + std::string(plan.notKept->what()) + ": " + said.made + "; " +
                            target::KeptIn() + " holds the machine as it was before.");
    if (!said.made.empty() || several) AddLine(detail, "Not changed: " + said.notMade + ".");
    if (plan.options.persist) AddLine(detail, "Nothing was made to last.");
    return words.answer.Failure(Action(words), detail);
}

// A restart that failed after the change.
CommandError RestartFailure(const SetPlan& plan, const SetWords& said, std::size_t k) {
    return said.adapters[k].restart->Failure("cannot restart " + plan.adapters[k].name + " after the change",
                                             "The new values were written; they take effect when the adapter "
                                             "restarts.");
}

void SayDryRun(const SetPlan& plan, const SetWords& said) {
    for (std::size_t k = 0; k < plan.adapters.size(); ++k) {
        const AdapterOutcome& adapter = plan.adapters[k];
        bool any = false;
        for (std::size_t j = 0; j < adapter.changes.size(); ++j) {
            const ChangeWords& words = said.adapters[k].changes[j];
            if (adapter.changes[j].needed)
                std::cout << "Dry run: would set " << words.what << words.move << words.followers << ".\n";
            else std::cout << "Dry run: " << words.what << words.already << "; nothing to write.\n";
            any = any || adapter.changes[j].needed;
        }
        if (plan.options.restart && any) std::cout << "Dry run: would then restart " << adapter.name << ".\n";
        if (adapter.lasting) adapter.lasting->PrintDryRun();
    }
    std::cout << "Nothing was written.\n";
}

// The .link files that were written, and the first that could not be.
void SayLasting(const SetPlan& plan) {
    for (const AdapterOutcome& adapter : plan.adapters)
        if (adapter.lasting && adapter.lasting->Written()) adapter.lasting->Report();
    if (plan.lastingFailed) throw *plan.lastingFailed;
}

// Everything went through as far as the writes: a line a change, then the
// restarts, then what lasts.
void SayMade(const SetPlan& plan, const SetWords& said) {
    for (std::size_t k = 0; k < plan.adapters.size(); ++k) {
        const AdapterOutcome& adapter = plan.adapters[k];
        for (std::size_t j = 0; j < adapter.changes.size(); ++j) {
            const ChangeWords& words = said.adapters[k].changes[j];
            if (adapter.changes[j].attempted)
                std::cout << "Set " << words.what << words.move << words.followersDone << ".\n";
            else
                std::cout << "Unchanged: " << words.what << words.already << "; nothing was written.\n";
        }
        if (!said.adapters[k].along.empty()) std::cout << said.adapters[k].along << "\n";
    }
    for (std::size_t k = 0; k < plan.adapters.size(); ++k)
        if (plan.adapters[k].restart && plan.adapters[k].restart->status != NIC_SUCCESS)
            throw RestartFailure(plan, said, k);
    bool restarted = false;
    for (const AdapterOutcome& adapter : plan.adapters) {
        if (!adapter.restart) continue;
        restarted = true;
        std::cout << "Restarted " << adapter.name << "; the new values are in effect.\n";
    }
    if (plan.options.restart && !plan.anyMade) std::cout << "Nothing changed, so nothing was restarted.\n";
    if (plan.options.persist) SayLasting(plan);
    else if (plan.anyMade && !restarted) std::cout << said.afterChange << "\n";
}

// As lines for a person, or a failure on standard error.
void SayText(const SetPlan& plan, const SetWords& said) {
    if (!plan.refused.empty()) throw Refusal(plan, said);
    if (plan.options.dryRun) {
        SayDryRun(plan, said);
        return;
    }
    if (plan.notKept && plan.firstFailed == nullptr) throw *said.notKept;
    if (plan.firstFailed != nullptr) throw WriteFailure(plan, said);
    SayMade(plan, said);
    if (plan.anyMade) SayWhereKept();
}

// The document, then what set --persist wrote, then the failure that ends
// the command; changes made and not kept have no document.
void SayJson(const SetPlan& plan, const SetWords& said) {
    const bool tried = plan.refused.empty() && !plan.options.dryRun;
    if (tried && plan.notKept && plan.firstFailed == nullptr) throw *said.notKept;
    std::optional<CommandError> failure;
    if (!plan.refused.empty()) failure = Refusal(plan, said);
    else if (plan.firstFailed != nullptr) failure = WriteFailure(plan, said);
    for (std::size_t k = 0; k < plan.adapters.size() && tried && !failure; ++k)
        if (plan.adapters[k].restart && plan.adapters[k].restart->status != NIC_SUCCESS)
            failure = RestartFailure(plan, said, k);
    PrintJson(said.document);
    if (tried && plan.options.persist) SayLasting(plan);
    if (failure) throw *failure;
}

// What the writes and restarts did, for main to say should standard output
// not carry it: every change, when all of them went through.
void NoteMade(const SetPlan& plan, const SetWords& said) {
    if (!plan.refused.empty() || plan.options.dryRun || plan.firstFailed != nullptr || plan.notKept) return;
    for (std::size_t k = 0; k < plan.adapters.size(); ++k) {
        const AdapterOutcome& adapter = plan.adapters[k];
        for (std::size_t j = 0; j < adapter.changes.size(); ++j)
            if (adapter.changes[j].attempted) {
                const ChangeWords& words = said.adapters[k].changes[j];
                output::Changed("Set " + words.what + words.move + ".");
            }
        if (adapter.restart && adapter.restart->status == NIC_SUCCESS)
            output::Changed("Restarted " + adapter.name + ".");
    }
}

}  // namespace

void ReportSet(const SetPlan& plan, const SetWords& said) {
    NoteMade(plan, said);
    if (!Style().json) SayText(plan, said);
    else SayJson(plan, said);
}

}  // namespace velkorctl
