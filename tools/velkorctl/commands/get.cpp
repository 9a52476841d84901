// get ADAPTER NAME...: the values of an adapter's properties, one a line in
// the order named, for scripts; with -j each with what it is and takes.
// Every name is found before anything is printed, so that a script gets all
// the values or none.
#include <iostream>

#include "adapter_properties.h"
#include "commands.h"
#include "json_output.h"
#include "output.h"
#include "records.h"
#include "selection.h"
#include "target.h"
#include "words.h"

namespace velkorctl {

void Get(const Arguments& arguments) {
    const Selection& selection = arguments.selection;
    const std::string action = "cannot get the properties of adapter " + selection.Text();
    const Snapshot snapshot = Enumerate(action);
    const unsigned index = SelectOne(snapshot, selection, "get");
    const NICInfo* info = Find(snapshot, index);
    if (info == nullptr) FailWith(NIC_ERR_INDEX, action, IndexDetail(index, snapshot.count));
    const AdapterProperties properties = ReadProperties(snapshot, {index}).front();
    const std::string name = Name(snapshot, index);
    if (properties.read.status != NIC_SUCCESS) Fail(properties.read, "cannot read the properties of " + name);

    std::vector<Named> found;
    for (const std::string& word : arguments.changes) {
        // set's words for the record's three (rx, tx, jumbo) name on Windows
        // the driver's keyword for it, as set takes them; Linux calls its
        // properties so already.
        const velkor::PropertyRow* row = target::LiveLinux() ? nullptr : velkor::FindProperty(word.c_str());
        Named named = FindProperty(properties, row != nullptr ? RecordName(properties, row->property) : word);
        if (named.answer.status != NIC_SUCCESS)
            Fail(named.answer, "cannot get " + output::Escape(word) + " of " + name,
                 "velkorctl show " + Again(selection, snapshot, index) + " lists its properties.");
        found.push_back(std::move(named));
    }
    if (!Style().json) {
        for (const Named& named : found) std::cout << output::Escape(JointValue(properties, named.members)) << "\n";
        return;
    }
    Json values = Json::array();
    for (std::size_t k = 0; k < found.size(); ++k) {
        const Named& named = found[k];
        Json described = Json::array();
        for (std::size_t member : named.members) described.push_back(PropertyJson(properties.list[member]));
        const std::string value = JointValue(properties, named.members);
        const velkor::PropertyDescription& first = properties.list[named.members.front()];
        values.push_back({{"asked", arguments.changes[k]},
                          {"value", named.members.size() == 1 ? PropertyValueJson(first, value) : Json(value)},
                          {"properties", std::move(described)}});
    }
    PrintJson(Json{{"schemaVersion", kSchemaVersion},
                   {"adapter",
                    {{"index", index},
                     {"name", SystemName(snapshot, index)},
                     {"netCfgInstanceId", NetCfgInstanceId(*info)},
                     {"description", Description(*info)}}},
                   {"values", std::move(values)}});
}

}  // namespace velkorctl
