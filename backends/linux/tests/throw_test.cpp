// Memory running out anywhere in the Linux backend: every export answers
// NIC_ERR_NO_MEMORY, never success with less than it should have, and the
// backend stays usable.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "linux_support.h"
#include "testing/failing_new.h"
#include "velkor_linux.h"

namespace velkor::test {

bool AllocationCounts() {
    return true;
}

namespace {

class LinuxThrowTest : public LinuxTest {
protected:
    void SetUp() override {
        LinuxTest::SetUp();
        AddIntel("eth0", 2, "0000:00:1f.6");
        tree.Device("pci0000:00/0000:00:14.0/usb2/2-1", "usb", {{"idVendor", "0bda"}, {"idProduct", "8153"}});
        tree.Device("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0", "usb", {});
        tree.Interface("eth1", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0", InterfaceFiles(3), "r8152");
        kernel->At(3, "eth1");
        names->names["usb:v0BDAp8153"] = {"Realtek Semiconductor Corp.", "RTL8153 Gigabit Ethernet Adapter"};
        Use();
    }

    // Fails the first, second, ... allocation of call in turn until one
    // gets through without meeting the failure, which must then answer
    // expected; check runs after each failed call.
    template <typename Call, typename Check>
    void FailEachAllocation(Call&& call, Check&& check, int expected = NIC_SUCCESS) {
        for (long n = 0;; ++n) {
            g_allocationsUntilFailure = n;
            g_thrown = false;
            const int status = call();
            const bool failed = g_thrown;
            g_allocationsUntilFailure = -1;
            if (!failed) {
                EXPECT_EQ(status, expected);
                return;
            }
            ASSERT_EQ(status, NIC_ERR_NO_MEMORY) << "allocation " << n;
            check(n);
        }
    }
};

TEST_F(LinuxThrowTest, AnEnumerationThatRunsOutOfMemoryFailsAndLeavesNoList) {
    const std::vector<NICInfo> expected = Enumerate();
    ASSERT_EQ(expected.size(), 2u);
    // Forget the names looked up, so that the lookups run out too.
    Use();
    int count = -5;
    FailEachAllocation([&] { return EnumNIC(&count); },
                       [&](long n) {
                           EXPECT_EQ(count, -5);
                           NICInfo info;
                           ASSERT_EQ(GetNICInfo(0, &info), NIC_ERR_INDEX) << "a half-built list after allocation " << n;
                           ASSERT_EQ(ResetNIC(0), NIC_ERR_INDEX) << "a half-built list after allocation " << n;
                       });
    const std::vector<NICInfo> after = Enumerate();
    ASSERT_EQ(after.size(), expected.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(std::memcmp(&after[i], &expected[i], sizeof(NICInfo)), 0);
}

TEST_F(LinuxThrowTest, ChangesThatRunOutOfMemoryFail) {
    const std::vector<std::function<int()>> changes = {
        [] { return SetReceiveBuf(0, 1024); },
        [] { return EnableJumboPacket(1, 1); },
        [] { return velkor_set_mtu(0, 4000); },
        [] { return ResetNIC(1); },
        [] {
            VelkorLinuxInfo info{};
            info.size = sizeof info;
            return velkor_linux_info(1, &info);
        },
        [] {
            VelkorRestartPlan plan{};
            plan.size = sizeof plan;
            return velkor_restart_plan(0, &plan);
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Enumerate().size(), 2u);
        FailEachAllocation(changes[i], [](long) {});
    }
    // A refusal's reason is made in memory too.
    kernel->interfaces[2].setRingsError = EPERM;
    ASSERT_EQ(Enumerate().size(), 2u);
    FailEachAllocation([] { return SetReceiveBuf(0, 1024); }, [](long) {}, NIC_ERR_SET_RXBUF);
    EXPECT_STREQ(velkor_last_reason(), "needs root or CAP_NET_ADMIN");
}

}  // namespace
}  // namespace velkor::test
