/*
 * Makes one AdapterOutcome for each index given, in that order, filled in from the snapshot and
 * with no changes yet.
 */
#include "outcome.h"

#include "records.h"

namespace velkorctl {

std::vector<AdapterOutcome> Outcomes(const Snapshot& snapshot, const std::vector<unsigned>& indexes) {
    std::vector<AdapterOutcome> adapters;
    for (unsigned index : indexes) {
        AdapterOutcome adapter;
        adapter.index = index;
        adapter.info = Find(snapshot, index);
        adapter.name = Name(snapshot, index);
        // An index past the list keeps its name and index but leaves the three texts unset.
        if (adapter.info != nullptr) {
            adapter.netCfgInstanceId = NetCfgInstanceId(*adapter.info);
            adapter.systemName = SystemName(snapshot, index);
            adapter.description = Description(*adapter.info);
        }
        adapter.facts = Facts(snapshot, index);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

}  // namespace velkorctl
