// The real kernel, in a network namespace each test makes for itself (each
// test runs in a process of its own, which the program's main has already
// moved out of the machine's namespace), and a namespace that cannot be made
// skips the test.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "kernel_support.h"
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
        EnterNamespaceWithVethPair();
        if (IsSkipped()) return;
        const nlohmann::json link = IpLink("vk0");
        tree.Device(kPciDevice, "pci", {{"vendor", "0x8086"}, {"device", "0x15bb"}});
        tree.Interface("vk0", kPciDevice, InterfaceFiles(link["ifindex"].get<unsigned>(), link["address"]), "e1000e");
        linux_backend::LinuxConfig config;
        config.sysfsRoot = tree.root();
        config.kernel = std::make_unique<WatchedKernel>(seen, "vk0");
        config.journalFolder = JournalFolder(tree);
        velkor::UseBackend(linux_backend::MakeLinuxBackend(std::move(config)));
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

// What velkor_mtu_followers foretells of the real kernel, "name before->after"
// each, and what ip says after the change.
std::vector<std::string> Followers(unsigned index, int mtu) {
    unsigned count = 0;
    EXPECT_EQ(velkor_mtu_followers(index, mtu, &count), NIC_SUCCESS) << velkor_last_reason();
    std::vector<std::string> said;
    for (unsigned item = 0; item < count; ++item) {
        VelkorMtuFollower follower{};
        follower.size = sizeof follower;
        EXPECT_EQ(velkor_mtu_follower(index, item, &follower), NIC_SUCCESS);
        said.push_back(std::string(follower.name) + " " + std::to_string(follower.mtu) + "->" +
                       std::to_string(follower.after) + (follower.how == VELKOR_FOLLOWS_NOT ? " by hand" : ""));
    }
    return said;
}

int Mtu(const std::string& name) { return IpLink(name)["mtu"].get<int>(); }

TEST_F(NamespaceTest, MacvlanDevicesComeDownWithTheirLowerDeviceAndStayDown) {
    Output("ip link set vk0 mtu 9000 && ip link add link vk0 name mv0 mtu 9000 type macvlan"
           " && ip link add link vk0 name mv1 mtu 1280 type macvlan");
    ASSERT_EQ(Enumerate().size(), 1u);
    EXPECT_EQ(Followers(0, 1400), std::vector<std::string>{"mv0 9000->1400"});
    ASSERT_EQ(velkor_set_mtu(0, 1400), NIC_SUCCESS);
    EXPECT_EQ((std::array{Mtu("mv0"), Mtu("mv1")}), (std::array{1400, 1280}));
    ASSERT_EQ(Enumerate().size(), 1u);
    EXPECT_EQ(Followers(0, 9000), std::vector<std::string>{});
    ASSERT_EQ(velkor_set_mtu(0, 9000), NIC_SUCCESS);
    EXPECT_EQ((std::array{Mtu("mv0"), Mtu("mv1")}), (std::array{1400, 1280}));
}

TEST_F(NamespaceTest, ABridgeFollowsItsSmallestPortUnlessItsMtuWasSetByHand) {
    Output("ip link add vk2 mtu 9000 type veth peer name vk3 && ip link set vk0 mtu 9000 && ip link add br0 type bridge"
           " && ip link set vk0 master br0 && ip link set vk2 master br0");
    ASSERT_EQ(Mtu("br0"), 9000);
    ASSERT_EQ(Enumerate().size(), 1u);
    for (const int mtu : {1400, 4000}) {
        const int before = Mtu("br0");
        EXPECT_EQ(Followers(0, mtu), std::vector<std::string>{"br0 " + std::to_string(before) + "->" + std::to_string(mtu)});
        ASSERT_EQ(velkor_set_mtu(0, mtu), NIC_SUCCESS);
        EXPECT_EQ(Mtu("br0"), mtu);
        ASSERT_EQ(Enumerate().size(), 1u);
    }
    Output("ip link set br0 mtu 3000");
    EXPECT_EQ(Followers(0, 1400), std::vector<std::string>{"br0 3000->3000 by hand"});
    ASSERT_EQ(velkor_set_mtu(0, 1400), NIC_SUCCESS);
    EXPECT_EQ(Mtu("br0"), 3000);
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

// vk0's neighbour entries, proxy entries included, as "dst lladdr state
// flags" lines (every state: ip hides NOARP ones by default).
std::set<std::string> Neighbours() {
    std::set<std::string> lines;
    for (const char* which : {"nud all", "proxy"}) {
        for (const auto& entry : nlohmann::json::parse(Output(std::string("ip -j neigh show dev vk0 ") + which))) {
            std::string line = entry["dst"].get<std::string>() + " " + entry.value("lladdr", "-");
            // A managed entry's state is the kernel's, as it resolves it.
            if (!entry.contains("managed"))
                for (const auto& state : entry.value("state", nlohmann::json::array()))
                    line += " " + state.get<std::string>();
            for (const char* flag : {"router", "proxy", "managed"})
                if (entry.contains(flag)) line += std::string(" ") + flag;
            lines.insert(line);
        }
    }
    return lines;
}

TEST_F(NamespaceTest, ResetKeepsTheStaticNeighbourEntriesAndNotTheLearnedOnes) {
    Output("ip link set dev vk1 up && ip link set dev vk0 up && ip addr add 10.9.0.1/24 dev vk0"
           " && ip neigh add 10.9.0.99 lladdr 02:00:00:00:00:99 nud permanent dev vk0"
           " && ip neigh add 10.9.0.98 lladdr 02:00:00:00:00:98 nud noarp dev vk0"
           " && ip -6 neigh add 2001:db8::99 lladdr 02:00:00:00:00:97 nud permanent router dev vk0"
           " && ip -6 neigh add 2001:db8::98 lladdr 02:00:00:00:00:96 nud noarp dev vk0"
           " && ip neigh add proxy 10.9.0.50 dev vk0 && ip -6 neigh add proxy 2001:db8::50 dev vk0"
           " && ip neigh add 10.9.0.97 lladdr 02:00:00:00:00:95 nud reachable dev vk0"
           " && ip neigh add 10.9.0.77 dev vk0 managed");
    const std::set<std::string> kept = {
        "10.9.0.99 02:00:00:00:00:99 PERMANENT", "10.9.0.98 02:00:00:00:00:98 NOARP",
        "2001:db8::99 02:00:00:00:00:97 PERMANENT router", "2001:db8::98 02:00:00:00:00:96 NOARP",
        "10.9.0.50 - proxy", "2001:db8::50 - proxy", "10.9.0.77 - managed"};
    std::set<std::string> before = Neighbours();
    ASSERT_TRUE(before.count("10.9.0.97 02:00:00:00:00:95 REACHABLE")) << testing::PrintToString(before);
    ASSERT_EQ(Enumerate().size(), 1u);
    VelkorRestartPlan plan{};
    plan.size = sizeof plan;
    ASSERT_EQ(velkor_restart_plan(0, &plan), NIC_SUCCESS);
    EXPECT_EQ(plan.neighbours, kept.size());
    EXPECT_EQ(plan.otherNeighbours, 0u);

    ASSERT_EQ(ResetNIC(0), NIC_SUCCESS) << velkor_last_reason();
    std::set<std::string> after = Neighbours();
    // The kernel makes its own entries for multicast groups meanwhile.
    for (auto line = after.begin(); line != after.end();)
        line = line->rfind("ff02:", 0) == 0 ? after.erase(line) : std::next(line);
    EXPECT_EQ(after, kept) << "the learned one is the kernel's to learn again";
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

// ------------------------------------------- a restart cut short, for real

// The real kernel, but the process is killed the moment the link is down,
// as kill -9 would end a velkorctl reset there.
class DiesAfterDown final : public PassThroughKernel {
public:
    explicit DiesAfterDown(const bool& die) : die_(die) {}
    int SetUp(unsigned i, bool up) override {
        const int error = PassThroughKernel::SetUp(i, up);
        if (!up && die_) kill(getpid(), SIGKILL);
        return error;
    }

private:
    const bool& die_;
};

// vk0's addresses but the kernel's link-local one, its nexthop objects and
// its routes but the kernel's, one line each; and whether it is up.
std::set<std::string> Configuration() {
    std::set<std::string> lines;
    const nlohmann::json link = IpLink("vk0");
    lines.insert(Up(link) ? "up" : "down");
    const nlohmann::json addresses = nlohmann::json::parse(Output("ip -j addr show dev vk0"));
    for (const auto& address : addresses[0]["addr_info"]) {
        const std::string local = address.value("local", "");
        if (local.empty() || (local.rfind("fe80:", 0) == 0 && local != "fe80::1")) continue;
        lines.insert("addr " + local + "/" + std::to_string(address["prefixlen"].get<int>()) +
                     (address.value("dynamic", false) ? " dynamic" : ""));
    }
    for (auto nexthop : nlohmann::json::parse(Output("ip -j nexthop show"))) {
        nexthop.erase("flags");
        lines.insert("nexthop " + nexthop.dump());
    }
    for (const char* family : {"-4", "-6"}) {
        for (auto route : nlohmann::json::parse(Output(std::string("ip -j ") + family + " route show table all"))) {
            if (route.value("protocol", "") == "kernel" || route.contains("type")) continue;
            for (const char* moment : {"flags", "expires", "nexthops"}) route.erase(moment);
            lines.insert("route " + route.dump());
        }
    }
    for (const std::string& neighbour : Neighbours())
        if (neighbour.rfind("ff02:", 0) != 0) lines.insert("neigh " + neighbour);
    return lines;
}

class InterruptedTest : public NamespaceTest {
protected:
    void SetUp() override {
        NamespaceTest::SetUp();
        if (IsSkipped()) return;
        linux_backend::LinuxConfig config;
        config.sysfsRoot = tree.root();
        config.kernel = std::make_unique<DiesAfterDown>(die);
        config.journalFolder = JournalFolder(tree);
        velkor::UseBackend(linux_backend::MakeLinuxBackend(std::move(config)));
        Output("ip link set dev vk1 up && ip link set dev vk0 up"
               " && ip addr add 192.0.2.1/24 dev vk0 && ip addr add 2001:db8::1/64 dev vk0"
               " && ip addr add 2001:db8:3::1/64 dev vk0 valid_lft 3000 preferred_lft 2000 && ip addr add fe80::1/64 dev vk0");
        for (int i = 0; i < 100 && !Output("ip -6 addr show dev vk0 tentative").empty(); ++i) usleep(50 * 1000);
        Output("ip route add default via 192.0.2.254 && ip route add 198.51.100.0/24 via 192.0.2.254 table 100"
               " && ip -6 route add 2001:db8:5::/48 via 2001:db8::2 dev vk0 src 2001:db8::1"
               " && ip nexthop add id 10 via 192.0.2.253 dev vk0 && ip nexthop add id 20 group 10"
               " && ip route add 203.0.113.0/24 nhid 20"
               " && ip neigh add 192.0.2.99 lladdr 02:00:00:00:00:99 nud permanent dev vk0"
               " && ip -6 neigh add 2001:db8::98 lladdr 02:00:00:00:00:98 nud noarp dev vk0"
               " && ip neigh add proxy 192.0.2.50 dev vk0");
        before = Configuration();
    }

    // ResetNIC(0) in a child that dies with the link down; true when it did.
    bool KilledHalfWay() {
        const pid_t child = fork();
        if (child == 0) {
            die = true;
            ResetNIC(0);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    bool die = false;
    std::set<std::string> before;
};

TEST_F(InterruptedTest, TheNextResetFinishesARestartKilledWithTheLinkDown) {
    ASSERT_EQ(Enumerate().size(), 1u);
    ASSERT_TRUE(KilledHalfWay());
    const std::set<std::string> half = Configuration();
    ASSERT_TRUE(half.count("down"));
    ASSERT_NE(half, before);
    const std::string journal = JournalFile(tree, IpLink("vk0")["ifindex"]);
    ASSERT_TRUE(std::filesystem::exists(journal));

    VelkorRestartPlan plan{};
    plan.size = sizeof plan;
    ASSERT_EQ(velkor_restart_plan(0, &plan), NIC_SUCCESS);
    EXPECT_EQ(plan.pending, 1);
    EXPECT_EQ(plan.pendingAddresses, 4u) << "192.0.2.1, 2001:db8::1, 2001:db8:3::1, fe80::1";
    EXPECT_EQ(plan.pendingNexthops, 2u);
    EXPECT_EQ(plan.pendingNeighbours, 3u);

    ASSERT_EQ(ResetNIC(0), NIC_SUCCESS) << velkor_last_reason();
    EXPECT_EQ(Configuration(), before);
    EXPECT_FALSE(std::filesystem::exists(journal));
}

// A journal is keyed by the namespace: a veth of the same name, index and
// address in another namespace never gets what one of this namespace holds.
TEST_F(InterruptedTest, AJournalOfAnotherNamespaceIsNeverApplied) {
    const nlohmann::json vk0 = IpLink("vk0");
    ASSERT_EQ(Enumerate().size(), 1u);
    ASSERT_TRUE(KilledHalfWay());
    const std::string journal = JournalFile(tree, vk0["ifindex"]);
    ASSERT_TRUE(std::filesystem::exists(journal));

    std::set<std::string> there;
    std::string theirs;
    std::thread([&] {
        ASSERT_EQ(unshare(CLONE_NEWNET), 0);
        Output("ip link add name vk0 index " + std::to_string(vk0["ifindex"].get<unsigned>()) + " address " +
               vk0["address"].get<std::string>() + " type veth peer name vk1 && ip link set dev vk1 up");
        ASSERT_EQ(Enumerate().size(), 1u) << "the other namespace's vk0 passes for the same interface";
        ASSERT_EQ(ResetNIC(0), NIC_SUCCESS) << velkor_last_reason();
        there = Configuration();
        theirs = JournalFile(tree, vk0["ifindex"]);
    }).join();
    EXPECT_NE(theirs, journal);
    EXPECT_EQ(there, (std::set<std::string>{"up"})) << "nothing of this namespace's vk0 went there";
    EXPECT_TRUE(std::filesystem::exists(journal));

    ASSERT_EQ(Enumerate().size(), 1u);
    ASSERT_EQ(ResetNIC(0), NIC_SUCCESS) << velkor_last_reason();
    EXPECT_EQ(Configuration(), before);
}

TEST_F(NamespaceTest, ThePlanNamesEachItemKeptOrLeftByItsProtocol) {
    Output("ip link set dev vk1 up && ip link set dev vk0 up && ip addr add 192.0.2.1/24 dev vk0"
           " && ip route add 198.51.100.0/24 via 192.0.2.254 proto 42 && ip route add default via 192.0.2.254"
           " && ip nexthop add id 10 via 192.0.2.253 dev vk0 && ip route add 203.0.113.0/24 nhid 10 proto static");
    ASSERT_EQ(Enumerate().size(), 1u);
    VelkorRestartPlan plan{};
    plan.size = sizeof plan;
    ASSERT_EQ(velkor_restart_plan(0, &plan), NIC_SUCCESS);
    EXPECT_EQ((std::array<uint32_t, 6>{plan.addresses, plan.nexthops, plan.routes, plan.otherAddresses,
                                       plan.otherNexthops, plan.otherRoutes}),
              (std::array<uint32_t, 6>{1, 1, 2, 0, 0, 1}));
    std::vector<std::string> items;
    for (unsigned i = 0; i < plan.items; ++i) {
        VelkorRestartItem item{};
        item.size = sizeof item;
        ASSERT_EQ(velkor_restart_item(0, i, &item), NIC_SUCCESS);
        items.push_back(std::to_string(item.kind) + (item.kept ? " kept " : " left ") + std::to_string(item.protocol) +
                        " " + item.text);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"1 kept 0 192.0.2.1/24", "3 kept 0 id 10 via 192.0.2.253",
                                               "2 kept 3 default via 192.0.2.254", "2 kept 4 203.0.113.0/24 nhid 10",
                                               "2 left 42 198.51.100.0/24 via 192.0.2.254"}));
    VelkorRestartItem item{};
    item.size = sizeof item;
    EXPECT_EQ(velkor_restart_item(0, plan.items, &item), NIC_ERR_INDEX);
    EXPECT_EQ(velkor_restart_item(1, 0, &item), NIC_ERR_INDEX);
    item.size = 4;
    EXPECT_EQ(velkor_restart_item(0, 0, &item), NIC_ERR_PARAM);
}

// ------------------------------------------------- a thread that moves

// setns() is per thread: a host thread that lists, moves to another network
// namespace and lists again sees, and changes, the interfaces of the one it
// is in, and a change against the list of the one it left is refused.
TEST_F(NamespaceTest, AThreadThatMovesToAnotherNamespaceListsAndChangesThatOne) {
    const int first = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    // The second namespace, with vk8 as its adapter, in the same sysfs tree:
    // each namespace's dump matches only its own.
    ASSERT_EQ(unshare(CLONE_NEWNET), 0);
    Output("ip link add name vk8 type veth peer name vk9");
    const nlohmann::json vk8 = IpLink("vk8");
    const int second = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(second, 0);
    ASSERT_EQ(setns(first, CLONE_NEWNET), 0);
    tree.Device("pci0000:00/0000:00:1f.7", "pci", {{"vendor", "0x8086"}, {"device", "0x15bb"}});
    tree.Interface("vk8", "pci0000:00/0000:00:1f.7", InterfaceFiles(vk8["ifindex"].get<unsigned>(), vk8["address"]),
                   "e1000e");
    linux_backend::LinuxConfig config;
    config.sysfsRoot = tree.root();
    config.kernel = std::make_unique<PassThroughKernel>();
    config.journalFolder = JournalFolder(tree);
    std::unique_ptr<velkor::Backend> made = linux_backend::MakeLinuxBackend(std::move(config));
    auto* backend = dynamic_cast<linux_backend::LinuxBackend*>(made.get());
    ASSERT_NE(backend, nullptr);
    velkor::UseBackend(std::move(made));

    std::string listed, mtu8;
    bool gro8 = false;
    std::thread([&] {
        std::vector<NICInfo> nics = Enumerate();
        ASSERT_EQ(nics.size(), 1u);
        listed = nics[0].NetCfgInstanceId;
        ASSERT_EQ(setns(second, CLONE_NEWNET), 0);
        // The list of the namespace left behind takes no change.
        linux_backend::ChangeResult result;
        EXPECT_EQ(backend->ChangeSettings(0, {{"gro", "on"}}, result), ENODEV);
        EXPECT_EQ(EnableJumboPacket(0, 1), NIC_ERR_INDEX);
        EXPECT_EQ(velkor_set_mtu(0, 9000), NIC_ERR_INDEX);
        EXPECT_EQ(ResetNIC(0), NIC_ERR_INDEX);
        EXPECT_EQ(velkor_may_change(0), -1);
        nics = Enumerate();
        ASSERT_EQ(nics.size(), 1u);
        listed += std::string(" ") + nics[0].NetCfgInstanceId;
        ASSERT_EQ(EnableJumboPacket(0, 1), NIC_SUCCESS) << velkor_last_reason();
        mtu8 = std::to_string(IpLink("vk8")["mtu"].get<int>());
        EXPECT_EQ(backend->ChangeSettings(0, {{"gro", "on"}}, result), 0) << result.reason;
        gro8 = nlohmann::json::parse(Output("ethtool --json -k vk8"))[0]["generic-receive-offload"]["active"];
    }).join();
    EXPECT_EQ(listed, "vk0 vk8");
    EXPECT_EQ(mtu8, "9000");
    // Settings are read where the calling thread is, whichever namespace the
    // backend spoke to last.
    linux_backend::SettingsSnapshot snapshot;
    ASSERT_EQ(backend->ReadSettings(snapshot), 0);
    std::set<std::string> settingsOf;
    for (const linux_backend::InterfaceSettings& interface : snapshot.interfaces) settingsOf.insert(interface.link.name);
    EXPECT_EQ(settingsOf, (std::set<std::string>{"lo", "vk0", "vk1"}));
    EXPECT_TRUE(gro8);
    EXPECT_FALSE(nlohmann::json::parse(Output("ethtool --json -k vk0"))[0]["generic-receive-offload"]["active"]);
    EXPECT_EQ(IpLink("vk0")["mtu"], 1500) << "the namespace left behind is untouched";
    close(first);
    close(second);
}

// A process in a network namespace other than the machine's that has not
// remounted /sys (unshare -n; the program's main put this one in such a
// namespace before any test) still sees the machine's interfaces in sysfs. A
// veth made there with the name and index of one of them must not be taken
// for it.
TEST(ForeignSysfsTest, TheMachinesInterfacesAreLeftOutOfAnotherNamespace) {
    // The machine's own adapters, as the /sys mounted in its namespace still
    // shows them to this process.
    const linux_backend::Sysfs sysfs("");
    std::vector<std::string> names;
    ASSERT_EQ(sysfs.Interfaces(names), 0);
    std::optional<linux_backend::InterfaceFacts> adapter;
    for (const std::string& name : names)
        if ((adapter = sysfs.Read(name)) && !adapter->wireless) break;
    if (!adapter || adapter->wireless) GTEST_SKIP() << "this machine has no wired PCI or USB adapter to hide";
    // The veth is made in a namespace of the test's own, so it goes with the
    // test's process.
    EnterNamespaceOfItsOwn();
    if (IsSkipped()) return;
    velkor::UseBackend(linux_backend::MakeLinuxBackend({"", std::make_unique<ReadOnlyKernel>(), nullptr, ""}));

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
