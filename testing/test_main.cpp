// The main of every native GoogleTest program: no test runs until the
// process is where its tests may meet interfaces (test_network.h), in a
// network namespace of its own, or, in a program built with
// VELKOR_TEST_READS_THIS_MACHINE, on this machine's own without
// CAP_NET_ADMIN. A process that cannot be put there fails before its first
// test; it never runs them on the machine's network as it stands.
#include <gtest/gtest.h>

#include <cstdio>

#include "testing/test_network.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CMake's discovery does it at build time) runs none.
    if (!GTEST_FLAG_GET(list_tests)) {
#ifdef VELKOR_TEST_READS_THIS_MACHINE
        const std::string failed = velkor::test::GiveUpNetworkAdmin();
        const char* where = "this machine's network without CAP_NET_ADMIN";
#else
        const std::string failed = velkor::test::EnterPrivateNetwork();
        const char* where = "a network namespace of their own";
#endif
        if (!failed.empty()) {
            std::fprintf(stderr, "%s: the tests run only in %s, and %s\n", argv[0], where, failed.c_str());
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
