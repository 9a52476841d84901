// The calls of velkor_properties.h on the real kernel, each test in a
// network namespace it makes for itself (left before anything is created or
// changed; skipped where one cannot be made), with a veth pair whose vk0 a
// sysfs tree of the test's presents as a PCI adapter: what ethtool and ip
// say of vk0 is what the properties say, features and channels change, and
// what a veth lacks (rings, coalescing, flow control) answers "Operation not
// supported".
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <map>
#include <sched.h>
#include <string>
#include <thread>
#include <utility>

#include "kernel_support.h"
#include "linux_support.h"
#include "velkor_properties.h"

namespace velkor::test {
namespace {

constexpr char kPciDevice[] = "pci0000:00/0000:00:1f.6";

class PropertiesNamespaceTest : public VelkorTest {
protected:
    void SetUp() override {
        VelkorTest::SetUp();
        EnterNamespaceWithVethPair();
        if (IsSkipped()) return;
        const nlohmann::json link = Json("ip -j link show dev vk0")[0];
        tree.Device(kPciDevice, "pci", {{"vendor", "0x8086"}, {"device", "0x15bb"}});
        tree.Interface("vk0", kPciDevice, InterfaceFiles(link["ifindex"].get<unsigned>(), link["address"]), "e1000e");
        linux_backend::LinuxConfig config;
        config.sysfsRoot = tree.root();
        velkor::UseBackend(linux_backend::MakeLinuxBackend(std::move(config)));
        unsigned count = 0;
        ASSERT_EQ(velkor_adapter_count(&count), NIC_SUCCESS) << velkor_property_reason();
        ASSERT_EQ(count, 1u);
    }

    std::map<std::string, VelkorProperty> Properties() {
        unsigned count = 0;
        EXPECT_EQ(velkor_property_count("vk0", &count), NIC_SUCCESS) << velkor_property_reason();
        std::map<std::string, VelkorProperty> byName;
        for (unsigned i = 0; i < count; ++i) {
            VelkorProperty property{};
            property.size = sizeof property;
            EXPECT_EQ(velkor_property_get("vk0", i, &property), NIC_SUCCESS);
            byName[property.name] = property;
        }
        return byName;
    }

    SysfsTree tree;
};

// Every feature as ethtool -k shows it (by its long name where ethtool
// prints one), the link as ip does.
TEST_F(PropertiesNamespaceTest, ThePropertiesAreWhatEthtoolAndIpSay) {
    const std::map<std::string, VelkorProperty> all = Properties();
    const nlohmann::json shown = Json("ethtool --json -k vk0")[0];
    unsigned features = 0;
    for (const auto& [name, property] : all) {
        if (std::string(property.group) != "features") continue;
        ++features;
        const std::string key = shown.contains(property.displayName) ? property.displayName : name;
        ASSERT_TRUE(shown.contains(key)) << name;
        EXPECT_EQ(std::string(property.current) == "on", shown[key]["active"].get<bool>()) << name;
        EXPECT_EQ(property.kind == VELKOR_PROPERTY_FIXED, shown[key]["fixed"].get<bool>()) << name;
    }
    EXPECT_GT(features, 30u);
    const nlohmann::json link = Json("ip -j -d link show dev vk0")[0];
    EXPECT_EQ(std::stoll(all.at("mtu").current), link["mtu"].get<long long>());
    EXPECT_EQ(all.at("mtu").maximum, link["max_mtu"].get<long long>());
    EXPECT_EQ(std::stoll(all.at("txqlen").current), link["txqlen"].get<long long>());
    for (const char* lacking : {"rx", "tx", "rx-usecs", "flow-control-rx", "adaptive-rx"})
        EXPECT_EQ(all.count(lacking), 0u) << lacking << ": a veth has none";

    ASSERT_EQ(velkor_property_read_all(), NIC_SUCCESS);
    VelkorAdapter adapter{};
    adapter.size = sizeof adapter;
    ASSERT_EQ(velkor_adapter_get(0, &adapter), NIC_SUCCESS);
    EXPECT_EQ(adapter.properties, all.size()) << "one adapter read alone or with all the others";
}

TEST_F(PropertiesNamespaceTest, FeaturesChannelsAndTheMtuChangeAsEthtoolAndIpSee) {
    const bool gro = std::string(Properties().at("rx-gro").current) == "on";
    ASSERT_EQ(velkor_property_set("vk0", "gro", gro ? "off" : "on"), NIC_SUCCESS) << velkor_property_reason();
    EXPECT_EQ(Json("ethtool --json -k vk0")[0]["generic-receive-offload"]["active"].get<bool>(), !gro);
    ASSERT_EQ(velkor_property_set("vk0", "rx-channels", "2"), NIC_SUCCESS) << velkor_property_reason();
    ASSERT_EQ(velkor_property_set_number("vk0", "tx-channels", 2), NIC_SUCCESS) << velkor_property_reason();
    const std::string channels = Output("ethtool -l vk0");
    const std::string current = channels.substr(channels.find("Current hardware settings"));
    EXPECT_NE(current.find("RX:\t\t2"), std::string::npos) << channels;
    EXPECT_NE(current.find("TX:\t\t2"), std::string::npos) << channels;
    ASSERT_EQ(velkor_property_set("vk0", "mtu", "9000"), NIC_SUCCESS) << velkor_property_reason();
    EXPECT_EQ(Json("ip -j link show dev vk0")[0]["mtu"], 9000);

    const std::map<std::string, VelkorProperty> now = Properties();
    EXPECT_STREQ(now.at("rx-gro").current, gro ? "off" : "on");
    EXPECT_STREQ(now.at("rx-channels").current, "2");
    EXPECT_STREQ(now.at("tx-channels").current, "2");
    EXPECT_STREQ(now.at("mtu").current, "9000");

    EXPECT_EQ(velkor_property_set("vk0", "rx-channels", "9999"), NIC_ERR_PARAM);
    EXPECT_EQ(velkor_property_set("vk0", "mtu", "70000"), NIC_ERR_PARAM);
    EXPECT_EQ(Json("ip -j link show dev vk0")[0]["mtu"], 9000);
}

TEST_F(PropertiesNamespaceTest, RingsCoalescingAndFlowControlAnswerOperationNotSupported) {
    const std::pair<const char*, const char*> changes[] = {
        {"rx", "512"},         {"tx", "512"},           {"rx-usecs", "50"},
        {"adaptive-rx", "on"}, {"flow-control-rx", "on"}, {"flow-control-autoneg", "off"},
    };
    for (const auto& [name, value] : changes) {
        EXPECT_EQ(velkor_property_set("vk0", name, value), NIC_ERR_UNSUPPORTED) << name;
        EXPECT_EQ(velkor_property_errno(), EOPNOTSUPP) << name;
        EXPECT_STREQ(velkor_property_reason(), ("vk0 has no " + std::string(name)).c_str());
    }
}

// setns() and unshare() are per thread: a list made in one namespace names
// nothing in another, where a thread that moved is refused until it lists
// again, and the namespace it left is untouched.
TEST_F(PropertiesNamespaceTest, AThreadThatMovesIsRefusedTheListOfTheNamespaceItLeft) {
    const bool gro = std::string(Properties().at("rx-gro").current) == "on";
    std::thread([&] {
        ASSERT_EQ(unshare(CLONE_NEWNET), 0);
        Output("ip link add name vk0 type veth peer name vk1");
        unsigned count = 0;
        EXPECT_EQ(velkor_property_count("vk0", &count), NIC_ERR_INDEX);
        EXPECT_NE(std::string(velkor_property_reason()).find("another network namespace"), std::string::npos)
            << velkor_property_reason();
        EXPECT_EQ(velkor_property_set("vk0", "gro", gro ? "off" : "on"), NIC_ERR_INDEX);
        EXPECT_EQ(velkor_property_read_all(), NIC_ERR_INDEX);
    }).join();
    EXPECT_STREQ(Properties().at("rx-gro").current, gro ? "on" : "off");
}

}  // namespace
}  // namespace velkor::test
