// The Linux backend's settings on the real kernel, each test in a network
// namespace it makes for itself with veth pairs (vk0, vk1), left before
// anything is created or changed; skipped where a namespace cannot be made.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/ethtool.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/rtnetlink.h>
#include <set>
#include <sstream>

#include "common/feature_aliases.h"
#include "kernel_support.h"
#include "backends/linux/netlink_messages.h"
#include "backends/linux/settings.h"

namespace velkor::test {
namespace {

using linux_backend::Assignment;
using linux_backend::ChangeResult;

// What ethtool -k says is active, by the names it prints.
bool Active(const std::string& interface, const std::string& feature) {
    const nlohmann::json shown = Json("ethtool --json -k " + interface);
    return shown[0].at(feature).at("active").get<bool>();
}

class SettingsNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnterNamespaceWithVethPair();
        if (IsSkipped()) return;
        vk0 = Json("ip -j link show dev vk0")[0]["ifindex"];
        kernel = linux_backend::SystemKernelWatched([this](int protocol, const Bytes& request) {
            sent.push_back(request);
            generic.push_back(protocol == NETLINK_GENERIC);
        });
    }

    // The ethtool commands sent since the last call (0 for rtnetlink's).
    std::vector<uint8_t> Sent() {
        std::vector<uint8_t> commands;
        for (size_t i = 0; i < sent.size(); ++i)
            commands.push_back(generic[i] ? ReadMessage(sent[i], sizeof(genlmsghdr)).Fixed<genlmsghdr>().cmd : 0);
        sent.clear();
        generic.clear();
        return commands;
    }

    int Change(std::vector<Assignment> assignments) {
        Sent();
        return linux_backend::ChangeSettings(*kernel, vk0, assignments, result);
    }

    unsigned vk0 = 0;
    std::vector<Bytes> sent;
    std::vector<bool> generic;  // whether each went to the generic netlink socket
    std::unique_ptr<linux_backend::Kernel> kernel;
    ChangeResult result;
};

// However many interfaces there are, a read of all their settings is the
// link dump and one dump of each kind.
TEST_F(SettingsNamespaceTest, ReadingEverySettingOfEveryInterfaceIsOneRequestPerKind) {
    linux_backend::SettingsReader reader(*kernel);
    linux_backend::SettingsSnapshot snapshot;
    ASSERT_EQ(reader.Read(snapshot), 0);  // the family and the string sets, once
    size_t requests = 0;
    for (const int pairs : {1, 8}) {
        Shell("for i in $(seq 2 " + std::to_string(pairs) + "); do ip link add v$i type veth peer name w$i; done");
        Sent();
        ASSERT_EQ(reader.Read(snapshot), 0);
        EXPECT_EQ(snapshot.interfaces.size(), 1u + 2u * static_cast<unsigned>(pairs));
        for (const Bytes& request : sent) {
            nlmsghdr header;
            std::memcpy(&header, request.data(), sizeof header);
            EXPECT_TRUE(header.nlmsg_flags & NLM_F_DUMP);
        }
        if (requests) {
            EXPECT_EQ(sent.size(), requests) << pairs << " pairs";
        }
        requests = sent.size();
    }
    EXPECT_EQ(requests, 8u) << "the links and seven kinds";

    const linux_backend::InterfaceSettings* veth = snapshot.Find(vk0);
    ASSERT_NE(veth, nullptr);
    EXPECT_EQ(veth->link.name, "vk0");
    EXPECT_EQ(veth->channels.error, 0);
    EXPECT_EQ(veth->channels.record.rxMax, 15u);
    EXPECT_EQ(veth->linkModes.record.speed, 10000u);
    for (const int error : {veth->rings.error, veth->coalescing.error, veth->pause.error, veth->wol.error})
        EXPECT_EQ(error, EOPNOTSUPP);
    std::map<std::string, linux_backend::Setting> settings;
    for (linux_backend::Setting& setting : linux_backend::DescribeSettings(snapshot, *veth)) settings[setting.name] = setting;
    EXPECT_EQ(settings.at("rx-gro").Text(), "off");
    EXPECT_TRUE(settings.at("rx-gro").limits.changeable);
    EXPECT_EQ(settings.at("rx-channels").Text(), "1");
    EXPECT_EQ(settings.at("txqlen").Text(), "1000");
    EXPECT_EQ(settings.at("speed").Text(), "10000");
    EXPECT_FALSE(settings.at("speed").limits.changeable) << "a veth reports no link modes to choose from";
    EXPECT_EQ(settings.at("rx-usecs").error, EOPNOTSUPP);
}

TEST_F(SettingsNamespaceTest, ChangesReachTheVethAsEthtoolSeesThemInOneMessagePerKind) {
    ASSERT_EQ(Change({{"gro", "on"}}), 0) << result.reason;
    EXPECT_TRUE(Active("vk0", "generic-receive-offload"));
    EXPECT_FALSE(Active("vk1", "generic-receive-offload"));
    EXPECT_EQ(result.changed, std::vector<std::string>{"rx-gro"});
    ASSERT_EQ(Change({{"rx-gro", "off"}}), 0) << result.reason;
    EXPECT_FALSE(Active("vk0", "generic-receive-offload"));

    ASSERT_EQ(Change({{"rx-channels", "2"}, {"tx-channels", "2"}, {"txqlen", "500"}}), 0) << result.reason;
    const std::vector<uint8_t> commands = Sent();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), ETHTOOL_MSG_CHANNELS_SET), 1);
    const std::string shown = Shell("ethtool -l vk0");
    EXPECT_NE(shown.find("Current hardware settings:\nRX:\t\t2\nTX:\t\t2"), std::string::npos) << shown;
    EXPECT_EQ(Json("ip -j link show dev vk0")[0]["txqlen"], 500);
    ASSERT_EQ(Change({{"rx-channels", "2"}, {"tx-channels", "2"}, {"txqlen", "500"}}), 0);
    for (const uint8_t command : Sent()) EXPECT_NE(command, ETHTOOL_MSG_CHANNELS_SET) << "all is so already";
    EXPECT_EQ(result.unchanged.size(), 3u);

    // Checksums off take segmentation with them, unasked.
    ASSERT_EQ(Change({{"tx-checksumming", "off"}}), 0) << result.reason;
    EXPECT_NE(std::find(result.changed.begin(), result.changed.end(), "tx-tcp-segmentation"), result.changed.end());
    EXPECT_FALSE(Active("vk0", "tx-tcp-segmentation"));
}

// What a veth has not (rings, coalescing, flow control) is refused with
// the reason, before anything is sent; as is a count past the driver's
// maximum.
TEST_F(SettingsNamespaceTest, WhatAVethLacksIsRefusedBeforeAnythingIsSent) {
    const struct {
        Assignment asked;
        int error;
        std::string reason;
    } cases[] = {
        {{"rx", "512"}, EOPNOTSUPP, "vk0 has no rx"},
        {{"rx-usecs", "50"}, EOPNOTSUPP, "vk0 has no rx-usecs"},
        {{"flow-control-rx", "on"}, EOPNOTSUPP, "vk0 has no flow-control-rx"},
        {{"rx-channels", "16"}, ERANGE, "rx-channels is at most 15"},
        {{"speed", "1000"}, EOPNOTSUPP, "speed cannot be changed on vk0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Change({{"txqlen", "600"}, c.asked}), c.error) << c.asked.name;
        EXPECT_EQ(result.reason, c.reason);
        for (const Bytes& request : sent) {
            nlmsghdr header;
            std::memcpy(&header, request.data(), sizeof header);
            EXPECT_FALSE(header.nlmsg_flags & NLM_F_ACK) << c.asked.name << ": a change was sent";
        }
    }
    EXPECT_EQ(Json("ip -j link show dev vk0")[0]["txqlen"], 1000);
}

// The alias table says what ethtool -k shows on this kernel: a group's
// long name over exactly the kernel's features its pattern matches, a
// single feature's long name in place of the kernel's name, and nothing of
// an alias whose features this kernel has not.
TEST_F(SettingsNamespaceTest, TheAliasesAreEthtoolsGroupingOfTheKernelsFeatures) {
    linux_backend::StringsPtr names;
    ASSERT_EQ(kernel->StringSet(ETH_SS_FEATURES, names), 0);
    std::map<std::string, std::set<std::string>> shown;  // top-level name → the names indented under it
    std::string group;
    std::istringstream lines(Shell("ethtool -k vk0"));
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || line.rfind("Features for", 0) == 0) continue;
        if (line[0] == '\t') {
            shown[group].insert(line.substr(1, colon - 1));
        } else {
            group = line.substr(0, colon);
            shown[group];
        }
    }
    for (const FeatureAlias& alias : kFeatureAliases) {
        std::set<std::string> matched;
        for (const std::string& feature : *names)
            if (MatchesPattern(alias.features, feature)) matched.insert(feature);
        const bool printed = shown.count(std::string(alias.longName)) != 0;
        if (matched.empty()) {
            EXPECT_FALSE(printed) << alias.longName << ": ethtool shows what the alias names nothing of";
            continue;
        }
        ASSERT_TRUE(printed) << alias.longName;
        if (alias.features.find('*') != std::string_view::npos) {
            EXPECT_EQ(shown.at(std::string(alias.longName)), matched) << alias.longName;
        } else {
            EXPECT_EQ(matched.size(), 1u) << alias.longName;
            EXPECT_TRUE(shown.at(std::string(alias.longName)).empty()) << alias.longName << " is a group";
            EXPECT_EQ(shown.count(*matched.begin()), 0u) << *matched.begin() << " is shown by ethtool's long name";
        }
    }
}

}  // namespace
}  // namespace velkor::test
