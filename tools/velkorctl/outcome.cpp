#include "outcome.h"

#include "records.h"

namespace velkorctl {

std::vector<AdapterOutcome> Outcomes(const Snapshot& snapshot, const std::vector<unsigned>& indexes) {
    std::vector<AdapterOutcome> adapters;
    for (unsigned index : indexes) {
        AdapterOutcome adapter;
        adapter.index = index;
        adapter.info = Find(snapshot, index);
        adapter.name = Name(index, adapter.info);
        if (adapter.info != nullptr) {
            adapter.systemName = NetCfgInstanceId(*adapter.info);
            adapter.description = Description(*adapter.info);
        }
        adapter.facts = Facts(snapshot, index);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

}  // namespace velkorctl
