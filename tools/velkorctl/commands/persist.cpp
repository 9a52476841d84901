// persist ADAPTER: the adapter's MTU and ring sizes as they are now, made
// lasting in velkorctl's .link file. --print: the file on standard output,
// nothing written; --dry-run: what would change, nothing written. A pattern
// or a selecting option persists every adapter it matches; each is checked
// before the first file is written.
#include <iostream>

#include "answer.h"
#include "commands.h"
#include "lasting_plan.h"
#include "library.h"
#include "output.h"
#include "records.h"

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
    std::vector<Plan> plans;
    std::vector<Values> values;
    for (unsigned index : chosen) {
        values.push_back(CurrentValues(snapshot.records[index], facts.infos[index]));
        plans.push_back(PlanFor(folders, snapshot, facts, index, values.back()));
        const std::string refused = "cannot make the settings of " + Name(snapshot, index) + " last";
        if (!plans.back().refusal.empty()) FailRefused(refused, plans.back(), "Nothing was written.");
        if (dryRun && plans.back().changed) folders.MayWrite(refused, "Dry run: nothing was written.");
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
            Json entry = PlanJson(index, facts.adapters[index], plan, path, writing && plan.changed, manager);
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
        if (!print) NoteNetworkManager(manager, facts.adapters[index], values[k]);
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
