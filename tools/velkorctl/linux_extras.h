// What the native library adds on Linux (velkor_linux.h), as velkorctl asks
// for it. Velkor.dll has none of it, so CMake compiles linux_extras_native.cpp
// or linux_extras_windows.cpp, where every answer is "nothing known".
//
// The facts exist only where the machine in use is the live Linux system;
// on the demo machine and on machine descriptions they are absent too.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velkor_linux.h"

namespace velkorctl::linux_extras {

// Whether the library has the Linux additions at all (the native build).
bool Available();

// The interface behind the adapter at index of the latest enumeration;
// empty where the library has no such facts.
std::optional<VelkorLinuxInfo> Info(unsigned index);

// velkor_set_mtu: a status of velkor.h.
int SetMtu(unsigned index, int mtu);

// 0 when this process may change the adapter, else the errno a change would
// meet.
int MayChange(unsigned index);

// What a restart of the adapter would put back and leave; empty where the
// library cannot say. RestartItems are that plan's items one by one (as
// many as it counts), asked for right after it.
std::optional<VelkorRestartPlan> RestartPlan(unsigned index);
std::vector<VelkorRestartItem> RestartItems(unsigned index, unsigned count);

// Interfaces the latest enumeration left out because /sys shows another
// network namespace.
unsigned ForeignInterfaces();

// Every interface the latest enumeration left out, and why.
std::vector<VelkorLeftOut> LeftOut();

// The devices whose MTU the kernel changes with the adapter's when it
// becomes mtu (velkor_mtu_followers); empty where the library cannot say.
std::vector<VelkorMtuFollower> MtuFollowers(unsigned index, int mtu);

// Why the last call into the library failed, in the system's words: errno
// (0 when not the system's) and one phrase ("" when there is nothing to add).
// Valid until the next call into the library.
int LastErrno();
std::string LastReason();

}  // namespace velkorctl::linux_extras
