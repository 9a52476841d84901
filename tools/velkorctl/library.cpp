#include "library.h"

#include <iostream>

#include "answer.h"
#include "linux_extras.h"
#include "records.h"

namespace velkorctl {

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
    for (unsigned i = 0; i < snapshot.records.size(); ++i) snapshot.facts.push_back(linux_extras::Info(i));
    for (const NICInfo& info : snapshot.records) snapshot.names.push_back(ShownName(info));
    snapshot.leftOut = linux_extras::LeftOut();
    if (const unsigned foreign = linux_extras::ForeignInterfaces(); foreign > 0)
        std::cerr << "velkorctl: warning: " << foreign << (foreign == 1 ? " interface" : " interfaces")
                  << " left out: /sys shows another network namespace than velkorctl's (as after unshare -n); run "
                     "velkorctl through ip netns exec NAME, which mounts the namespace's own /sys\n";
    return snapshot;
}

const NICInfo* Find(const Snapshot& snapshot, unsigned index) {
    return index < snapshot.records.size() ? &snapshot.records[index] : nullptr;
}

const VelkorLinuxInfo* Facts(const Snapshot& snapshot, unsigned index) {
    if (index >= snapshot.facts.size() || !snapshot.facts[index]) return nullptr;
    return &*snapshot.facts[index];
}

const std::string& SystemName(const Snapshot& snapshot, unsigned index) {
    static const std::string none;
    return index < snapshot.names.size() ? snapshot.names[index] : none;
}

}  // namespace velkorctl
