// Velkor.dll exports the eight functions of velkor.h and nothing else: there
// is nothing more to ask on Windows.
#include "linux_extras.h"

namespace velkorctl::linux_extras {

bool Available() { return false; }

std::optional<VelkorLinuxInfo> Info(unsigned) { return std::nullopt; }

int SetMtu(unsigned, int) { return NIC_ERR_UNSUPPORTED; }

int MayChange(unsigned) { return 0; }

std::optional<VelkorRestartPlan> RestartPlan(unsigned) { return std::nullopt; }

std::vector<VelkorRestartItem> RestartItems(unsigned, unsigned) { return {}; }

unsigned ForeignInterfaces() { return 0; }

std::vector<VelkorLeftOut> LeftOut() { return {}; }

std::vector<VelkorMtuFollower> MtuFollowers(unsigned, int) { return {}; }

int LastErrno() { return 0; }

std::string LastReason() { return {}; }

}  // namespace velkorctl::linux_extras
