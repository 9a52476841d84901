// The calls of velkor_properties.h over the Linux backend, on a sysfs tree
// and a kernel of the test's: the settings table's rows an adapter has,
// then its features, in the model's words; one dump of each kind for every
// adapter, each kind's own request for one; the settings layer's refusals
// as the model's statuses, the kernel's with its errno and words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <linux/ethtool.h>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "linux_support.h"
#include "velkor_properties.h"

namespace velkor::test {
namespace {

// Runs the property calls against a fake kernel and a sysfs tree that holds one Intel adapter,
// eth0 at index 4. SetUp adds the adapter, installs the backend and lists the adapters before the
// body of each test. Tests then alter the fake through intel or kernel, make property calls, and
// compare both the answers and the requests the fake wrote down. Properties() reads an adapter
// again and collects its properties; Calls() empties the request log, so each use of it ends one
// phase of a test and starts the next.
class LinuxPropertiesTest : public LinuxTest {
protected:
    // The count call is what lists the adapters, so it has to come after Use(). Its assertions are
    // fatal, and googletest does not run a test's body after a fatal failure in SetUp().
    void SetUp() override {
        LinuxTest::SetUp();
        intel = &AddIntel();
        Use();
        unsigned count = 0;
        ASSERT_EQ(velkor_adapter_count(&count), NIC_SUCCESS) << velkor_property_reason();
        ASSERT_EQ(count, 1u);
    }

    // Swapping with an empty vector returns the log and clears it in one step, so a caller sees
    // only the requests made since the previous Calls().
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        calls.swap(kernel->calls);
        return calls;
    }

    // velkor_property_count() reads the adapter again from the kernel, and the loop then fetches
    // what that read found, index by index. The size field must be set before each get, as it
    // tells the library which struct the caller has. Going through a map loses the index order, so
    // the names are also appended to order.
    std::map<std::string, VelkorProperty> Properties(const char* adapter = "eth0") {
        unsigned count = 0;
        EXPECT_EQ(velkor_property_count(adapter, &count), NIC_SUCCESS) << velkor_property_reason();
        std::map<std::string, VelkorProperty> byName;
        for (unsigned i = 0; i < count; ++i) {
            VelkorProperty property{};
            property.size = sizeof property;
            EXPECT_EQ(velkor_property_get(adapter, i, &property), NIC_SUCCESS);
            order.push_back(property.name);
            byName[property.name] = property;
        }
        return byName;
    }

    // Lists a property's choices in index order, with "*" after each selected one. One vector
    // comparison thus checks the choices offered, their order and the selection: "half", "full*"
    // means that both are offered and full is current.
    std::vector<std::string> Choices(const std::string& name) {
        unsigned index = 0;
        EXPECT_EQ(velkor_property_find("eth0", name.c_str(), &index), NIC_SUCCESS) << name;
        VelkorProperty property{};
        property.size = sizeof property;
        EXPECT_EQ(velkor_property_get("eth0", index, &property), NIC_SUCCESS);
        std::vector<std::string> choices;
        for (unsigned i = 0; i < property.choices; ++i) {
            VelkorChoice choice{};
            choice.size = sizeof choice;
            EXPECT_EQ(velkor_property_choice("eth0", index, i, &choice), NIC_SUCCESS);
            choices.push_back(std::string(choice.value) + (choice.selected ? "*" : ""));
        }
        return choices;
    }

    // The fake kernel's own entry, not a copy: what a test writes here is what the backend's next
    // read or change meets.
    FakeKernel::Interface* intel = nullptr;
    // Grows with every Properties() call and is not cleared, so it gives one adapter's order only
    // in a test that calls Properties() once.
    std::vector<std::string> order;
};

// Fixes the order of the properties as well as their contents: the rows of the settings table come
// first, in table order, and all features follow.
TEST_F(LinuxPropertiesTest, AnAdaptersPropertiesAreTheRowsItHasThenItsFeatures) {
    VelkorAdapter adapter{};
    adapter.size = sizeof adapter;
    ASSERT_EQ(velkor_adapter_get(0, &adapter), NIC_SUCCESS);
    EXPECT_STREQ(adapter.id, "eth0");
    EXPECT_STREQ(adapter.name, "eth0");
    EXPECT_STREQ(adapter.description, "Intel Corporation Ethernet Connection (7) I219-LM");

    const std::map<std::string, VelkorProperty> all = Properties();
    const std::vector<std::string> rows(order.begin(), order.begin() + 14);
    EXPECT_EQ(rows, (std::vector<std::string>{"mtu", "txqlen", "rx", "tx", "combined-channels", "rx-usecs",
                                              "flow-control-autoneg", "flow-control-rx", "flow-control-tx", "wol",
                                              "autoneg", "speed", "duplex", "advertise"}))
        << "rows the driver lacks (rx-mini, rx-channels, tx-usecs, ...) are left out";
    // The fake names 21 features, so the total is 14 + 21 = 35. A row listed twice would show
    // here, though the map would hide it.
    EXPECT_EQ(order.size(), 14u + FakeKernel::DefaultStrings().at(ETH_SS_FEATURES).size());

    // One property's expected description. The bounds are 64-bit because the maximum of rx-usecs,
    // 4294967295, does not fit a signed 32-bit integer; kinds other than numbers have 0 for both
    // bounds.
    struct Expected {
        const char* name;
        int kind;
        const char* group;
        const char* current;
        const char* lastingKey;
        int changeable;
        int64_t minimum, maximum;
    };
    const Expected expected[] = {
        {"mtu", VELKOR_PROPERTY_NUMBER, "link", "1500", "MTUBytes", 1, 68, 9216},
        {"rx", VELKOR_PROPERTY_NUMBER, "rings", "256", "RxBufferSize", 1, 1, 4096},
        {"combined-channels", VELKOR_PROPERTY_NUMBER, "channels", "1", "CombinedChannels", 1, 0, 4},
        {"rx-usecs", VELKOR_PROPERTY_NUMBER, "coalescing", "3", "RxCoalesceSec", 1, 0, 4294967295},
        {"flow-control-rx", VELKOR_PROPERTY_SWITCH, "pause", "on", "RxFlowControl", 1, 0, 0},
        {"wol", VELKOR_PROPERTY_CHOICE, "wake-on-lan", "magic", "WakeOnLan", 1, 0, 0},
        {"duplex", VELKOR_PROPERTY_CHOICE, "link-modes", "full", "Duplex", 1, 0, 0},
        {"rx-gro", VELKOR_PROPERTY_SWITCH, "features", "on", "GenericReceiveOffload", 1, 0, 0},
        {"netns-local", VELKOR_PROPERTY_FIXED, "features", "off", "", 0, 0, 0},
        {"highdma", VELKOR_PROPERTY_FIXED, "features", "on", "", 0, 0, 0},
    };
    // Tuples compare all fields at once, and at() throws if a property is missing, which fails the
    // test. The last field, hasDefault, is expected to be 0 in every row, and a fixed feature has
    // an empty lastingKey because there is nothing to keep.
    for (const Expected& e : expected) {
        const VelkorProperty& p = all.at(e.name);
        EXPECT_EQ(std::make_tuple(p.kind, std::string(p.group), std::string(p.current), std::string(p.lastingKey),
                                  p.changeable, p.minimum, p.maximum, p.hasDefault),
                  std::make_tuple(e.kind, std::string(e.group), std::string(e.current), std::string(e.lastingKey),
                                  e.changeable, e.minimum, e.maximum, 0))
            << e.name;
    }
    EXPECT_STREQ(all.at("rx-gro").displayName, "generic-receive-offload");
    EXPECT_STREQ(all.at("rx").displayName, "receive ring (descriptors)");
    // Several wake-up kinds can be on together, so this choice takes a list such as "phy magic",
    // where duplex takes a single word.
    EXPECT_EQ(all.at("wol").several, 1);
    EXPECT_EQ(Choices("wol"), (std::vector<std::string>{"phy", "ucast", "mcast", "bcast", "magic*"}));
    EXPECT_EQ(Choices("duplex"), (std::vector<std::string>{"half", "full*"}));
    EXPECT_EQ(Choices("advertise"),
              (std::vector<std::string>{"10baseT/Half*", "10baseT/Full*", "100baseT/Half*", "100baseT/Full*",
                                        "1000baseT/Full*"}))
        << "the speed modes alone";
}

// Keeps the cost of a full read independent of the number of adapters: three adapters take seven
// dumps, not 3 × 7 = 21 requests. Reading a single adapter must not dump them all.
TEST_F(LinuxPropertiesTest, EveryAdapterIsOneDumpOfEachKindAndOneAdapterEachKindsOwnRequest) {
    for (unsigned ifindex : {7u, 9u}) {
        // The index becomes the PCI bus number, 7 giving 0000:07:00.0, so each adapter has its own
        // slot. The single leading zero suits one-digit indices only.
        const std::string slot = "0000:0" + std::to_string(ifindex) + ":00.0";
        AddIntel("eth" + std::to_string(ifindex), ifindex, slot);
    }
    unsigned count = 0;
    ASSERT_EQ(velkor_adapter_count(&count), NIC_SUCCESS);
    ASSERT_EQ(count, 3u);
    // Throws away what listing the adapters logged, so the next Calls() holds the requests of
    // velkor_property_read_all() alone.
    Calls();
    ASSERT_EQ(velkor_property_read_all(), NIC_SUCCESS);
    std::vector<std::string> calls = Calls();
    // Requests for string sets, the source of the feature names, are dropped before comparing;
    // this test fixes only the reads of settings.
    calls.erase(std::remove_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("strings", 0) == 0; }),
                calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"dump rings", "dump channels", "dump coalescing", "dump pause",
                                               "dump wol", "dump linkmodes", "dump features"}));
    for (unsigned i = 0; i < count; ++i) {
        VelkorAdapter adapter{};
        adapter.size = sizeof adapter;
        ASSERT_EQ(velkor_adapter_get(i, &adapter), NIC_SUCCESS);
        EXPECT_EQ(adapter.properties, 14u + 21u) << adapter.id;
        VelkorProperty property{};
        property.size = sizeof property;
        ASSERT_EQ(velkor_property_get(adapter.id, 0, &property), NIC_SUCCESS);
    }
    EXPECT_EQ(Calls(), std::vector<std::string>{}) << "what was read is described without asking again";

    // Counting one adapter's properties does ask the kernel again, with one request of each kind,
    // and all of them go to index 7.
    ASSERT_EQ(velkor_property_count("eth7", &count), NIC_SUCCESS);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"rings? 7", "channels? 7", "coalescing? 7", "pause? 7", "wol? 7",
                                                 "linkmodes? 7", "features? 7"}));
}

// Checks a change from both ends: the request the kernel received, and the value a new read
// returns.
TEST_F(LinuxPropertiesTest, ChangesGoThroughTheSettingsAndTheSnapshotHoldsWhatTheKernelMade) {
    ASSERT_EQ(velkor_property_set("eth0", "rx", "512"), NIC_SUCCESS) << velkor_property_reason();
    ASSERT_EQ(velkor_property_set("eth0", "gro", "off"), NIC_SUCCESS) << velkor_property_reason();
    ASSERT_EQ(velkor_property_set_number("eth0", "combined-channels", 2), NIC_SUCCESS);
    ASSERT_EQ(velkor_property_set("eth0", "wol", "phy magic"), NIC_SUCCESS);
    std::vector<std::string> sent;
    // In the fake's log a read has a "?" after its kind, as in "rings? 7". Leaving out those and
    // the string sets keeps the changes alone.
    for (const std::string& call : Calls())
        if (call.find('?') == std::string::npos && call.rfind("strings", 0) != 0) sent.push_back(call);
    // The alias gro is sent under the kernel's name rx-gro. For wol, 0x21 is WAKE_MAGIC (0x20)
    // with WAKE_PHY (0x1); the second number holds only the phy bit, as magic was on already.
    EXPECT_EQ(sent, (std::vector<std::string>{"rings 4 512 512 0 0", "features 4 rx-gro=0", "channels 4 combined=2",
                                              "wol 4 0x21/0x1"}));
    const std::map<std::string, VelkorProperty> now = Properties();
    EXPECT_STREQ(now.at("rx").current, "512");
    EXPECT_STREQ(now.at("rx-gro").current, "off");
    EXPECT_STREQ(now.at("combined-channels").current, "2");
    EXPECT_STREQ(now.at("wol").current, "phy magic");

    // A value in place sends nothing; a check never does.
    int changes = -1;
    // The initial -1 shows that the call writes the result: 0 for 512, which is in place by now,
    // and 1 for 1024, which would be a change.
    ASSERT_EQ(velkor_property_check("eth0", "rx", "512", &changes), NIC_SUCCESS);
    EXPECT_EQ(changes, 0);
    ASSERT_EQ(velkor_property_check("eth0", "rx", "1024", &changes), NIC_SUCCESS);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(velkor_property_set("eth0", "rx", "512"), NIC_SUCCESS);
    // A change of the rings starts with "rings 4" and a read with "rings? 4", so the prefix test
    // lets the reads pass.
    for (const std::string& call : Calls()) EXPECT_NE(call.rfind("rings 4", 0), 0u) << call;
}

// These refusals come from the settings layer before anything is sent, so the errno is 0, except
// for what the adapter cannot do, which gives EOPNOTSUPP.
TEST_F(LinuxPropertiesTest, RefusalsAnswerTheModelsStatuses) {
    intel->ringsError = 0;
    // The rings request itself succeeds, so rx-mini is refused because its maximum is 0, which
    // means the adapter has no such ring.
    intel->rings.rxMiniMax = 0;
    struct Case {
        const char* name;
        const char* value;
        int status;
        int error;
        const char* reason;
    };
    const Case cases[] = {
        {"rx", "5000", NIC_ERR_PARAM, 0, "rx is at most 4096"},
        {"rx", "many", NIC_ERR_PARAM, 0, "rx takes a number or max"},
        {"duplex", "third", NIC_ERR_PARAM, 0, "duplex takes half or full"},
        {"wol", "arp", NIC_ERR_PARAM, 0, "wol cannot be arp here"},
        {"mtu", "default", NIC_ERR_PARAM, 0, "Linux keeps no default for mtu: give its value"},
        {"rx-mini", "10", NIC_ERR_UNSUPPORTED, EOPNOTSUPP, "eth0 has no rx-mini"},
        {"netns-local", "on", NIC_ERR_UNSUPPORTED, EOPNOTSUPP, "netns-local is fixed on eth0"},
        {"no-such-thing", "on", NIC_ERR_INDEX, 0, "there is no setting no-such-thing"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velkor_property_set("eth0", c.name, c.value), c.status) << c.name << " " << c.value;
        EXPECT_EQ(velkor_property_errno(), c.error) << c.name;
        // Only a part of the message is compared, so the words around it may change without
        // breaking the test.
        EXPECT_NE(std::string(velkor_property_reason()).find(c.reason), std::string::npos)
            << c.name << ": " << velkor_property_reason();
    }
    unsigned index = 0;
    // Finding and setting differ for a row the adapter lacks: it has no index to find, yet setting
    // it answers "unsupported" because the settings table knows the name.
    EXPECT_EQ(velkor_property_find("eth0", "rx-mini", &index), NIC_ERR_INDEX);
}

// The kernel's refusal: the MTU and the rings answer their setters' codes,
// every other property NIC_ERR_SET_PROPERTY, with the errno and the words.
TEST_F(LinuxPropertiesTest, TheKernelsRefusalKeepsItsErrnoAndWords) {
    // The fake has separate errors for the MTU, the rings and all other changes, so all three have
    // to be set for the four cases below.
    intel->setMtuError = EINVAL;
    intel->setRingsError = EINVAL;
    intel->setError = EINVAL;
    kernel->kernelMessage = "requested channel count exceeds maximum";
    const std::tuple<const char*, const char*, int> cases[] = {
        {"mtu", "9000", NIC_ERR_SET_JUMBO},
        {"rx", "512", NIC_ERR_SET_RXBUF},
        {"tx", "1024", NIC_ERR_SET_TXBUF},
        {"combined-channels", "3", NIC_ERR_SET_PROPERTY},
    };
    // The values lie within the adapter's limits, 3 channels of at most 4 for example, so the
    // refusal is the kernel's and not the range check's.
    for (const auto& [name, value, status] : cases) {
        EXPECT_EQ(velkor_property_set("eth0", name, value), status) << name;
        EXPECT_EQ(velkor_property_errno(), EINVAL) << name;
    }
    // The reason is that of the latest call, so this text depends on combined-channels being the
    // last case.
    EXPECT_STREQ(velkor_property_reason(),
                 "cannot set combined-channels of eth0: the kernel refused: Invalid argument (requested channel "
                 "count exceeds maximum)");
}

// Features depend on each other: asked for on, a feature the kernel keeps
// off is a refusal, and the snapshot says what the kernel made of it.
TEST_F(LinuxPropertiesTest, AFeatureTheKernelLeavesOffIsARefusal) {
    // Scatter-gather goes off before the dependency is installed; from then on the fake clears
    // segmentation at each change, as scatter-gather stays off.
    ASSERT_EQ(velkor_property_set("eth0", "tx-scatter-gather", "off"), NIC_SUCCESS);
    const unsigned sg = FakeKernel::Feature("tx-scatter-gather");
    const unsigned tso = FakeKernel::Feature("tx-tcp-segmentation");
    // Captures by value, because the fake keeps this function after the test body's local
    // variables are gone.
    intel->dependencies = [sg, tso](linux_backend::Features& features) {
        if (!features.active.Has(sg)) features.active.Put(tso, false);
    };
    ASSERT_EQ(velkor_property_set("eth0", "tx-tcp-segmentation", "off"), NIC_SUCCESS);
    // The kernel accepts this request and reports no error, so the errno is 0; the refusal comes
    // from comparing what was asked for with what the kernel left.
    EXPECT_EQ(velkor_property_set("eth0", "tso", "on"), NIC_ERR_SET_PROPERTY);
    EXPECT_EQ(velkor_property_errno(), 0);
    EXPECT_NE(std::string(velkor_property_reason()).find("left tx-tcp-segmentation"), std::string::npos)
        << velkor_property_reason();
    EXPECT_STREQ(Properties().at("tx-tcp-segmentation").current, "off");
}

// A name can be both a row and an alias of a feature: rx is the receive ring and also ethtool's
// short word for rx-checksumming. The row wins, and an adapter without that row does not fall back
// to the feature.
TEST_F(LinuxPropertiesTest, AliasesFindTheirFeaturesAndRowsKeepTheirWords) {
    unsigned index = 0;
    ASSERT_EQ(velkor_property_find("eth0", "generic-receive-offload", &index), NIC_SUCCESS);
    VelkorProperty property{};
    property.size = sizeof property;
    ASSERT_EQ(velkor_property_get("eth0", index, &property), NIC_SUCCESS);
    EXPECT_STREQ(property.name, "rx-gro");
    ASSERT_EQ(velkor_property_find("eth0", "rx", &index), NIC_SUCCESS);
    ASSERT_EQ(velkor_property_get("eth0", index, &property), NIC_SUCCESS);
    EXPECT_STREQ(property.name, "rx") << "the ring, not rx-checksumming";

    // A driver without rings has no rx, whatever the alias.
    intel->ringsError = EOPNOTSUPP;
    unsigned count = 0;
    // Reads the adapter again, so that its properties no longer include the ring rows.
    ASSERT_EQ(velkor_property_count("eth0", &count), NIC_SUCCESS);
    EXPECT_EQ(velkor_property_find("eth0", "rx", &index), NIC_ERR_INDEX);
    EXPECT_EQ(velkor_property_find("eth0", "rx-checksumming", &index), NIC_SUCCESS);
}

// Only the kernel's name for index 4 changes, while the adapter list still says eth0. The backend
// must compare the two before acting on the index, or a change meant for eth0 would reach the
// interface now called eth1.
TEST_F(LinuxPropertiesTest, AnInterfaceGoneOrRenamedIsNoLongerThere) {
    kernel->interfaces.at(4).link.name = "eth1";
    unsigned count = 0;
    EXPECT_EQ(velkor_property_count("eth0", &count), NIC_ERR_INDEX);
    EXPECT_STREQ(velkor_property_reason(), "eth0 is gone");
    EXPECT_EQ(velkor_property_set("eth0", "rx", "512"), NIC_ERR_INDEX);
    EXPECT_EQ(velkor_property_errno(), ENODEV);
    for (const std::string& call : Calls()) EXPECT_NE(call.rfind("rings 4", 0), 0u) << "nothing sent to eth1";
}

}  // namespace
}  // namespace velkor::test
