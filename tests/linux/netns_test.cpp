// The real kernel, in a network namespace each test makes for itself. The
// test's process leaves the machine's own namespace before anything is
// created or changed (each test runs in a process of its own), and a
// namespace that cannot be made skips the test.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sched.h>

#include "linux_support.h"
#include "velkor.h"
#include "velkor_linux.h"

namespace velkor::test {
namespace {

constexpr char kPciDevice[] = "pci0000:00/0000:00:1f.6";

nlohmann::json IpLink(const std::string& name) {
    return nlohmann::json::parse(Output("ip -j link show dev " + name))[0];
}

bool Up(const nlohmann::json& link) {
    const std::vector<std::string> flags = link["flags"];
    return std::find(flags.begin(), flags.end(), "UP") != flags.end();
}

bool LeaveTheMachinesNamespace() { return unshare(CLONE_NEWNET) == 0; }

// The real kernel, with what ip said of the link after each change.
class WatchedKernel final : public PassThroughKernel {
public:
    WatchedKernel(std::vector<std::string>& seen, std::string name) : seen_(seen), name_(std::move(name)) {}
    int SetMtu(unsigned i, uint32_t mtu) override {
        const int error = PassThroughKernel::SetMtu(i, mtu);
        seen_.push_back("mtu " + std::to_string(IpLink(name_)["mtu"].get<int>()));
        return error;
    }
    int SetUp(unsigned i, bool up) override {
        const int error = PassThroughKernel::SetUp(i, up);
        seen_.push_back(Up(IpLink(name_)) ? "up" : "down");
        return error;
    }

private:
    std::vector<std::string>& seen_;
    std::string name_;
};

// A veth pair, vk0 presented as a PCI adapter through a sysfs tree of the
// test's own.
class NamespaceTest : public VelkorTest {
protected:
    void SetUp() override {
        VelkorTest::SetUp();
        if (!LeaveTheMachinesNamespace())
            GTEST_SKIP() << "cannot make a private network namespace (unshare -n needs root or CAP_SYS_ADMIN): "
                         << std::strerror(errno);
        Output("ip link add name vk0 type veth peer name vk1");
        const nlohmann::json link = IpLink("vk0");
        tree.Device(kPciDevice, "pci", {{"vendor", "0x8086"}, {"device", "0x15bb"}});
        tree.Interface("vk0", kPciDevice, InterfaceFiles(link["ifindex"].get<unsigned>(), link["address"]), "e1000e");
        live::LinuxConfig config;
        config.sysfsRoot = tree.root();
        config.kernel = std::make_unique<WatchedKernel>(seen, "vk0");
        config.journalFolder = JournalFolder(tree);
        velkor::UseBackend(live::MakeLinuxBackend(std::move(config)));
    }

    // The namespace goes with the process; the pair goes with the namespace.
    SysfsTree tree;
    std::vector<std::string> seen;
};

TEST_F(NamespaceTest, JumboPacketsAndTheMtuSetTheLinksMtu) {
    const std::vector<NICInfo> nics = Enumerate();
    ASSERT_EQ(nics.size(), 1u);
    EXPECT_EQ(nics[0].JumboPacket, 1514);
    EXPECT_EQ(nics[0].JumboEnableValue, 9014);  // veth allows 65535
    ASSERT_EQ(EnableJumboPacket(0, 1), NIC_SUCCESS);
    EXPECT_EQ(IpLink("vk0")["mtu"], 9000);
    EXPECT_EQ(Enumerate()[0].JumboPacket, 9014);
    ASSERT_EQ(EnableJumboPacket(0, 0), NIC_SUCCESS);
    EXPECT_EQ(IpLink("vk0")["mtu"], 1500);
    ASSERT_EQ(velkor_set_mtu(0, 4321), NIC_SUCCESS);
    EXPECT_EQ(seen, (std::vector<std::string>{"mtu 9000", "mtu 1500", "mtu 4321"}));

    // The kernel's own bounds.
    VelkorLinuxInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(velkor_linux_info(0, &info), NIC_SUCCESS);
    EXPECT_EQ(info.minMtu, 68);
    EXPECT_EQ(info.maxMtu, 65535);
    EXPECT_EQ(velkor_may_change(0), 0);
}

TEST_F(NamespaceTest, ResetTakesTheLinkDownAndUp) {
    Output("ip link set dev vk0 up");
    ASSERT_EQ(Enumerate().size(), 1u);
    ASSERT_EQ(ResetNIC(0), NIC_SUCCESS);
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "up"}));
    EXPECT_TRUE(Up(IpLink("vk0")));
}

// Through the export, what a remote administrator relies on: the link
// bounced, and what the bounce removed put back.
TEST_F(NamespaceTest, ResetKeepsTheStaticAddressesAndRoutes) {
    Output("ip link set dev vk1 up && ip link set dev vk0 up"
           " && ip addr add 192.0.2.1/24 dev vk0 && ip -6 addr add 2001:db8::1/64 dev vk0 nodad"
           " && ip route add default via 192.0.2.254 && ip route add 198.51.100.0/24 via 192.0.2.254 table 100");
    ASSERT_EQ(Enumerate().size(), 1u);
    VelkorRestartPlan plan{};
    plan.size = sizeof plan;
    ASSERT_EQ(velkor_restart_plan(0, &plan), NIC_SUCCESS);
    EXPECT_GE(plan.addresses, 2u);
    EXPECT_GE(plan.routes, 2u);
    ASSERT_EQ(ResetNIC(0), NIC_SUCCESS) << velkor_last_reason();
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "up"}));
    const std::string addresses = Output("ip -o addr show dev vk0");
    EXPECT_NE(addresses.find("192.0.2.1/24"), std::string::npos) << addresses;
    EXPECT_NE(addresses.find("2001:db8::1/64"), std::string::npos) << addresses;
    EXPECT_NE(Output("ip route show default").find("via 192.0.2.254"), std::string::npos);
    EXPECT_NE(Output("ip route show table 100").find("198.51.100.0/24 via 192.0.2.254"), std::string::npos);
}

TEST_F(NamespaceTest, AnAdministrativelyDownLinkReadsAsDisabledAndResetBringsItUp) {
    ASSERT_FALSE(Up(IpLink("vk0")));  // a new veth starts down
    std::vector<NICInfo> nics = Enumerate();
    ASSERT_EQ(nics.size(), 1u);
    EXPECT_EQ(nics[0].Enabled, 0);
    ASSERT_EQ(ResetNIC(0), NIC_SUCCESS);
    EXPECT_TRUE(Up(IpLink("vk0")));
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

TEST_F(NamespaceTest, AnInterfaceRenamedSinceTheScanIsNotChanged) {
    ASSERT_EQ(Enumerate().size(), 1u);
    Output("ip link set dev vk0 name vk9");
    EXPECT_EQ(EnableJumboPacket(0, 1), NIC_ERR_SET_JUMBO);
    EXPECT_STREQ(velkor_last_reason(), "vk0 is gone");
    EXPECT_EQ(IpLink("vk9")["mtu"], 1500);
}

// A process that left the machine's network namespace without remounting
// /sys (unshare -n) still sees the machine's interfaces in sysfs. A veth made
// there with the name and index of one of them must not be taken for it.
TEST(ForeignSysfsTest, TheMachinesInterfacesAreLeftOutOfAnotherNamespace) {
    // The machine's own adapters as sysfs shows them, before leaving.
    const live::Sysfs sysfs("");
    std::vector<std::string> names;
    ASSERT_EQ(sysfs.Interfaces(names), 0);
    std::optional<live::InterfaceFacts> adapter;
    for (const std::string& name : names)
        if ((adapter = sysfs.Read(name)) && !adapter->wireless) break;
    if (!adapter || adapter->wireless) GTEST_SKIP() << "this machine has no wired PCI or USB adapter to hide";
    if (!LeaveTheMachinesNamespace())
        GTEST_SKIP() << "cannot make a private network namespace (unshare -n needs root or CAP_SYS_ADMIN): "
                     << std::strerror(errno);
    velkor::UseBackend(live::MakeLinuxBackend({"", std::make_unique<ReadOnlyKernel>(), nullptr, ""}));

    int count = -1;
    ASSERT_EQ(EnumNIC(&count), NIC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_GE(velkor_foreign_interfaces(), 1u);

    Output("ip link add name " + adapter->name + " index " + std::to_string(adapter->ifindex) +
           " type veth peer name vk1");
    ASSERT_EQ(IpLink(adapter->name)["ifindex"].get<unsigned>(), adapter->ifindex);
    ASSERT_EQ(EnumNIC(&count), NIC_SUCCESS);
    EXPECT_EQ(count, 0) << adapter->name << " was mixed with the veth of the same name and index";
    EXPECT_GE(velkor_foreign_interfaces(), 1u);
    velkor::UseBackend(nullptr);
}

}  // namespace
}  // namespace velkor::test
