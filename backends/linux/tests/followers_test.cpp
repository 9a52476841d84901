// The devices whose MTU the kernel changes along with an interface's:
// worked out from a link table (mtu_followers.h), and asked for through
// velkor_mtu_followers over the fake kernel. The same on the real kernel,
// for macvlan and bridge devices, is in netns_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/linux/mtu_followers.h"
#include "linux_support.h"
#include "velkor_linux.h"

namespace velkor::test {
namespace {

using linux_backend::Follows;
using linux_backend::LinkFacts;

// A lower of 0 means the device sits on nothing, a master of 0 that it is no port of a bridge.
// Other fields keep their defaults, so a case that needs lowerElsewhere sets it itself.
LinkFacts Device(unsigned ifindex, const std::string& name, const std::string& kind, uint32_t mtu, unsigned lower = 0,
                 unsigned master = 0) {
    LinkFacts link;
    link.ifindex = ifindex;
    link.name = name;
    link.kind = kind;
    link.mtu = mtu;
    link.lower = lower;
    link.master = master;
    return link;
}

// "name kind mtu->after how" for each follower, in order.
std::vector<std::string> Said(const std::vector<linux_backend::MtuFollower>& followers) {
    std::vector<std::string> said;
    // Whatever is neither Capped nor Bridge prints as "not", which is how a bridge that keeps its
    // MTU shows up in the expected strings.
    for (const auto& f : followers)
        said.push_back(f.name + " " + f.kind + " " + std::to_string(f.mtu) + "->" + std::to_string(f.after) + " " +
                       (f.how == Follows::Capped ? "capped" : f.how == Follows::Bridge ? "bridge" : "not") + " of " +
                       std::to_string(f.lower));
    return said;
}

// One link table, the MTU asked for on the adapter, and the followers expected in their order. An
// empty list means that nothing follows.
struct Case {
    const char* what;
    std::vector<LinkFacts> links;  // the adapter is index 2
    uint32_t mtu;
    std::vector<std::string> followers;
};

// The expected strings pin two rules. A VLAN, macvlan or macvtap takes the smaller of its own MTU
// and the new one below it, so 9000 becomes 1400 but 1500 stays when 65000 is asked for. A bridge
// takes its smallest port's MTU, but only if it had that value before.
TEST(MtuFollowers, FollowTheKernelsRulesForEachKind) {
    const LinkFacts adapter = Device(2, "enp3s0", "", 9000);
    const std::vector<Case> cases = {
        {"VLAN and macvlan devices above the new MTU come down to it",
         {adapter, Device(3, "enp3s0.10", "vlan", 9000, 2), Device(4, "mv0", "macvlan", 9000, 2),
          Device(5, "mvt0", "macvtap", 1500, 2)},
         1400,
         {"enp3s0.10 vlan 9000->1400 capped of 2", "mv0 macvlan 9000->1400 capped of 2",
          "mvt0 macvtap 1500->1400 capped of 2"}},
        {"none is raised, nor lowered when below",
         {adapter, Device(3, "enp3s0.10", "vlan", 1500, 2), Device(4, "mv0", "macvlan", 4000, 2)}, 65000, {}},
        {"a veth's peer and what sits on another interface follow nothing",
         {adapter, Device(3, "vk0", "veth", 9000, 2), Device(4, "enp4s0.5", "vlan", 9000, 7),
          [] {
              // Its lower is 2, the adapter's number, but lowerElsewhere says that the number
              // belongs to another network namespace. Matching on the number alone would wrongly
              // list it.
              LinkFacts elsewhere = Device(5, "mv9", "macvlan", 9000, 2);
              elsewhere.lowerElsewhere = true;
              return elsewhere;
          }()},
         1400,
         {}},
        {"a bridge the adapter is no port of stays as it is",
         {adapter, Device(2 + 8, "br0", "bridge", 9000), Device(3, "enp4s0", "", 9000, 0, 10)}, 1400, {}},
        {"a chain: a VLAN on the bridge the adapter is a port of",
         {[&] {
              // As a port of br0 at 1400 beside enp4s0 at 9000, the adapter brings the bridge to
              // min(1400, 9000) = 1400. The VLAN is then capped by the bridge's new MTU, hence "of
              // 10" and not "of 2".
              LinkFacts port = adapter;
              port.master = 10;
              return port;
          }(),
          Device(10, "br0", "bridge", 9000), Device(3, "enp4s0", "", 9000, 0, 10),
          Device(11, "br0.20", "vlan", 9000, 10)},
         1400,
         {"br0 bridge 9000->1400 bridge of 2", "br0.20 vlan 9000->1400 capped of 10"}},
        {"a bridge's other port keeps it from rising past its MTU",
         {[&] {
              // br0 has min(1500, 4000) = 1500 beforehand, so it follows its ports. With the
              // adapter at 9000 the smallest is 4000, and the bridge rises to that.
              LinkFacts port = Device(2, "enp3s0", "", 1500);
              port.master = 10;
              return port;
          }(),
          Device(10, "br0", "bridge", 1500), Device(3, "enp4s0", "", 4000, 0, 10)},
         9000,
         {"br0 bridge 1500->4000 bridge of 2"}},
        {"a bridge whose MTU is not its smallest port's was set by hand, and stays",
         {[&] {
              // The ports' smallest MTU is 9000 but br0 has 1280, so it is listed with the same
              // MTU before and after. As it does not move, br0.20 on top of it is not listed at
              // all.
              LinkFacts port = adapter;
              port.master = 10;
              return port;
          }(),
          Device(10, "br0", "bridge", 1280), Device(3, "enp4s0", "", 9000, 0, 10),
          Device(11, "br0.20", "vlan", 1280, 10)},
         1400,
         {"br0 bridge 1280->1280 not of 2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Said(linux_backend::MtuFollowers(c.links, 2, c.mtu)), c.followers) << c.what;
}

// Through the library, over the fake kernel: the VLAN devices of an adapter,
// which this machine's kernel cannot make.
TEST_F(LinuxTest, TheLibraryTellsWhichDevicesFollowAnAdaptersMtu) {
    AddIntel("enp3s0", 4, "0000:00:1f.6").link.mtu = 9000;
    // Both devices are above 1400, so both must come down, from 9000 and from 1500.
    for (const auto& [ifindex, name] : {std::pair{20u, "enp3s0.100"}, std::pair{21u, "enp3s0.200"}}) {
        LinkFacts& vlan = kernel->At(ifindex, name).link;
        vlan.kind = "vlan";
        vlan.lower = 4;
        vlan.mtu = ifindex == 20 ? 9000 : 1500;
    }
    Use();
    // The fake kernel holds three interfaces but only the adapter is enumerated, so it is number 0
    // in the calls below.
    ASSERT_EQ(Enumerate().size(), 1u);
    // A value no answer here can have, so that a count left unwritten would show.
    unsigned count = 99;
    ASSERT_EQ(velkor_mtu_followers(0, 1400, &count), NIC_SUCCESS);
    ASSERT_EQ(count, 2u);
    VelkorMtuFollower follower{};
    follower.size = sizeof follower;
    // This call names no MTU: it answers from the list the last velkor_mtu_followers made, by
    // position in it.
    ASSERT_EQ(velkor_mtu_follower(0, 0, &follower), NIC_SUCCESS);
    EXPECT_EQ(std::string(follower.name) + " " + follower.kind, "enp3s0.100 vlan");
    EXPECT_EQ(std::make_tuple(follower.ifindex, follower.lower, follower.how, follower.mtu, follower.after),
              std::make_tuple(20u, 4u, uint32_t{VELKOR_FOLLOWS_CAPPED}, 9000, 1400));
    ASSERT_EQ(velkor_mtu_follower(0, 1, &follower), NIC_SUCCESS);
    EXPECT_EQ(std::make_tuple(follower.mtu, follower.after), std::make_tuple(1500, 1400));
    // With two followers the positions are 0 and 1.
    EXPECT_EQ(velkor_mtu_follower(0, 2, &follower), NIC_ERR_INDEX);
    // Nothing was changed to find them out.
    EXPECT_EQ(kernel->interfaces[4].link.mtu, 9000u);
    EXPECT_EQ(kernel->interfaces[20].link.mtu, 9000u);

    // At 9000 neither VLAN changes: one is there already, and the other, at 1500, is not raised.
    // The empty list replaces the earlier one, so position 0 is refused too.
    EXPECT_EQ(velkor_mtu_followers(0, 9000, &count), NIC_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(velkor_mtu_follower(0, 0, &follower), NIC_ERR_INDEX);
    EXPECT_EQ(velkor_mtu_followers(1, 1400, &count), NIC_ERR_INDEX);
    EXPECT_EQ(velkor_mtu_followers(0, 1400, nullptr), NIC_ERR_PARAM);
    // The links are listed anew on each of these calls, so a failing list is met here although
    // Enumerate succeeded before.
    kernel->listError = ENOBUFS;
    EXPECT_EQ(velkor_mtu_followers(0, 1400, &count), NIC_ERR_DEVICE_SCAN);
    EXPECT_EQ(velkor_last_errno(), ENOBUFS);
}

}  // namespace
}  // namespace velkor::test
