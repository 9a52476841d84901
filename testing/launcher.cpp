// Runs a test's command where its tests may meet interfaces
// (test_network.h): CTest starts every script and pytest suite through it.
//
//   velkor_test_network private COMMAND [ARG...]    a network namespace of its own
//   velkor_test_network read-only COMMAND [ARG...]  this machine's, without CAP_NET_ADMIN
//
// Exits 125 when the process cannot be put there (the command never runs),
// else as the command does (126 or 127 when it cannot be run).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "testing/test_network.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode != "private" && mode != "read-only") {
        std::fprintf(stderr, "usage: velkor_test_network private|read-only COMMAND [ARG...]\n");
        return 125;
    }
    const std::string failed =
        mode == "private" ? velkor::test::EnterPrivateNetwork() : velkor::test::GiveUpNetworkAdmin();
    if (!failed.empty()) {
        std::fprintf(stderr, "velkor_test_network: %s is not run: %s\n", argv[2], failed.c_str());
        return 125;
    }
    ::execvp(argv[2], argv + 2);
    const int error = errno;
    std::fprintf(stderr, "velkor_test_network: cannot run %s: %s\n", argv[2], std::strerror(error));
    return error == ENOENT ? 127 : 126;
}
