// What the Windows build's commands do differently. Windows keeps an
// adapter's settings in its driver key, where they last already: there is
// nothing for persist to write. The commands are known, so that using one
// says why.
#include "commands.h"
#include "failure.h"

namespace velkorctl {
namespace {

[[noreturn]] void LinuxOnly(const std::string& what) {
    throw CommandError(VELKOR_EXIT_USAGE,
                       what + " works only on Linux; on Windows a setting lasts in the adapter's driver key already",
                       "Leave it out: velkorctl set writes the driver key, which the driver reads at every start.");
}

}  // namespace

void Persist(const Arguments&) { LinuxOnly("persist"); }
void Unpersist(const Arguments&) { LinuxOnly("unpersist"); }

std::vector<const Command*> PlatformCommands() { return {}; }

}  // namespace velkorctl
