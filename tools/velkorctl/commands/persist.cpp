// persist ADAPTER [PROPERTY...]: the adapter's properties as they are now,
// every one a .link key makes last or those named, made lasting in
// velkorctl's .link file. --print: the file on standard output, nothing
// written; --dry-run: what would change, nothing written. A pattern or a
// selecting option persists every adapter it matches; each is checked
// before the first file is written.
#include <iostream>

#include "adapter_properties.h"
#include "answer.h"
#include "commands.h"
#include "lasting_plan.h"
#include "library.h"
#include "output.h"
#include "records.h"
#include "words.h"

namespace velkorctl {

using namespace lasting;

void Persist(const Arguments& arguments) {
    const Selection& selection = arguments.selection;
    const bool print = arguments.print;
    const bool dryRun = arguments.dryRun;
    const std::string action = "cannot make the settings of adapter " + selection.Text() + " last";
    const Snapshot snapshot = Enumerate(action);
    const std::vector<unsigned> chosen = Chosen(snapshot, selection, "persist", action);
    const AdapterFacts facts = ReadFacts(snapshot, action);
    const bool writing = !print && !dryRun;
    Folders folders(writing, action);

    // Every adapter's file is planned, and may refuse, before any is written.
    const std::vector<AdapterProperties> properties = ReadProperties(snapshot, chosen);
    std::vector<Plan> plans;
    std::vector<Values> values;
    std::vector<std::vector<std::string>> leftOut;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const unsigned index = chosen[k];
        const std::string adapterAction = "cannot make the settings of " + Name(snapshot, index) + " last";
        if (properties[k].read.status != NIC_SUCCESS) Fail(properties[k].read, adapterAction, "Nothing was written.");
        // The properties named, by the adapter's own names for them.
        std::vector<std::string> names;
        for (const std::string& word : arguments.changes) {
            const Named named = FindProperty(properties[k], word);
            if (named.answer.status != NIC_SUCCESS)
                Fail(named.answer, adapterAction,
                     "Nothing was written. velkorctl show " + output::Escape(facts.adapters[index].name) +
                         " lists its properties.");
            for (std::size_t member : named.members) names.push_back(properties[k].list[member].name);
        }
        const LastingChoice choice = ChooseLasting(properties[k], arguments.changes.empty() ? nullptr : &names);
        if (!choice.refused.empty()) FailNotLasting(adapterAction, choice.refused, "Nothing was written.");
        values.push_back(choice.values);
        leftOut.push_back(choice.leftOut);
        plans.push_back(PlanFor(folders, snapshot, facts, index, values.back()));
        if (!plans.back().refusal.empty()) FailRefused(adapterAction, plans.back(), "Nothing was written.");
        if (dryRun && plans.back().changed) folders.MayWrite(adapterAction, "Dry run: nothing was written.");
    }

    Json adapters = Json::array();
    std::vector<std::string> written;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const unsigned index = chosen[k];
        const Plan& plan = plans[k];
        const std::string path = PathOf(folders, plan);
        const std::string name = Name(snapshot, index);
        if (writing && plan.changed) {
            try {
                WriteLinkFile(folders.writable, plan.name, plan.newText);
            } catch (const SystemError& e) {
                std::string done;
                for (const std::string& file : written) done += (done.empty() ? "" : ", ") + file;
                FailLasting("cannot make the settings of " + name + " last: " + output::Escape(e.what()),
                            (done.empty() ? std::string("Nothing was written.") : "Written before it: " + done + ".") +
                                "\n" + output::Escape(path) + " is as it was.");
            }
            written.push_back(path);
            output::Changed("Wrote " + output::Escape(path) + " for " + name + ": " + KeyChanges(plan.keys) + ".");
        }
        const NetworkManagerView manager = NetworkManagerFor(
            folders.root, facts.adapters[index].name, facts.infos[index].ifindex, facts.adapters[index].mac);
        if (Style().json) {
            Json entry = PlanJson(index, facts.adapters[index], plan, path, writing && plan.changed, manager, leftOut[k]);
            if (print) entry["text"] = plan.newText;
            adapters.push_back(entry);
        } else if (print) {
            if (chosen.size() > 1) std::cout << (k == 0 ? "" : "\n") << "==> " << output::Escape(path) << " <==\n";
            std::cout << plan.newText;
        } else if (!plan.changed) {
            std::cout << output::Escape(path) << " already holds " << KeyChanges(plan.keys) << " for " << name
                      << "; nothing " << (dryRun ? "would be" : "was") << " written.\n";
        } else {
            std::cout << (dryRun ? "Dry run: would write " : "Wrote ") << output::Escape(path) << " for " << name << ": "
                      << KeyChanges(plan.keys);
            if (!plan.carriedFrom.empty())
                std::cout << "; it carries over the settings of " << output::Escape(plan.carriedFrom)
                          << ", which it hides for this adapter";
            std::cout << ".\n";
        }
        if (!print) {
            for (const std::string& left : leftOut[k])
                std::cerr << "velkorctl: note: left out of the file for " << output::Escape(facts.adapters[index].name)
                          << ": " << output::Escape(left) << "\n";
            NoteNetworkManager(manager, facts.adapters[index], values[k]);
        }
    }
    if (Style().json) {
        PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapters", adapters}});
    } else if (!print) {
        if (dryRun) std::cout << "Nothing was written.\n";
        else if (!written.empty())
            std::cout << "udev applies " << (written.size() == 1 ? "it" : "them")
                      << " whenever the adapter appears, at every boot, whatever network manager runs.\n";
    }
    if (!print) NoteUdev(folders.root);
}

}  // namespace velkorctl
