// Where a test process meets network interfaces. The tests run as root, as
// CI runs them, and the code under test changes interfaces when it goes
// wrong (a backend chosen wrongly takes this machine's adapters for a test's
// invented ones), so no test process may hold the machine's interfaces and
// the right to change them at once: it runs in a network namespace of its
// own, or it reads the machine's own without CAP_NET_ADMIN. Either way is
// for good: nothing here gives a process the machine's network back.
//
// The test mains (test_main.cpp) and the launcher velkor_test_network
// (launcher.cpp) call these before any test runs; a process that cannot be
// set up this way runs no test at all rather than the machine's network.
#pragma once

#include <string>

namespace velkor::test {

// Moves the process into a network namespace of its own, where only a
// loopback is, brought up (the tests' SSH hosts listen on it). Without
// CAP_SYS_ADMIN a user namespace of its own owns the new one, and the
// process keeps its ids and no capability more than it had. A namespace is
// per thread, so this runs before any thread starts. Answers why it failed,
// or empty once the process is in a namespace other than the one it
// started in.
std::string EnterPrivateNetwork();

// Gives up CAP_NET_ADMIN for the rest of the process and every program it
// runs: dropped from the bounding set and every set of its own, and no
// program run from here can gain it back by a set-user-ID bit or file
// capabilities (no_new_privs). Answers why it failed, or empty once the
// process holds it in no set.
std::string GiveUpNetworkAdmin();

}  // namespace velkor::test
