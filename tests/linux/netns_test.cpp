// The real kernel, in a network namespace each test makes for itself: a veth
// pair, presented as a PCI adapter through a sysfs tree of the test's own.
// The test's process leaves the machine's own namespace before anything is
// created or changed, and a namespace that cannot be made skips the test.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <sched.h>

#include "linux/live_source.h"
#include "live_support.h"
#include "support.h"
#include "velkor.h"

namespace velkor::test {
namespace {

constexpr char kPciDevice[] = "pci0000:00/0000:00:1f.6";

nlohmann::json Link(const std::string& name) {
    return nlohmann::json::parse(Output("ip -j link show dev " + name))[0];
}

bool Up(const nlohmann::json& link) {
    const std::vector<std::string> flags = link["flags"];
    return std::find(flags.begin(), flags.end(), "UP") != flags.end();
}

// The real kernel, with what ip said of the link after each change.
class WatchedKernel final : public velkor::test::PassThroughKernel {
public:
    explicit WatchedKernel(std::vector<std::string>& seen) : seen_(seen) {}
    int SetMtu(const std::string& n, uint32_t mtu) override {
        const int error = PassThroughKernel::SetMtu(n, mtu);
        seen_.push_back("mtu " + std::to_string(Link(n)["mtu"].get<int>()));
        return error;
    }
    int SetUp(const std::string& n, bool up) override {
        const int error = PassThroughKernel::SetUp(n, up);
        seen_.push_back(Up(Link(n)) ? "up" : "down");
        return error;
    }

private:
    std::vector<std::string>& seen_;
};

class NamespaceTest : public VelkorTest {
protected:
    void SetUp() override {
        VelkorTest::SetUp();
        if (unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "cannot make a private network namespace (unshare -n needs root or CAP_SYS_ADMIN): "
                         << std::strerror(errno);
        Output("ip link add name vk0 type veth peer name vk1");
        const int ifindex = Link("vk0")["ifindex"];
        tree.Device(kPciDevice, "pci", {{"vendor", "0x8086"}, {"device", "0x15bb"}});
        tree.Interface("vk0", kPciDevice, InterfaceFiles(static_cast<unsigned>(ifindex), Link("vk0")["address"], "up"),
                       "e1000e");
        standin::live::LiveConfig config;
        config.sysfsRoot = tree.root();
        config.kernel = std::make_unique<WatchedKernel>(seen);
        standin::live::UseLiveSystem(std::move(config));
    }

    // The namespace goes with the process; the pair goes with the namespace.
    SysfsTree tree;
    std::vector<std::string> seen;
};

TEST_F(NamespaceTest, JumboPacketsSetTheMtu) {
    const std::vector<NICInfo> nics = Enumerate();
    ASSERT_EQ(nics.size(), 1u);
    EXPECT_EQ(nics[0].JumboPacket, 1514);
    EXPECT_EQ(nics[0].JumboEnableValue, 9014);  // veth allows 65535
    ASSERT_EQ(EnableJumboPacket(0, 1), NIC_SUCCESS);
    EXPECT_EQ(Link("vk0")["mtu"], 9000);
    EXPECT_EQ(Enumerate()[0].JumboPacket, 9014);
    ASSERT_EQ(EnableJumboPacket(0, 0), NIC_SUCCESS);
    EXPECT_EQ(Link("vk0")["mtu"], 1500);
    EXPECT_EQ(seen, (std::vector<std::string>{"mtu 9000", "mtu 1500"}));
}

TEST_F(NamespaceTest, ResetTakesTheLinkDownAndUp) {
    Output("ip link set dev vk0 up");
    ASSERT_EQ(Enumerate().size(), 1u);
    ASSERT_EQ(ResetNIC(0), NIC_SUCCESS);
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "up"}));
    EXPECT_TRUE(Up(Link("vk0")));
}

TEST_F(NamespaceTest, AnAdministrativelyDownLinkReadsAsDisabledAndResetBringsItUp) {
    ASSERT_FALSE(Up(Link("vk0")));  // a new veth starts down
    std::vector<NICInfo> nics = Enumerate();
    ASSERT_EQ(nics.size(), 1u);
    EXPECT_EQ(nics[0].Enabled, 0);
    ASSERT_EQ(ResetNIC(0), NIC_SUCCESS);
    EXPECT_TRUE(Up(Link("vk0")));
    EXPECT_EQ(Enumerate()[0].Enabled, 1);
}

TEST_F(NamespaceTest, VethHasNoRings) {
    const std::vector<NICInfo> nics = Enumerate();
    ASSERT_EQ(nics.size(), 1u);
    EXPECT_EQ(nics[0].ReceiveBuffers, -1);
    EXPECT_EQ(nics[0].TransmitBuffers, -1);
    EXPECT_EQ(SetReceiveBuf(0, 256), NIC_ERR_UNSUPPORTED);
    EXPECT_EQ(SetTransmitBuf(0, 256), NIC_ERR_UNSUPPORTED);
}

}  // namespace
}  // namespace velkor::test
