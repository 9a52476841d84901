// Windows keeps an adapter's settings in its driver key, where they last
// already: there is nothing for set --persist to write, and nothing for show
// to say of it.
#include "lasting.h"

#include "failure.h"

namespace velkorctl {

struct LastingSet::State {};
LastingSet::LastingSet(const Snapshot&, const AdapterOutcome&, bool) {
    throw CommandError(VELKOR_EXIT_USAGE,
                       "set --persist works only on Linux; on Windows a setting lasts in the adapter's driver key "
                       "already",
                       "Leave it out: velkorctl set writes the driver key, which the driver reads at every start.");
}
LastingSet::~LastingSet() = default;
LastingSet::LastingSet(LastingSet&&) noexcept = default;
void LastingSet::PrintDryRun() const {}
void LastingSet::Write() {}
bool LastingSet::Written() const { return false; }
void LastingSet::Report() const {}
Json LastingSet::ToJson() const { return nullptr; }

std::vector<std::vector<std::string>> LastingRows(unsigned, const std::vector<std::string>&) { return {}; }
Json LastingJson(unsigned, const std::vector<std::string>&) { return nullptr; }
std::vector<std::pair<std::string, std::string>> LastingOf(unsigned) { return {}; }
std::vector<std::string> LastingKeys(const AdapterProperties&) { return {}; }

}  // namespace velkorctl
