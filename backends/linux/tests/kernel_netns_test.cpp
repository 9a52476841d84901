// The kernel layer on the real kernel, in a network namespace each test
// makes for itself with a veth pair (vk0, vk1). The process leaves the
// machine's own namespace before anything is created or changed; where a
// namespace cannot be made, the test is skipped.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <linux/ethtool.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include "kernel_support.h"
#include "backends/linux/netlink_messages.h"

namespace velkor::test {
namespace {

using linux_backend::Configuration;
using linux_backend::LinkFacts;
using linux_backend::Rings;

constexpr unsigned kMissing = 0x7ffffff0;

nlohmann::json Link(const std::string& name) { return Json("ip -j link show dev " + name)[0]; }

bool HasFlag(const nlohmann::json& link, const std::string& flag) {
    const std::vector<std::string> flags = link["flags"];
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// The addresses and routes of vk0 that are not the kernel's own, one line
// each, as ip shows them (a route's time left aside).
std::set<std::string> Snapshot() {
    std::set<std::string> lines;
    const nlohmann::json addresses = Json("ip -j addr show dev vk0");
    for (const auto& address : addresses[0]["addr_info"]) {
        const std::string local = address["local"];
        // The kernel's own link-local address; fe80::1 is an administrator's.
        if (local.rfind("fe80:", 0) == 0 && local != "fe80::1") continue;
        std::string line = "addr " + local + "/" + std::to_string(address["prefixlen"].get<int>());
        if (address.value("dynamic", false)) {
            line += " dynamic";
        } else {
            line += " preferred " + std::to_string(address["preferred_life_time"].get<uint64_t>());
        }
        lines.insert(line);
    }
    for (const char* family : {"-4", "-6"}) {
        nlohmann::json routes = Json(std::string("ip -j ") + family + " route show table all");
        for (auto& route : routes) {
            bool ours = route.value("dev", "") == "vk0";
            for (const auto& nexthop : route.value("nexthops", nlohmann::json::array()))
                ours = ours || nexthop.value("dev", "") == "vk0";
            if (!ours || route.value("protocol", "") == "kernel" || route.contains("type")) continue;
            if (route.contains("expires")) route["expires"] = "some";
            lines.insert("route " + route.dump());
        }
    }
    return lines;
}

class KernelNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnterNamespaceWithVethPair();
        if (IsSkipped()) return;
        vk0 = Link("vk0")["ifindex"];
        vk1 = Link("vk1")["ifindex"];
        kernel = linux_backend::SystemKernel();
    }

    // Waits until no address of vk0 is tentative (duplicate address
    // detection, about a second on a link with a carrier).
    void SettleAddresses() {
        for (int i = 0; i < 100; ++i) {
            if (Shell("ip -6 addr show dev vk0 tentative").empty()) return;
            usleep(100 * 1000);
        }
        FAIL() << "an IPv6 address stayed tentative";
    }

    // The interface's configuration, as an administrator would make it.
    void Configure() {
        Shell("ip link set dev vk0 up && ip link set dev vk1 up");
        Shell("ip addr add 10.0.0.2/24 dev vk0");
        Shell("ip addr add 2001:db8::2/64 dev vk0");
        Shell("ip addr add 2001:db8:1::2/64 dev vk0 preferred_lft 0");
        SettleAddresses();
        Shell("ip route add default via 10.0.0.1 proto static");
        Shell("ip -6 route add default via 2001:db8::1 dev vk0 proto static");
        Shell("ip route add 10.9.0.0/16 via 10.0.0.1 table 100");
        Shell("ip -6 route add 2001:db8:9::/48 via 2001:db8::1 dev vk0 table 100");
    }

    // Down and up, as a restart does it.
    void Bounce() {
        ASSERT_EQ(kernel->SetUp(vk0, false), 0);
        ASSERT_EQ(kernel->SetUp(vk0, true), 0);
    }

    unsigned vk0 = 0, vk1 = 0;
    std::unique_ptr<linux_backend::Kernel> kernel;
};

TEST_F(KernelNamespaceTest, ListsTheNamespacesLinks) {
    std::vector<LinkFacts> links;
    ASSERT_EQ(kernel->ListLinks(links), 0);
    ASSERT_EQ(links.size(), 3u);
    std::map<std::string, LinkFacts> byName;
    for (const LinkFacts& link : links) byName[link.name] = link;
    ASSERT_EQ(byName.count("lo") + byName.count("vk0") + byName.count("vk1"), 3u);
    const LinkFacts& veth = byName["vk0"];
    EXPECT_EQ(veth.ifindex, vk0);
    EXPECT_EQ(byName["vk1"].ifindex, vk1);
    EXPECT_EQ(veth.mtu, 1500u);
    EXPECT_EQ(veth.minMtu, 68u);
    EXPECT_EQ(veth.maxMtu, 65535u);
    EXPECT_FALSE(veth.up);
    ASSERT_EQ(veth.address.size(), 6u);
    char mac[18];
    snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", veth.address[0], veth.address[1], veth.address[2],
             veth.address[3], veth.address[4], veth.address[5]);
    EXPECT_EQ(mac, Link("vk0")["address"].get<std::string>());
    EXPECT_TRUE(veth.permanentAddress.empty());

    // Up without a carrier (its peer is down): administratively up, not
    // running.
    Shell("ip link set dev vk0 up");
    ASSERT_FALSE(HasFlag(Link("vk0"), "RUNNING") || HasFlag(Link("vk0"), "LOWER_UP"));
    ASSERT_EQ(kernel->ListLinks(links), 0);
    for (const LinkFacts& link : links) {
        if (link.ifindex != vk0) continue;
        EXPECT_TRUE(link.up);
        EXPECT_EQ(link.operstate, IF_OPER_LOWERLAYERDOWN);
    }
}

// What stacks on what: a macvlan names its lower device, a bridge port its
// bridge, a veth its peer; the loopback and the bridge sit on nothing.
TEST_F(KernelNamespaceTest, ListsWhatEachLinkIsAndSitsOn) {
    Shell("ip link add link vk0 name mv0 type macvlan && ip link add br0 type bridge && ip link set vk1 master br0");
    std::vector<LinkFacts> links;
    ASSERT_EQ(kernel->ListLinks(links), 0);
    std::map<std::string, LinkFacts> byName;
    for (const LinkFacts& link : links) byName[link.name] = link;
    const unsigned br0 = Link("br0")["ifindex"];
    const struct {
        const char* name;
        const char* kind;
        unsigned lower, master;
    } expected[] = {
        {"lo", "", 0, 0}, {"vk0", "veth", vk1, 0}, {"vk1", "veth", vk0, br0}, {"mv0", "macvlan", vk0, 0},
        {"br0", "bridge", 0, 0},
    };
    for (const auto& e : expected) {
        ASSERT_TRUE(byName.count(e.name)) << e.name;
        const LinkFacts& link = byName[e.name];
        EXPECT_EQ(link.kind, e.kind) << e.name;
        EXPECT_EQ(link.lower, e.lower) << e.name;
        EXPECT_EQ(link.master, e.master) << e.name;
        EXPECT_FALSE(link.lowerElsewhere) << e.name;
    }
    EXPECT_EQ(byName["lo"].type, ARPHRD_LOOPBACK);
    EXPECT_EQ(byName["mv0"].type, ARPHRD_ETHER);
}

TEST_F(KernelNamespaceTest, MtuAndStateChangeTheLinkOfThatIndexAlone) {
    ASSERT_EQ(kernel->SetMtu(vk0, 9000), 0);
    EXPECT_EQ(Link("vk0")["mtu"], 9000);
    EXPECT_EQ(Link("vk1")["mtu"], 1500);
    EXPECT_EQ(kernel->SetMtu(vk0, 70000), EINVAL);
    EXPECT_EQ(kernel->SetMtu(kMissing, 1500), ENODEV);

    // By index: a rename between the list and the change does not matter.
    Shell("ip link set dev vk0 name renamed0 && ip link set dev renamed0 promisc on");
    ASSERT_EQ(kernel->SetUp(vk0, true), 0);
    EXPECT_TRUE(HasFlag(Link("renamed0"), "UP"));
    EXPECT_TRUE(HasFlag(Link("renamed0"), "PROMISC"));
    EXPECT_FALSE(HasFlag(Link("vk1"), "UP"));
    ASSERT_EQ(kernel->SetUp(vk0, false), 0);
    EXPECT_FALSE(HasFlag(Link("renamed0"), "UP"));
    EXPECT_TRUE(HasFlag(Link("renamed0"), "PROMISC"));
    EXPECT_EQ(kernel->SetUp(kMissing, true), ENODEV);
}

TEST_F(KernelNamespaceTest, VethHasNoRingsByNetlinkOrByTheIoctl) {
    auto ioctl = linux_backend::SystemKernelWithoutEthtoolNetlink();
    for (linux_backend::Kernel* k : {kernel.get(), ioctl.get()}) {
        Rings rings;
        EXPECT_EQ(k->GetRings(vk0, rings), EOPNOTSUPP);
        Rings request;
        request.rx = request.tx = 256;
        EXPECT_EQ(k->SetRings(vk0, request), EOPNOTSUPP);
        EXPECT_EQ(k->GetRings(kMissing, rings), ENODEV);
        EXPECT_EQ(k->SetRings(kMissing, request), ENODEV);
    }
}

// The case that makes the restore necessary: a bounce alone loses the
// default route and the IPv6 address, which on a remote machine ends the
// session.
TEST_F(KernelNamespaceTest, ABounceAloneLosesRoutesAndIpv6Addresses) {
    Configure();
    const std::set<std::string> before = Snapshot();
    ASSERT_TRUE(before.count("addr 2001:db8::2/64 preferred 4294967295"));
    Bounce();
    const std::set<std::string> after = Snapshot();
    EXPECT_FALSE(after.count("addr 2001:db8::2/64 preferred 4294967295"));
    EXPECT_TRUE(after.count("addr 10.0.0.2/24 preferred 4294967295")) << "IPv4 addresses stay";
    EXPECT_EQ(Json("ip -j route show default").size(), 0u);
    EXPECT_EQ(Json("ip -j -6 route show default").size(), 0u);
}

TEST_F(KernelNamespaceTest, ARestartPutsBackTheAddressesAndStaticRoutesAndLeavesTheRestToTheirOwners) {
    Configure();
    // Addresses with lifetimes (a DHCP client's, say), an administrator's
    // link-local address, a DHCP client's route.
    Shell("ip addr add 10.1.0.2/24 dev vk0 valid_lft 300 preferred_lft 300");
    Shell("ip addr add 2001:db8:2::2/64 dev vk0 valid_lft 300 preferred_lft 300");
    Shell("ip addr add fe80::1/64 dev vk0");
    Shell("ip route add 10.4.0.0/16 via 10.0.0.1 proto dhcp");
    // A table past 255, two nexthops, an IPv6 route from our address
    // (refused while the address is tentative), one that expires.
    Shell("ip route add 10.3.0.0/16 via 10.0.0.1 table 1000");
    Shell("ip route add 10.8.0.0/16 table 100 nexthop via 10.0.0.1 nexthop via 10.0.0.3");
    Shell("ip -6 route add 2001:db8:5::/48 via 2001:db8::1 dev vk0 src 2001:db8::2");
    Shell("ip -6 route add 2001:db8:7::/48 via 2001:db8::1 dev vk0 expires 600");
    SettleAddresses();
    std::set<std::string> before = Snapshot();
    ASSERT_TRUE(before.count("addr fe80::1/64 preferred 4294967295"));

    Configuration saved;
    ASSERT_EQ(kernel->SaveConfiguration(vk0, saved), 0);
    EXPECT_EQ(saved.addresses.size(), 6u) << "10.0.0.2, 2001:db8::2, 2001:db8:1::2, 10.1.0.2, 2001:db8:2::2, fe80::1";
    EXPECT_EQ(saved.otherAddresses, 0u);
    EXPECT_EQ(saved.routes.size(), 8u);
    EXPECT_EQ(saved.otherRoutes, 1u);
    ASSERT_EQ(saved.left.size(), 1u);

    Bounce();
    ASSERT_EQ(kernel->RestoreConfiguration(vk0, saved), 0);

    // The DHCP client's route is left to it.
    std::set<std::string> expected = before;
    for (auto line = expected.begin(); line != expected.end();)
        line = line->find("\"protocol\":\"dhcp\"") != std::string::npos ? expected.erase(line) : std::next(line);
    ASSERT_EQ(expected.size(), before.size() - 1);
    EXPECT_EQ(Snapshot(), expected);

    // What is there already is left as it is.
    EXPECT_EQ(kernel->RestoreConfiguration(vk0, saved), 0);
    EXPECT_EQ(Snapshot(), expected);
}

// Taking the link down removes the nexthop objects through it, the groups
// left with no member, and every route over them.
TEST_F(KernelNamespaceTest, NexthopObjectsAndTheRoutesOverThemComeBack) {
    Configure();
    Shell("ip link add name vk2 type veth peer name vk3 && ip link set vk3 up && ip link set vk2 up");
    Shell("ip addr add 10.5.0.2/24 dev vk2");
    Shell("ip nexthop add id 10 via 10.0.0.1 dev vk0 && ip nexthop add id 11 via 10.5.0.1 dev vk2");
    Shell("ip nexthop add id 12 dev vk0 proto static && ip nexthop add id 13 via 10.0.0.1 dev vk0 proto 42");
    Shell("ip nexthop add id 20 group 10/11 && ip nexthop add id 21 group 10,3");
    Shell("ip route add 10.20.0.0/16 nhid 10 && ip route add 10.21.0.0/16 nhid 20 && ip route add 10.22.0.0/16 nhid 21");
    Shell("ip route add 10.23.0.0/16 nhid 12 table 100 && ip route add 10.24.0.0/16 nhid 13");
    const std::string nexthops = Shell("ip nexthop show");
    const std::string routes = Shell("ip route show table all | grep nhid");

    Configuration saved;
    ASSERT_EQ(kernel->SaveConfiguration(vk0, saved), 0);
    EXPECT_EQ(saved.nexthops.size(), 4u) << "10, 12, and the groups 20 and 21";
    EXPECT_EQ(saved.otherNexthops, 1u) << "13, a routing daemon's";
    Bounce();
    ASSERT_NE(Shell("ip nexthop show"), nexthops);
    ASSERT_EQ(kernel->RestoreConfiguration(vk0, saved), 0);
    EXPECT_EQ(Shell("ip nexthop show | grep -v 'id 13 '"), Shell("echo '" + nexthops + "' | grep -v 'id 13 ' | sed '$d'"));
    EXPECT_EQ(Shell("ip route show table all | grep nhid"),
              Shell("echo '" + routes + "' | grep -v 'nhid 13' | sed '$d'"));
}

// A restore after a while (a restart cut short, finished later) gives each
// lifetime what it has left now, and nothing that ran out meanwhile.
TEST_F(KernelNamespaceTest, WhatWasListedEarlierComesBackWithTheTimeItHasLeft) {
    Shell("ip link set dev vk0 up && ip link set dev vk1 up");
    Shell("ip addr add 2001:db8:3::2/64 dev vk0 valid_lft 3000 preferred_lft 2000 nodad");
    Shell("ip addr add 2001:db8:4::2/64 dev vk0 valid_lft 60 preferred_lft 60 nodad");
    Configuration saved;
    ASSERT_EQ(kernel->SaveConfiguration(vk0, saved), 0);
    ASSERT_EQ(saved.addresses.size(), 2u);
    saved.listedMs -= 100 * 1000;
    Bounce();
    ASSERT_EQ(kernel->RestoreConfiguration(vk0, saved), 0);
    nlohmann::json addresses = nlohmann::json::array();
    const nlohmann::json shown = Json("ip -j -6 addr show dev vk0");
    for (const auto& address : shown[0]["addr_info"])
        if (address.value("scope", "") == "global") addresses.push_back(address);
    ASSERT_EQ(addresses.size(), 1u) << addresses.dump();
    EXPECT_EQ(addresses[0]["local"], "2001:db8:3::2");
    EXPECT_LE(addresses[0]["valid_life_time"].get<int>(), 2900);
    EXPECT_GE(addresses[0]["valid_life_time"].get<int>(), 2890);
    EXPECT_LE(addresses[0]["preferred_life_time"].get<int>(), 1900);
}

// Without a carrier the dump marks routes LINKDOWN, a flag an add refuses,
// and IPv6 addresses stay tentative.
TEST_F(KernelNamespaceTest, ARestartWithoutACarrierPutsBackWhatItSaved) {
    Shell("ip link set dev vk0 up");
    Shell("ip addr add 10.0.0.2/24 dev vk0");
    Shell("ip addr add 2001:db8::2/64 dev vk0");
    Shell("ip route add default via 10.0.0.1 proto static");
    Shell("ip -6 route add default via 2001:db8::1 dev vk0 proto static");
    Shell("ip route add 10.8.0.0/16 nexthop via 10.0.0.1 nexthop via 10.0.0.3");
    // A gateway reached through another route of ours, which the dump
    // lists after the route that needs it.
    Shell("ip route add 10.6.0.0/24 dev vk0");
    Shell("ip route add 10.5.0.0/16 via 10.6.0.1");
    const std::set<std::string> before = Snapshot();
    ASSERT_NE(Shell("ip route show default").find("linkdown"), std::string::npos);

    Configuration saved;
    ASSERT_EQ(kernel->SaveConfiguration(vk0, saved), 0);
    EXPECT_EQ(saved.addresses.size(), 2u);
    EXPECT_EQ(saved.routes.size(), 5u);
    Bounce();
    EXPECT_EQ(kernel->RestoreConfiguration(vk0, saved), 0);
    EXPECT_EQ(Snapshot(), before);
}

// The answer is the first real failure; everything after it is still put
// back.
TEST_F(KernelNamespaceTest, ARestoreThatFailsPartWayStillPutsBackTheRest) {
    Configure();
    const std::set<std::string> before = Snapshot();
    Configuration saved;
    ASSERT_EQ(kernel->SaveConfiguration(vk0, saved), 0);
    ASSERT_FALSE(saved.routes.empty());

    // A route through a gateway on no prefix of the interface.
    rtmsg header{};
    header.rtm_family = AF_INET;
    header.rtm_dst_len = 16;
    header.rtm_table = RT_TABLE_MAIN;
    header.rtm_protocol = RTPROT_STATIC;
    header.rtm_type = RTN_UNICAST;
    const Bytes dst{10, 2, 0, 0}, gateway{192, 0, 2, 1};
    Configuration::Object unreachable{Message(RTM_NEWROUTE, header)
                                          .U32(RTA_TABLE, RT_TABLE_MAIN)
                                          .Attribute(RTA_DST, dst)
                                          .Attribute(RTA_GATEWAY, gateway)
                                          .U32(RTA_OIF, vk0)
                                          .bytes()};
    saved.routes.insert(saved.routes.begin(), unreachable);

    Bounce();
    const int error = kernel->RestoreConfiguration(vk0, saved);
    EXPECT_TRUE(error == ENETUNREACH || error == EINVAL) << std::strerror(error);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(KernelNamespaceTest, TheNamespacesOwnerMayChangeIt) {
    EXPECT_EQ(kernel->MayChange(), geteuid() == 0 ? 0 : EPERM);
}

// ------------------------------------------------------- ethtool's kinds

// What ethtool -k says of each feature: active, and changeable.
std::map<std::string, std::pair<bool, bool>> EthtoolFeatures(const std::string& name) {
    std::map<std::string, std::pair<bool, bool>> features;
    const nlohmann::json shown = Json("ethtool --json -k " + name);
    for (const auto& [key, value] : shown[0].items())
        // ethtool's own names of groups say neither.
        if (value.is_object() && value["fixed"].is_boolean())
            features[key] = {value["active"].get<bool>(), !value["fixed"].get<bool>()};
    return features;
}

template <class Record>
const Record* Of(const std::vector<Record>& all, unsigned ifindex) {
    const auto it = std::find_if(all.begin(), all.end(), [&](const Record& r) { return r.ifindex == ifindex; });
    return it == all.end() ? nullptr : &*it;
}

unsigned Bit(const linux_backend::Strings& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    EXPECT_NE(it, names.end()) << name;
    return static_cast<unsigned>(it - names.begin());
}

// The features of vk0 by name, as the kernel layer reads them, agree with
// ethtool's reading; a set switches what it asked for and reports what
// else the kernel switched with it.
TEST_F(KernelNamespaceTest, FeaturesReadAsEthtoolReadsThemAndASetSaysWhatTheKernelMadeOfIt) {
    linux_backend::StringsPtr names;
    ASSERT_EQ(kernel->StringSet(ETH_SS_FEATURES, names), 0);
    ASSERT_TRUE(names);
    linux_backend::StringsPtr again;
    ASSERT_EQ(kernel->StringSet(ETH_SS_FEATURES, again), 0);
    EXPECT_EQ(again, names) << "a string set is asked for once";

    std::vector<linux_backend::Features> all;
    ASSERT_EQ(kernel->DumpFeatures(all), 0);
    EXPECT_EQ(all.size(), 3u) << "every interface has features";
    const linux_backend::Features* dumped = Of(all, vk0);
    ASSERT_NE(dumped, nullptr);
    EXPECT_EQ(dumped->count, names->size());
    const auto ethtool = EthtoolFeatures("vk0");
    unsigned compared = 0;
    for (unsigned bit = 0; bit < names->size(); ++bit) {
        const auto seen = ethtool.find((*names)[bit]);
        if (seen == ethtool.end()) continue;
        ++compared;
        EXPECT_EQ(dumped->active.Has(bit), seen->second.first) << (*names)[bit];
        EXPECT_EQ(dumped->hw.Has(bit) && !dumped->nochange.Has(bit), seen->second.second) << (*names)[bit];
    }
    EXPECT_GT(compared, 40u);

    const unsigned gro = Bit(*names, "rx-gro");
    ASSERT_FALSE(dumped->active.Has(gro)) << "a veth starts without GRO";
    for (const bool on : {true, false}) {
        linux_backend::BitsChange change;
        change.Put(gro, on);
        linux_backend::FeaturesOutcome outcome;
        ASSERT_EQ(kernel->SetFeatures(vk0, change, outcome), 0);
        EXPECT_TRUE(outcome.changed.Has(gro));
        EXPECT_EQ(outcome.nowActive.Has(gro), on);
        EXPECT_FALSE(outcome.unmet.Any());
        linux_backend::Features now;
        ASSERT_EQ(kernel->GetFeatures(vk0, now), 0);
        EXPECT_EQ(now.active.Has(gro), on);
        // ethtool shows rx-gro by its own long name.
        EXPECT_EQ(EthtoolFeatures("vk0").at("generic-receive-offload").first, on);
        EXPECT_FALSE(EthtoolFeatures("vk1").at("generic-receive-offload").first) << "the peer is left alone";
    }

    // TCP segmentation needs checksums: switching those off switches it
    // off too, unasked. A fixed feature asked for stays as it is, unmet.
    linux_backend::BitsChange checksums;
    checksums.Put(Bit(*names, "tx-checksum-ip-generic"), false);
    checksums.Put(Bit(*names, "rx-lro"), true);
    linux_backend::FeaturesOutcome outcome;
    ASSERT_EQ(kernel->SetFeatures(vk0, checksums, outcome), 0);
    EXPECT_TRUE(outcome.changed.Has(Bit(*names, "tx-checksum-ip-generic")));
    EXPECT_TRUE(outcome.changed.Has(Bit(*names, "tx-tcp-segmentation")));
    EXPECT_FALSE(outcome.nowActive.Has(Bit(*names, "tx-tcp-segmentation")));
    EXPECT_TRUE(outcome.unmet.Has(Bit(*names, "rx-lro")));
    EXPECT_FALSE(outcome.changed.Has(Bit(*names, "rx-lro")));
    EXPECT_FALSE(EthtoolFeatures("vk0").at("tx-tcp-segmentation").first);

    linux_backend::Features features;
    EXPECT_EQ(kernel->GetFeatures(kMissing, features), ENODEV);
    EXPECT_EQ(kernel->SetFeatures(kMissing, checksums, outcome), ENODEV);
}

TEST_F(KernelNamespaceTest, ChannelsChangeAsEthtoolLDoesAndATooLargeCountKeepsTheKernelsWords) {
    std::vector<linux_backend::Channels> all;
    ASSERT_EQ(kernel->DumpChannels(all), 0);
    const linux_backend::Channels* veth = Of(all, vk0);
    ASSERT_NE(veth, nullptr);
    EXPECT_EQ(Of(all, vk1) != nullptr, true);
    EXPECT_EQ(Of(all, 1), nullptr) << "lo has no channels";
    EXPECT_EQ(veth->rx, 1u);
    EXPECT_EQ(veth->tx, 1u);
    EXPECT_EQ(veth->rxMax, 15u);
    EXPECT_EQ(veth->txMax, 15u);
    EXPECT_EQ(veth->combinedMax + veth->otherMax + veth->combined + veth->other, 0u) << "not offered: left out";

    linux_backend::ChannelsChange change;
    change.rx = 2;
    change.tx = 2;
    ASSERT_EQ(kernel->SetChannels(vk0, change), 0) << kernel->KernelMessage();
    linux_backend::Channels now;
    ASSERT_EQ(kernel->GetChannels(vk0, now), 0);
    EXPECT_EQ(now.rx, 2u);
    EXPECT_EQ(now.tx, 2u);
    const std::string shown = Shell("ethtool -l vk0");
    EXPECT_NE(shown.find("Current hardware settings:\nRX:\t\t2\nTX:\t\t2"), std::string::npos) << shown;

    linux_backend::ChannelsChange tooMany;
    tooMany.rx = 16;
    EXPECT_EQ(kernel->SetChannels(vk0, tooMany), EINVAL);
    EXPECT_EQ(kernel->KernelMessage(), "requested channel count exceeds maximum");
    ASSERT_EQ(kernel->GetChannels(vk0, now), 0);
    EXPECT_EQ(kernel->KernelMessage(), "") << "a call that succeeds says nothing";
    EXPECT_EQ(now.rx, 2u);
}

// A veth has no rings, coalescing, pause or wake-on-LAN: its driver is
// left out of those dumps (while lo and the peer are there where they
// have the kind), and a request for it alone answers "not supported".
TEST_F(KernelNamespaceTest, WhatAVethLacksIsMissingFromTheDumpAndRefusedAlone) {
    std::vector<linux_backend::Rings> rings;
    std::vector<linux_backend::Coalescing> coalescing;
    std::vector<linux_backend::Pause> pause;
    std::vector<linux_backend::WakeOnLan> wol;
    ASSERT_EQ(kernel->DumpRings(rings), 0);
    ASSERT_EQ(kernel->DumpCoalescing(coalescing), 0);
    ASSERT_EQ(kernel->DumpPause(pause), 0);
    ASSERT_EQ(kernel->DumpWakeOnLan(wol), 0);
    EXPECT_EQ(Of(rings, vk0), nullptr);
    EXPECT_EQ(Of(coalescing, vk0), nullptr);
    EXPECT_EQ(Of(pause, vk0), nullptr);
    EXPECT_EQ(Of(wol, vk0), nullptr);

    linux_backend::Rings ring;
    linux_backend::Coalescing moderation;
    linux_backend::Pause flow;
    linux_backend::WakeOnLan wake;
    EXPECT_EQ(kernel->GetCoalescing(vk0, moderation), EOPNOTSUPP);
    EXPECT_EQ(kernel->GetPause(vk0, flow), EOPNOTSUPP);
    EXPECT_EQ(kernel->GetWakeOnLan(vk0, wake), EOPNOTSUPP);
    moderation.Put(ETHTOOL_A_COALESCE_RX_USECS, 50);
    flow.rx = true;
    linux_backend::WakeOnLanChange magic;
    magic.mask = magic.value = WAKE_MAGIC;
    linux_backend::Rings request;
    request.rx = request.tx = 256;
    EXPECT_EQ(kernel->SetRings(vk0, request), EOPNOTSUPP);
    EXPECT_EQ(kernel->SetCoalescing(vk0, moderation), EOPNOTSUPP);
    EXPECT_EQ(kernel->SetPause(vk0, flow), EOPNOTSUPP);
    EXPECT_EQ(kernel->SetWakeOnLan(vk0, magic), EOPNOTSUPP);
    EXPECT_EQ(kernel->GetCoalescing(kMissing, moderation), ENODEV);

    // The kernels without the family: rings by the ioctl, the rest not at all.
    auto ioctl = linux_backend::SystemKernelWithoutEthtoolNetlink();
    ASSERT_EQ(ioctl->DumpRings(rings), 0);
    EXPECT_EQ(Of(rings, vk0), nullptr);
    std::vector<linux_backend::Features> features;
    EXPECT_EQ(ioctl->DumpFeatures(features), EOPNOTSUPP);
}

TEST_F(KernelNamespaceTest, LinkModesReadAsEthtoolShowsThem) {
    std::vector<linux_backend::LinkModes> all;
    ASSERT_EQ(kernel->DumpLinkModes(all), 0);
    const linux_backend::LinkModes* veth = Of(all, vk0);
    ASSERT_NE(veth, nullptr);
    const std::string shown = Shell("ethtool vk0");
    EXPECT_NE(shown.find("Speed: 10000Mb/s"), std::string::npos) << shown;
    EXPECT_EQ(veth->speed, 10000u);
    EXPECT_EQ(veth->duplex, DUPLEX_FULL);
    EXPECT_EQ(veth->autoneg, false);
    EXPECT_FALSE(veth->supported.Any()) << "\"Supported link modes: Not reported\"";
    linux_backend::StringsPtr names;
    ASSERT_EQ(kernel->StringSet(ETH_SS_LINK_MODES, names), 0);
    EXPECT_EQ((*names)[ETHTOOL_LINK_MODE_1000baseT_Full_BIT], "1000baseT/Full");
    ASSERT_EQ(kernel->StringSet(ETH_SS_WOL_MODES, names), 0);
    EXPECT_EQ((*names)[5], "magic") << "WAKE_MAGIC is bit 5";
}

TEST_F(KernelNamespaceTest, TheTransmitQueueLengthChangesByIndexAndTheLinkDumpReadsIt) {
    ASSERT_EQ(kernel->SetTxQueueLength(vk0, 500), 0);
    EXPECT_EQ(Link("vk0")["txqlen"], 500);
    EXPECT_EQ(Link("vk1")["txqlen"], 1000);
    std::vector<LinkFacts> links;
    ASSERT_EQ(kernel->ListLinks(links), 0);
    for (const LinkFacts& link : links) EXPECT_EQ(link.txqlen, link.ifindex == vk0 ? 500u : Link(link.name)["txqlen"].get<uint32_t>());
    EXPECT_EQ(kernel->SetTxQueueLength(kMissing, 500), ENODEV);
    // rtnetlink gives its reasons too.
    EXPECT_EQ(kernel->SetMtu(vk0, 70000), EINVAL);
    EXPECT_NE(kernel->KernelMessage().find("mtu"), std::string::npos) << kernel->KernelMessage();
}

// Wake-on-LAN settings carry a password, so even reading them needs
// CAP_NET_ADMIN: without, the dump is refused as a whole, while the other
// kinds read as before.
TEST_F(KernelNamespaceTest, WakeOnLanNeedsThePrivilegeToBeReadAtAll) {
    const int status = InChild([] {
        if (!DropEffective(CAP_NET_ADMIN)) return kCannot;
        auto unprivileged = linux_backend::SystemKernel();
        std::vector<linux_backend::WakeOnLan> wol;
        std::vector<linux_backend::Features> features;
        if (unprivileged->DumpWakeOnLan(wol) != EPERM) return 1;
        if (unprivileged->DumpFeatures(features) != 0 || features.size() != 3) return 2;
        return 0;
    });
    ASSERT_NE(status, kNotExited);
    if (status == kCannot) GTEST_SKIP() << "cannot drop CAP_NET_ADMIN";
    EXPECT_EQ(status, 0);
}

// Each read of every interface is one request of its kind, however many
// interfaces there are.
TEST_F(KernelNamespaceTest, EachKindOfEveryInterfaceIsOneDumpRequest) {
    Shell("for i in 2 4 6 8; do ip link add name v$i type veth peer name v$((i + 1)); done");
    std::vector<Bytes> sent;
    auto watched = linux_backend::SystemKernelWatched([&](int, const Bytes& request) { sent.push_back(request); });
    linux_backend::StringsPtr names;
    ASSERT_EQ(watched->StringSet(ETH_SS_FEATURES, names), 0);
    sent.clear();
    std::vector<linux_backend::Features> features;
    std::vector<linux_backend::Channels> channels;
    std::vector<linux_backend::Coalescing> coalescing;
    std::vector<linux_backend::Pause> pause;
    std::vector<linux_backend::WakeOnLan> wol;
    std::vector<linux_backend::LinkModes> modes;
    std::vector<linux_backend::Rings> rings;
    ASSERT_EQ(watched->DumpFeatures(features), 0);
    ASSERT_EQ(watched->DumpChannels(channels), 0);
    ASSERT_EQ(watched->DumpCoalescing(coalescing), 0);
    ASSERT_EQ(watched->DumpPause(pause), 0);
    ASSERT_EQ(watched->DumpWakeOnLan(wol), 0);
    ASSERT_EQ(watched->DumpLinkModes(modes), 0);
    ASSERT_EQ(watched->DumpRings(rings), 0);
    EXPECT_EQ(features.size(), 11u);
    EXPECT_EQ(channels.size(), 10u);
    EXPECT_EQ(modes.size(), 10u);
    ASSERT_EQ(sent.size(), 7u);
    std::set<uint8_t> commands;
    for (const Bytes& request : sent) {
        const Read read = ReadMessage(request, sizeof(genlmsghdr));
        EXPECT_TRUE(read.header.nlmsg_flags & NLM_F_DUMP);
        commands.insert(read.Fixed<genlmsghdr>().cmd);
        const Bytes& header = read.Get(NLA_F_NESTED | 1);
        EXPECT_EQ(Attributes(header.data(), header.size()).count(ETHTOOL_A_HEADER_DEV_INDEX), 0u);
    }
    EXPECT_EQ(commands, (std::set<uint8_t>{ETHTOOL_MSG_FEATURES_GET, ETHTOOL_MSG_CHANNELS_GET, ETHTOOL_MSG_COALESCE_GET,
                                           ETHTOOL_MSG_PAUSE_GET, ETHTOOL_MSG_WOL_GET, ETHTOOL_MSG_LINKMODES_GET,
                                           ETHTOOL_MSG_RINGS_GET}));
}

}  // namespace
}  // namespace velkor::test
