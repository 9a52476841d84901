// Windows keeps an adapter's settings in its driver key, where they last
// already: there is nothing for persist to write. The commands are known,
// so that using one says why.
#include "common/status_text.h"
#include "target.h"
#include "persist.h"

namespace velkorctl {
namespace {

[[noreturn]] void LinuxOnly(const std::string& what) {
    throw CommandError(VELKOR_EXIT_USAGE,
                       what + " works only on Linux; on Windows a setting lasts in the adapter's driver key already",
                       "Leave it out: velkorctl set writes the driver key, which the driver reads at every start.");
}

}  // namespace

void Persist(const Selection&, bool, bool) { LinuxOnly("persist"); }
void Unpersist(const Selection&, bool) { LinuxOnly("unpersist"); }

struct LastingSet::State {};
LastingSet::LastingSet(const Snapshot&, unsigned, const std::vector<Request>&, bool) { LinuxOnly("set --persist"); }
LastingSet::~LastingSet() = default;
LastingSet::LastingSet(LastingSet&&) noexcept = default;
void LastingSet::PrintDryRun() const {}
void LastingSet::Write() {}
Json LastingSet::ToJson() const { return nullptr; }

std::vector<std::vector<std::string>> LastingRows(unsigned) { return {}; }
Json LastingJson(unsigned) { return nullptr; }

}  // namespace velkorctl
