// unpersist ADAPTER: removes velkorctl's .link file for the adapter; a file
// velkorctl did not write is never touched.
#include <algorithm>
#include <iostream>

#include "adapter_properties.h"
#include "answer.h"
#include "lasting.h"
#include "commands.h"
#include "lasting_plan.h"
#include "library.h"
#include "output.h"
#include "records.h"

namespace velkorctl {

using namespace lasting;

// Reads the adapters, their properties and the .link files once, then handles each chosen adapter
// against that one reading. For each it looks for velkorctl's own file, notes which properties
// that file made last, deletes it unless this is a dry run, and works out which file applies with
// it and without it. The answer is one JSON record per adapter, or one of three sentences: no own
// file, an own file without effect, or one that was in effect. No step writes to the adapter, so
// its present values stay.
void Unpersist(const Arguments& arguments) {
    const Selection& selection = arguments.selection;
    const bool dryRun = arguments.dryRun;
    const std::string action = "cannot remove the lasting settings of adapter " + selection.Text();
    const Snapshot snapshot = Enumerate(action);
    const std::vector<unsigned> chosen = Chosen(snapshot, selection, "unpersist", action);
    const AdapterFacts facts = ReadFacts(snapshot, action);
    Folders folders(!dryRun, action);

    const std::vector<AdapterProperties> properties = ReadProperties(snapshot, chosen);
    std::vector<std::vector<std::string>> keys;
    // Keeps keys parallel to chosen: keys[k] belongs to the adapter chosen[k], which the loop
    // below relies on.
    for (const AdapterProperties& read : properties) keys.push_back(LastingKeys(read));

    Json adapters = Json::array();
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const unsigned index = chosen[k];
        const Adapter& adapter = facts.adapters[index];
        const std::string name = Name(snapshot, index);
        // Points into folders.files, as the comparison by address further down requires, so that
        // vector must not change while ours is in use.
        const LinkFile* ours = FindOurs(folders.files, folders.writable, adapter, folders.host);
        // What it made last of the adapter's properties (not the settings
        // it carried over from the file it hid).
        Lasting before;
        if (ours != nullptr)
            for (const LinkValue& value : LastingValues(ParseUnit(ours->text)))
                if (std::find(keys[k].begin(), keys[k].end(), value.key) != keys[k].end()) before.push_back(value);
        if (ours != nullptr && dryRun)
            folders.MayWrite("cannot remove the lasting settings of " + name, "Dry run: nothing was removed.");
        if (ours != nullptr && !dryRun) {
            try {
                RemoveLinkFile(ours->path);
            } catch (const SystemError& e) {
                // Has to leave the function, since the line after the try block reports the
                // removal as done. Files removed for earlier adapters in the loop stay removed.
                FailLasting("cannot remove the lasting settings of " + name + ": " + output::Escape(e.what()),
                            output::Escape(ours->path) + " is as it was.");
            }
            output::Changed("Removed " + output::Escape(ours->path) + ", which made settings of " + name + " last.");
        }
        // What the next boot applies instead: the first matching file left.
        std::vector<LinkFile> left;
        // The removed file is still in folders.files, so it is left out by address. The result is
        // the same in a dry run, where the file still exists. next points into left, which
        // therefore has to live to the end of the pass.
        for (const LinkFile& file : folders.files)
            if (&file != ours) left.push_back(file);
        const Applied next = FindApplied(left, adapter, folders.host);
        // Only the first matching file applies: an earlier one that matches
        // left ours without effect, and goes on applying as it did.
        const Applied now = FindApplied(folders.files, adapter, folders.host);
        // With 10-a.link and 70-velkor-X.link both matching, 10-a.link applies now and is the
        // shadow. With only 99-default.link behind ours, ours applies now, shadow is null and next
        // is 99-default.link.
        const LinkFile* shadow = ours != nullptr && now.file != nullptr && now.file != ours ? now.file : nullptr;

        if (Style().json) {
            Json held = Json::object();
            for (const LinkValue& value : before)
                held[value.key] = {{"before", ValueJson(value.value)}, {"after", nullptr}, {"changed", true}};
            // In a dry run "changed" is true and "removed" false for a file that was found;
            // without one both are false and "file" is null.
            adapters.push_back(Json{{"index", index},
                                    {"name", adapter.name},
                                    {"file", ours != nullptr ? Json(ours->path) : Json(nullptr)},
                                    {"keys", held},
                                    {"changed", ours != nullptr},
                                    {"removed", ours != nullptr && !dryRun},
                                    {"shadowedBy", shadow != nullptr ? Json(shadow->path) : Json(nullptr)},
                                    {"appliesNext", next.file != nullptr ? Json(next.file->path) : Json(nullptr)}});
            continue;
        }
        if (ours == nullptr) {
            std::cout << "No file of velkorctl's makes settings of " << name << " last; nothing "
                      << (dryRun ? "would be" : "was") << " removed";
            if (next.file != nullptr)
                std::cout << " (" << output::Escape(next.file->path) << " applies to it, and velkorctl leaves files it "
                          << "did not write alone)";
            std::cout << ".\n";
            continue;
        }
        if (shadow != nullptr) {
            std::cout << (dryRun ? "Dry run: would remove " : "Removed ") << output::Escape(ours->path) << " for "
                      << name << ", which " << (dryRun ? "has" : "had") << " no effect: "
                      << output::Escape(shadow->path)
                      << " comes first and matches it, and only the first matching .link file applies. "
                      << output::Escape(shadow->path) << " applies from the next boot as before; the values it has "
                      << "now " << (dryRun ? "would stay" : "stay") << " as they are.\n";
            continue;
        }
        std::cout << (dryRun ? "Dry run: would remove " : "Removed ") << output::Escape(ours->path);
        std::vector<std::string> held;
        for (const LinkValue& value : before) held.push_back(value.key + "=" + value.value);
        // With MTUBytes=9000 in before, the sentence reads ", which made MTUBytes=9000 last for
        // enp3s0". A file that held only carried-over settings leaves before empty and gives the
        // shorter "of enp3s0".
        if (!held.empty()) {
            std::cout << ", which made ";
            for (std::size_t i = 0; i < held.size(); ++i) std::cout << (i == 0 ? "" : ", ") << output::Escape(held[i]);
            std::cout << " last for";
        } else {
            std::cout << " of";
        }
        std::cout << " " << name << ". From the next boot "
                  << (next.file != nullptr ? output::Escape(next.file->path) + " applies to it"
                                           : std::string("no .link file applies to it"))
                  << "; the values it has now " << (dryRun ? "would stay" : "stay") << " as they are.\n";
    }
    // Printed once after the loop, so that several adapters still make a single JSON document.
    if (Style().json) PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapters", adapters}});
}

}  // namespace velkorctl
