// complete-adapters, for the shell's completion: every name an adapter can
// be given by, one a line.
#include <iostream>

#include "commands.h"
#include "library.h"
#include "records.h"
#include "target.h"

namespace velkorctl {

void CompleteAdapters(const Arguments&) {
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    for (unsigned i = 0; i < snapshot.records.size(); ++i) {
        std::cout << i << "\n";
        const std::string name = ShownName(snapshot.records[i]);
        if (!name.empty() && name.find_first_of(" \t\n") == std::string::npos) std::cout << name << "\n";
        const std::string mac = Mac(snapshot.records[i]);
        if (!mac.empty()) std::cout << (target::LiveLinux() ? ColonMac(mac) : mac) << "\n";
    }
}

}  // namespace velkorctl
