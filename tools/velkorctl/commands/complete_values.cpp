// complete-values KIND, for the shell's completion: the values of --driver,
// --bus or --vendor (KIND driver, bus or vendor), one a line.
#include <cstdio>
#include <iostream>
#include <set>

#include "commands.h"
#include "library.h"

namespace velkorctl {

void CompleteValues(const Arguments& arguments) {
    const std::string& kind = arguments.kind;
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    std::set<std::string> values;
    for (unsigned i = 0; i < snapshot.records.size(); ++i) {
        const VelkorLinuxInfo* facts = Facts(snapshot, i);
        if (facts == nullptr) continue;
        const std::string value = kind == "driver" ? facts->driver : kind == "bus" ? facts->busAddress : "";
        if (!value.empty() && value.find_first_of(" \t\n") == std::string::npos) values.insert(value);
        if (kind == "vendor" && facts->vendorId != 0) {
            char id[8];
            std::snprintf(id, sizeof id, "%04x", facts->vendorId);
            values.insert(id);
        }
    }
    for (const std::string& value : values) std::cout << value << "\n";
}

}  // namespace velkorctl
