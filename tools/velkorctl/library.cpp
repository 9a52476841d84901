/*
 * Reads the adapter list through the library's C calls into a Snapshot, whose records, facts and
 * names are parallel vectors: one index means the same adapter in each, and Find, Facts and
 * SystemName check it against the vector they read. Enumerate fills the three and ends the command
 * on a failed call, while EnumerateAgain reports failure as an empty optional and leaves names
 * unfilled. Names come from the records on the live Linux machine, otherwise from the property
 * calls' list, joined by the id in capitals. An index holds only within its own snapshot, so
 * adapters of two snapshots are paired by SameAdapter.
 */
#include "library.h"

#include <cstring>
#include <iostream>
#include <map>

#include "linux_extras.h"
#include "records.h"
#include "target.h"
#include "velkor_properties.h"
#include "words.h"

namespace velkorctl {
namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The live Linux machine names an adapter by its interface name, which the
// record holds. Elsewhere the name is the connection's, which the property
// calls' own list gives (VelkorProperties.dll on Windows), by
// NetCfgInstanceId; an adapter that list lacks has none.
std::vector<std::string> SystemNames(const std::vector<NICInfo>& records) {
    std::vector<std::string> names;
    if (target::LiveLinux()) {
        for (const NICInfo& info : records) names.push_back(NetCfgInstanceId(info));
        return names;
    }
    // Fetched once, before the loop, as each call walks the property list anew.
    const std::map<std::string, PropertyAdapter> listed = PropertyAdapters();
    for (const NICInfo& info : records) {
        const auto found = listed.find(PropertyKey(info));
        // An adapter missing from the list, or listed with an empty name, falls back to ShownName,
        // so names keeps one entry for each record.
        names.push_back(found != listed.end() && !found->second.name.empty() ? found->second.name : ShownName(info));
    }
    return names;
}

}  // namespace

Snapshot Enumerate(const std::string& action) {
    Snapshot snapshot;
    const int status = EnumNIC(&snapshot.count);
    if (status != NIC_SUCCESS) FailWith(status, action);
    for (int i = 0; i < snapshot.count; ++i) {
        NICInfo info;
        const int got = GetNICInfo(static_cast<unsigned>(i), &info);
        if (got != NIC_SUCCESS) FailWith(got, action);
        snapshot.records.push_back(info);
    }
    // Facts are asked for by position and pushed even when empty; skipping one would shift those
    // of the adapters after it.
    for (unsigned i = 0; i < snapshot.records.size(); ++i) snapshot.facts.push_back(linux_extras::Info(i));
    snapshot.names = SystemNames(snapshot.records);
    if (const unsigned foreign = linux_extras::ForeignInterfaces(); foreign > 0)
        std::cerr << "velkorctl: warning: " << foreign << (foreign == 1 ? " interface" : " interfaces")
                  << " left out: /sys shows another network namespace than velkorctl's (as after unshare -n); run "
                     "velkorctl through ip netns exec NAME, which mounts the namespace's own /sys\n";
    return snapshot;
}

std::optional<Snapshot> EnumerateAgain() {
    Snapshot snapshot;
    if (EnumNIC(&snapshot.count) != NIC_SUCCESS) return std::nullopt;
    for (int i = 0; i < snapshot.count; ++i) {
        NICInfo info;
        if (GetNICInfo(static_cast<unsigned>(i), &info) != NIC_SUCCESS) return std::nullopt;
        snapshot.records.push_back(info);
    }
    for (unsigned i = 0; i < snapshot.records.size(); ++i) snapshot.facts.push_back(linux_extras::Info(i));
    return snapshot;
}

bool SameAdapter(const NICInfo& a, const NICInfo& b) {
    // The comparison is bounded by the array, so an id that fills it without a terminator is not
    // read past its end.
    return std::strncmp(a.NetCfgInstanceId, b.NetCfgInstanceId, sizeof a.NetCfgInstanceId) == 0;
}

const NICInfo* Find(const Snapshot& snapshot, unsigned index) {
    return index < snapshot.records.size() ? &snapshot.records[index] : nullptr;
}

const VelkorLinuxInfo* Facts(const Snapshot& snapshot, unsigned index) {
    if (index >= snapshot.facts.size() || !snapshot.facts[index]) return nullptr;
    return &*snapshot.facts[index];
}

std::map<std::string, PropertyAdapter> PropertyAdapters() {
    std::map<std::string, PropertyAdapter> listed;
    unsigned count = 0;
    // A failed count gives an empty map, not an error, so callers treat it like a list without the
    // adapter.
    if (velkor_adapter_count(&count) != NIC_SUCCESS) return listed;
    for (unsigned i = 0; i < count; ++i) {
        VelkorAdapter adapter{};
        // The structure carries its own size, which has to be set before the call.
        adapter.size = sizeof adapter;
        if (velkor_adapter_get(i, &adapter) != NIC_SUCCESS) continue;
        // Both arrays are terminated by hand before they are turned into strings.
        adapter.id[sizeof adapter.id - 1] = '\0';
        adapter.name[sizeof adapter.name - 1] = '\0';
        listed[Upper(adapter.id)] = {adapter.id, adapter.name};
    }
    return listed;
}

std::string PropertyKey(const NICInfo& info) { return Upper(NetCfgInstanceId(info)); }

const std::string& SystemName(const Snapshot& snapshot, unsigned index) {
    // The result is a reference, so the empty string for an index past the list has to outlive the
    // call.
    static const std::string none;
    return index < snapshot.names.size() ? snapshot.names[index] : none;
}

}  // namespace velkorctl
