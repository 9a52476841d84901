// The Linux backend's settings beyond the record's three, on a kernel that
// answers from a table: one dump per kind for every interface, what a
// driver lacks kept apart from zeros, and changes checked in full before
// one message per kind that differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <linux/ethtool.h>
#include <linux/ethtool_netlink.h>
#include <set>

#include "common/feature_aliases.h"
#include "backends/linux/settings.h"
#include "linux_support.h"

namespace velkor::test {
namespace {

using linux_backend::Assignment;
using linux_backend::ChangeResult;
using linux_backend::Setting;

// Drives settings reads and changes against a fake kernel whose interfaces and call log sit in one
// shared state. A test first shapes that state (limits, errors, dependencies), then goes through
// Described() to read or Change() to write, and compares the log and the ChangeResult with what it
// expects. Reading the log also empties it, so each check covers only the steps since the one
// before. What a change sets stays in the fake interface, so the later steps of a test start from
// what the earlier ones left. The tests after the fixture's do the same through the whole backend,
// or check the alias and row tables alone.
class SettingsTest : public ::testing::Test {
protected:
    // Every test starts with eth0 at index 4, with the fake's defaults: 1 of 4 combined channels,
    // rx-usecs 3, wol magic.
    SettingsTest() : shared(std::make_shared<FakeKernel::Shared>()), kernel(shared) {
        shared->At(4, "eth0");
    }

    // The calls a step made, and only those.
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        // The swap leaves the shared log empty, so a second call straight after returns nothing.
        calls.swap(shared->calls);
        return calls;
    }

    // Makes a new reader each time, so the string sets are asked for again and land in the log
    // along with the dumps. An index the snapshot lacks gives an empty map, on which at() throws.
    std::map<std::string, Setting> Described(unsigned ifindex) {
        linux_backend::SettingsSnapshot snapshot;
        // EXPECT and not ASSERT: gtest's fatal assertions return without a value, which a function
        // returning a map cannot do.
        EXPECT_EQ(linux_backend::SettingsReader(kernel).Read(snapshot), 0);
        std::map<std::string, Setting> byName;
        if (const linux_backend::InterfaceSettings* on = snapshot.Find(ifindex))
            for (Setting& setting : linux_backend::DescribeSettings(snapshot, *on)) byName[setting.name] = std::move(setting);
        return byName;
    }

    // Empties the log first, so that what Sent() then returns belongs to this change alone. The
    // outcome by name is left in result, which the next Change() reuses.
    int Change(std::vector<Assignment> assignments, unsigned ifindex = 4) {
        Calls();
        return linux_backend::ChangeSettings(kernel, ifindex, assignments, result);
    }

    // The sets among the calls.
    std::vector<std::string> Sent() {
        // Queries carry a '?' ("coalescing? 4") and string sets begin with "strings"; whatever
        // else is logged counts as sent. A "dump ..." entry would be kept too, so the exact lists
        // in the tests also show that a change dumps nothing.
        std::vector<std::string> sets;
        for (const std::string& call : Calls())
            if (call.find('?') == std::string::npos && call.rfind("strings", 0) != 0) sets.push_back(call);
        return sets;
    }

    // Must stay declared before kernel: members are initialised in declaration order, and kernel
    // is built from this pointer.
    std::shared_ptr<FakeKernel::Shared> shared;
    FakeKernel kernel;
    ChangeResult result;
};

TEST_F(SettingsTest, EveryKindOfEveryInterfaceIsOneDumpAndTheNamesAreAskedForOnce) {
    // Added as 9, then 7, beside the fixture's 4; the snapshot is expected in rising order of
    // index, with 4 first and 9 last.
    for (unsigned ifindex : {9u, 7u}) shared->At(ifindex, "eth" + std::to_string(ifindex));
    linux_backend::SettingsSnapshot snapshot;
    linux_backend::SettingsReader reader(kernel);
    const std::vector<std::string> dumps = {"dump rings",    "dump channels", "dump coalescing", "dump pause",
                                            "dump wol",      "dump linkmodes", "dump features"};
    // The same reader serves both rounds. Round 0 begins with three string sets, cut off before
    // the comparison; round 1 must be the seven dumps alone, which shows that the reader kept the
    // names.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(reader.Read(snapshot), 0);
        std::vector<std::string> calls = Calls();
        if (round == 0) {
            const std::vector<std::string> names(calls.begin(), calls.begin() + 3);
            EXPECT_EQ(names, (std::vector<std::string>{"strings 4", "strings 9", "strings 11"}));
            calls.erase(calls.begin(), calls.begin() + 3);
        }
        EXPECT_EQ(calls, dumps) << "round " << round << ": nothing asked interface by interface";
    }
    ASSERT_EQ(snapshot.interfaces.size(), 3u);
    EXPECT_EQ(snapshot.interfaces[0].link.ifindex, 4u);
    EXPECT_EQ(snapshot.interfaces[2].link.ifindex, 9u);
    EXPECT_EQ(snapshot.Find(7)->channels.record.combinedMax, 4u);
    // An index nobody has gives null, not an empty record.
    EXPECT_EQ(snapshot.Find(5), nullptr);
}

// A driver without a kind is missing from its dump: its settings say "not
// here", where a field the driver reports as 0 reads 0.
TEST_F(SettingsTest, WhatADriverLacksIsNotZero) {
    FakeKernel::Interface& bare = shared->At(7, "eth1");
    bare.coalescingError = bare.channelsError = bare.pauseError = EOPNOTSUPP;
    bare.ringsError = EOPNOTSUPP;
    // eth0 now reports this field, with the value 0. tx-usecs is the counterpart below: a field
    // never reported, which must read as an error and not as 0.
    shared->interfaces.at(4).coalescing.Put(ETHTOOL_A_COALESCE_RX_MAX_FRAMES, 0);
    const auto lacking = Described(7);
    const auto having = Described(4);
    for (const char* name : {"rx", "rx-usecs", "combined-channels", "flow-control-rx"}) {
        EXPECT_EQ(lacking.at(name).error, EOPNOTSUPP) << name;
        EXPECT_FALSE(lacking.at(name).limits.changeable) << name;
        EXPECT_EQ(having.at(name).error, 0) << name;
    }
    // Three cases on one interface: a reported 0 is a value, an unreported field is lacking, and a
    // ring or channel kind whose maximum is 0 counts as lacking too.
    EXPECT_EQ(having.at("rx-frames").error, 0);
    EXPECT_EQ(having.at("rx-frames").Text(), "0");
    EXPECT_EQ(having.at("tx-usecs").error, EOPNOTSUPP) << "a field the driver does not report";
    EXPECT_EQ(having.at("rx-mini").error, EOPNOTSUPP) << "a ring of maximum 0";
    EXPECT_EQ(having.at("rx-channels").error, EOPNOTSUPP) << "a kind of channel of maximum 0";
}

// One driver failing stops the kernel's dump of its kind; the others'
// settings still come, each interface asked alone. A dump refused for the
// privilege is refused for everyone, and not asked again.
TEST_F(SettingsTest, AFailedDumpIsAskedInterfaceByInterfaceUnlessThePrivilegeIsWanting) {
    // Two errors are set for coalescing: this one answers when eth1 is asked alone, the next fails
    // the dump as a whole. eth0 has no error of its own, so asking it alone must still give its 3
    // microseconds.
    shared->At(7, "eth1").coalescingError = EIO;
    shared->dumpError["coalescing"] = EIO;
    shared->dumpError["wol"] = EPERM;
    linux_backend::SettingsSnapshot snapshot;
    ASSERT_EQ(linux_backend::SettingsReader(kernel).Read(snapshot), 0);
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "coalescing? 4"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "coalescing? 7"), 1);
    // The '?' form is a query of one interface; none for wol means that EPERM on the dump ended
    // the matter.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("wol?", 0) == 0; }), 0);
    EXPECT_EQ(snapshot.Find(4)->coalescing.error, 0);
    EXPECT_EQ(snapshot.Find(4)->coalescing.record.value[ETHTOOL_A_COALESCE_RX_USECS], 3u);
    EXPECT_EQ(snapshot.Find(7)->coalescing.error, EIO);
    // The dump's error is recorded on each interface, so a reader of the snapshot can tell a
    // missing privilege from a driver without wol.
    EXPECT_EQ(snapshot.Find(4)->wol.error, EPERM);
    EXPECT_EQ(snapshot.Find(7)->wol.error, EPERM);
}

TEST_F(SettingsTest, EachSettingReadsWithItsLimitsAndTheKeyThatMakesItLast) {
    const auto settings = Described(4);
    struct Expected {
        const char* name;
        std::string text;
        bool changeable;
        std::string_view linkKey;
    };
    for (const Expected& e : {
             // Only the first row names its type: the list's element type is deduced from it,
             // which the bare braces of the later rows could not give.
             Expected{"mtu", "1500", true, "MTUBytes="},
             {"txqlen", "1000", true, "TransmitQueueLength="},
             {"rx", "256", true, "RxBufferSize="},
             {"tx", "512", true, "TxBufferSize="},
             {"combined-channels", "1", true, "CombinedChannels="},
             {"rx-usecs", "3", true, "RxCoalesceSec="},
             {"flow-control-autoneg", "on", true, "AutoNegotiationFlowControl="},
             {"flow-control-rx", "on", true, "RxFlowControl="},
             {"wol", "magic", true, "WakeOnLan="},
             {"autoneg", "on", true, "AutoNegotiation="},
             {"speed", "1000", true, "BitsPerSecond="},
             {"duplex", "full", true, "Duplex="},
             {"advertise", "10baseT/Half 10baseT/Full 100baseT/Half 100baseT/Full 1000baseT/Full", true, "Advertise="},
             {"rx-gro", "on", true, "GenericReceiveOffload="},
             {"tx-checksum-ipv6", "on", true, "TransmitChecksumOffload="},
             {"highdma", "on", false, ""},
             {"netns-local", "off", false, ""},
             {"rx-lro", "off", false, "LargeReceiveOffload="},
         }) {
        ASSERT_TRUE(settings.count(e.name)) << e.name;
        const Setting& setting = settings.at(e.name);
        EXPECT_EQ(setting.error, 0) << e.name;
        EXPECT_EQ(setting.Text(), e.text) << e.name;
        // Being fixed does not take the key away: rx-lro cannot be changed here and still names
        // LargeReceiveOffload=.
        EXPECT_EQ(setting.limits.changeable, e.changeable) << e.name;
        EXPECT_EQ(setting.linkKey, e.linkKey) << e.name;
    }
    // The key is named for seconds while the setting counts microseconds, so the unit has to go
    // with the number: 3 means 3us.
    EXPECT_EQ(settings.at("rx-usecs").linkUnit, "us");
    EXPECT_EQ(settings.at("mtu").limits.minimum, 68u);
    EXPECT_EQ(settings.at("mtu").limits.maximum, 9216u);
    EXPECT_EQ(settings.at("rx").limits.minimum, 1u);
    EXPECT_EQ(settings.at("rx").limits.maximum, 4096u);
    EXPECT_EQ(settings.at("combined-channels").limits.maximum, 4u);
    // No maximum is known for txqlen, and nullopt says so; a number here would be taken as a
    // limit.
    EXPECT_EQ(settings.at("txqlen").limits.maximum, std::nullopt);
    // Text() prints the modes in value, so a copy whose value is the allowed set shows that set by
    // name.
    linux_backend::Setting allowed = settings.at("wol");
    allowed.value.modes = allowed.limits.allowed;
    EXPECT_EQ(allowed.Text(), "phy ucast mcast bcast magic");
    // One setting for each row and one for each kernel feature, with those the interface lacks
    // included. Two settings of one name would fall together in the map and make the count too
    // small.
    EXPECT_EQ(settings.size(), linux_backend::SettingRows().size() + FakeKernel::DefaultStrings().at(ETH_SS_FEATURES).size());
}

// Nothing is sent until every assignment has passed; then one message for
// each kind in which something differs, carrying only what differs, and
// none where all is so already.
TEST_F(SettingsTest, AChangeIsCheckedWholeThenSendsOneMessagePerKindThatDiffers) {
    ASSERT_EQ(Change({{"combined-channels", "2"},
                      {"rx-usecs", "50"},
                      {"flow-control-tx", "off"},
                      {"flow-control-rx", "on"},
                      {"mtu", "1500"},
                      {"txqlen", "500"},
                      {"wol", "magic phy"},
                      {"rx", "max"}}),
              0)
        << result.reason;
    // The messages follow the backend's order of kinds, not the order asked. "max" became the
    // ring's limit, 4096, and the rings message repeats tx 512 although only rx differs. For wol,
    // magic (0x20) was on and phy (0x1) is new: the value is the whole set, 0x21, and the mask
    // only the bit that differs, 0x1.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"txqlen 4 500", "rings 4 4096 512 0 0", "channels 4 combined=2",
                                                "coalescing 4 2=50", "pause 4 tx=0", "wol 4 0x21/0x1"}));
    EXPECT_EQ(result.changed,
              (std::vector<std::string>{"txqlen", "rx", "combined-channels", "rx-usecs", "flow-control-tx", "wol"}));
    // mtu comes first although flow-control-rx was asked before it: this list, too, follows the
    // backend's order.
    EXPECT_EQ(result.unchanged, (std::vector<std::string>{"mtu", "flow-control-rx"}));

    // Again: all is so already.
    ASSERT_EQ(Change({{"combined-channels", "2"}, {"wol", "pg"}, {"mtu", "1500"}}), 0);
    // "pg" is ethtool's letters for phy and magic, the set the first change left, so the two
    // spellings compare equal.
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(result.changed.empty());
    EXPECT_EQ(result.unchanged.size(), 3u);
}

TEST_F(SettingsTest, ARefusedAssignmentSendsNothingAndSaysWhy) {
    // Makes eth0 report adaptive-rx, so that the row below tests a bad word for a setting that is
    // there. Without this it would be lacking, as tx-usecs is.
    shared->interfaces.at(4).coalescing.Put(ETHTOOL_A_COALESCE_USE_ADAPTIVE_RX, 0);
    // EINVAL is for a value that cannot be read, ERANGE for a number outside the limits,
    // EOPNOTSUPP for what this interface lacks or holds fixed, and ENOENT for an unknown name.
    // 4294967296 is one past 32 bits. 184467440737095516160 is ten times 2^64 and would wrap to 0
    // in 64 bits, so it shows that overflow is reported and not taken as a small number.
    const struct {
        Assignment asked;
        int error;
        std::string reason;
    } cases[] = {
        {{"rx-usecs", "fast"}, EINVAL, "rx-usecs takes a number"},
        {{"rx-usecs", "4294967296"}, ERANGE, "rx-usecs is at most 4294967295"},
        {{"rx-usecs", "184467440737095516160"}, ERANGE, "rx-usecs is at most 4294967295"},
        {{"combined-channels", "5"}, ERANGE, "combined-channels is at most 4"},
        {{"rx", "0"}, ERANGE, "rx is at least 1"},
        {{"adaptive-rx", "sometimes"}, EINVAL, "adaptive-rx takes on or off"},
        {{"duplex", "quarter"}, EINVAL, "duplex takes half or full"},
        {{"wol", "arp"}, EOPNOTSUPP, "wol cannot be arp here (it can be any of: phy ucast mcast bcast magic)"},
        {{"wol", "xyz"}, EINVAL, "wol takes off or any of: phy ucast mcast bcast magic"},
        {{"advertise", "2500baseX/Full"}, EOPNOTSUPP, "advertise cannot be 2500baseX/Full here"},
        {{"rx-mini", "10"}, EOPNOTSUPP, "eth0 has no rx-mini"},
        {{"tx-usecs", "10"}, EOPNOTSUPP, "eth0 has no tx-usecs"},
        {{"highdma", "off"}, EOPNOTSUPP, "highdma is fixed on eth0"},
        {{"lro", "on"}, EOPNOTSUPP, "lro is fixed on eth0"},
        {{"no-such", "on"}, ENOENT, "there is no setting no-such"},
    };
    for (const auto& c : cases) {
        // The first assignment would pass: the refusal of the second stops both.
        EXPECT_EQ(Change({{"txqlen", "500"}, c.asked}), c.error) << c.asked.name << " " << c.asked.value;
        EXPECT_EQ(result.failed, c.asked.name);
        // Compares only as much as the row gives, so a row may stop before the end of a longer
        // reason.
        EXPECT_EQ(result.reason.substr(0, c.reason.size()), c.reason) << result.reason;
        EXPECT_TRUE(Sent().empty()) << c.asked.name;
    }
    // The interface is looked for before the setting is judged: the assignment is a good one, and
    // only index 99 is missing.
    EXPECT_EQ(Change({{"txqlen", "1"}}, 99), ENODEV);
}

TEST_F(SettingsTest, TheKernelsRefusalKeepsItsOwnWords) {
    shared->interfaces.at(4).setError = EINVAL;
    shared->kernelMessage = "requested channel count exceeds maximum";
    // rx-usecs is 3 already and needs no message, so the one refused is the channels message, and
    // the failure must carry that name and not the first one asked.
    EXPECT_EQ(Change({{"rx-usecs", "3"}, {"combined-channels", "3"}}), EINVAL);
    EXPECT_EQ(result.failed, "combined-channels");
    EXPECT_EQ(result.kernelMessage, "requested channel count exceeds maximum");
    EXPECT_EQ(result.reason, "cannot set combined-channels of eth0: the kernel refused: Invalid argument "
                             "(requested channel count exceeds maximum)");
    // The fake logs a message even when it refuses it, so this shows what was tried, not what took
    // effect.
    EXPECT_EQ(Sent(), std::vector<std::string>{"channels 4 combined=3"});
}

// Features go by the kernel's names or ethtool's aliases, all of them in
// one message; the result is what the kernel made of it, which may be more
// (a feature that needs another goes with it) or less (one it would not
// switch) than was asked. velkorctl's rx and tx are the rings.
TEST_F(SettingsTest, FeaturesByNameOrAliasAndWhatTheKernelMadeOfThem) {
    const auto f = [](const char* name) { return FakeKernel::Feature(name); };
    // Stands in for the kernel's own rules, which alter the active features beyond what was asked.
    // Segmentation falls only when both checksums are off.
    shared->interfaces.at(4).dependencies = [f](linux_backend::Features& features) {
        // Segmentation needs checksums; loopback never takes.
        if (!features.active.Has(f("tx-checksum-ipv4")) && !features.active.Has(f("tx-checksum-ipv6")))
            features.active.Put(f("tx-tcp-segmentation"), false), features.active.Put(f("tx-tcp6-segmentation"), false);
        features.active.Put(f("loopback"), false);
    };
    // "rx" is also an alias among the features, but the settings row wins: 300 goes to the ring
    // and no receive feature is touched.
    ASSERT_EQ(Change({{"gro", "off"}, {"tso", "off"}, {"rx", "300"}}), 0) << result.reason;
    EXPECT_EQ(Sent(), (std::vector<std::string>{"rings 4 300 512 0 0",
                                                "features 4 rx-gro=0 tx-tcp-segmentation=0 tx-tcp6-segmentation=0"}))
        << "tx-tcp-ecn-segmentation is fixed here and left out";
    EXPECT_EQ(result.changed,
              (std::vector<std::string>{"rx", "rx-gro", "tx-tcp-segmentation", "tx-tcp6-segmentation"}));

    ASSERT_EQ(Change({{"tx-checksumming", "off"}, {"generic-receive-offload", "off"}, {"loopback", "on"}}), 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"features 4 tx-checksum-ipv4=0 tx-checksum-ipv6=0 loopback=1"});
    // What was so already is listed by the name asked, here the alias, while changed lists the
    // kernel's names. Segmentation is in neither, having been switched off in the step before.
    EXPECT_EQ(result.unchanged, std::vector<std::string>{"generic-receive-offload"});
    EXPECT_EQ(result.changed, (std::vector<std::string>{"tx-checksum-ipv4", "tx-checksum-ipv6"}));
    // The call still returns 0: the kernel took the message but left loopback off, and unmet is
    // the only sign of that.
    EXPECT_EQ(result.unmet, std::vector<std::string>{"loopback"});

    ASSERT_EQ(Change({{"tx-checksumming", "on"}}), 0);
    EXPECT_EQ(result.changed, (std::vector<std::string>{"tx-checksum-ipv4", "tx-checksum-ipv6"}))
        << "segmentation stays off: the kernel does not switch it back on by itself";
}

TEST_F(SettingsTest, LinkModesGoInOneMessageAndAdvertiseLeavesWhatIsNoSpeed) {
    ASSERT_EQ(Change({{"autoneg", "off"}, {"speed", "100"}, {"duplex", "half"}}), 0) << result.reason;
    // The three differ from the defaults (on, 1000, full) and belong to one kind, so they travel
    // together; duplex=0 is half.
    EXPECT_EQ(Sent(), std::vector<std::string>{"linkmodes 4 autoneg=0 speed=100 duplex=0"});
    ASSERT_EQ(Change({{"autoneg", "on"}, {"advertise", "1000baseT/Full 100baseT/Full"}}), 0) << result.reason;
    EXPECT_EQ(Sent(), std::vector<std::string>{"linkmodes 4 autoneg=1 advertise=0x0/0x7"})
        << "the 10 Mb/s modes and 100baseT/Half withdrawn; Autoneg, TP and Pause not touched";
    // The mask 0x7 covers the three lowest mode bits, and the value 0x0 clears them: 0x60ef
    // becomes 0x60e8. Bits 3 and 5, the two modes asked for, were set already and so are not in
    // the mask.
    EXPECT_EQ(shared->interfaces.at(4).linkModes.advertised.words.at(0), 0x60e8u);
    // Listed in the order of the mode bits, not in the order asked.
    EXPECT_EQ(Described(4).at("advertise").Text(), "100baseT/Full 1000baseT/Full");
}

// The backend changes the adapter of its NIC list, by index, only while
// that index still names the interface of the scan.
TEST(LinuxBackendSettings, ChangesTheAdapterOfTheListWhileItIsStillThere) {
    SysfsTree tree;
    tree.Device("pci0000:00/0000:00:1f.6", "pci", {{"vendor", "0x8086"}, {"device", "0x15bb"}});
    // Index 4 here must match the fake kernel's eth0: the scan finds the adapter in this tree, and
    // the settings are then asked for by that index.
    tree.Interface("eth0", "pci0000:00/0000:00:1f.6", InterfaceFiles(4), "e1000e");
    auto shared = std::make_shared<FakeKernel::Shared>();
    shared->At(4, "eth0");
    linux_backend::LinuxConfig config;
    config.sysfsRoot = tree.root();
    // The backend owns its kernel, but the test keeps the shared state behind it and can alter or
    // inspect it after the move.
    config.kernel = std::make_unique<FakeKernel>(shared);
    config.names = std::make_unique<FakeNames>(std::make_shared<FakeNames::Shared>());
    linux_backend::LinuxBackend backend(std::move(config));
    std::vector<NICInfo> records;
    // Has to come before ChangeSettings(), whose first argument is a place in the list this scan
    // makes.
    ASSERT_EQ(backend.Scan(records), NIC_SUCCESS);
    ASSERT_EQ(records.size(), 1u);

    linux_backend::SettingsSnapshot snapshot;
    ASSERT_EQ(backend.ReadSettings(snapshot), 0);
    ASSERT_NE(snapshot.Find(4), nullptr);

    ChangeResult result;
    // 0 is the adapter's place in the list, not its interface index; the message logged below goes
    // to interface 4.
    ASSERT_EQ(backend.ChangeSettings(0, {{"rx-usecs", "50"}}, result), 0) << result.reason;
    EXPECT_EQ(shared->calls.back(), "coalescing 4 2=50");
    // The list has one record, so place 1 is past its end.
    EXPECT_EQ(backend.ChangeSettings(1, {{"rx-usecs", "50"}}, result), ENODEV);
    // The index lives on under another name, as when it no longer stands for the interface
    // scanned. Comparing the index alone would let the change through.
    shared->interfaces.at(4).link.name = "renamed0";
    shared->calls.clear();
    // 60 differs from the 50 set above, so a change wrongly let through would have something to
    // send and would show in the log.
    EXPECT_EQ(backend.ChangeSettings(0, {{"rx-usecs", "60"}}, result), ENODEV);
    EXPECT_EQ(result.reason, "eth0 is gone");
    EXPECT_EQ(backend.LastFailure()->reason, "eth0 is gone");
    EXPECT_TRUE(shared->calls.empty()) << "nothing asked of the interface now at that index";
}

TEST(FeatureAliases, EachNamesTheFeaturesEthtoolGroupsUnderIt) {
    // A '*' stands for any run of characters, an empty one too, and the pattern must cover the
    // whole name: "a*b*c" fails on "aXbYcZ" for the Z left over, and "tx-checksum-*" fails on
    // "tx-checksumming" for want of the second dash.
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"tx-tcp*-segmentation", "tx-tcp-segmentation", true},
        {"tx-tcp*-segmentation", "tx-tcp6-segmentation", true},
        {"tx-tcp*-segmentation", "tx-tcp-accecn-segmentation", true},
        {"tx-tcp*-segmentation", "tx-udp-segmentation", false},
        {"tx-checksum-*", "tx-checksum-ip-generic", true},
        {"tx-checksum-*", "tx-checksumming", false},
        {"tx-scatter-gather*", "tx-scatter-gather", true},
        {"rx-gro", "rx-gro-hw", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYcZ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
    // Checked first because the comparison after it would also hold if both lookups gave null.
    ASSERT_NE(FindFeatureAlias("gro"), nullptr);
    EXPECT_EQ(FindFeatureAlias("generic-receive-offload"), FindFeatureAlias("gro"));
    EXPECT_EQ(FindFeatureAlias("rx-gro"), nullptr) << "a kernel name is no alias";
}

// Each row is its own: a name, and a .link key, used once; no row hides a
// feature alias but velkorctl's rx and tx.
TEST(SettingRows, NamesAndKeysAreEachUsedOnce) {
    std::set<std::string_view> names, keys;
    for (const linux_backend::SettingRow& row : linux_backend::SettingRows()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        // Rows without a key are passed over, as several of them would otherwise count as
        // duplicates.
        if (!row.linkKey.empty()) {
            EXPECT_TRUE(keys.insert(row.linkKey).second) << row.linkKey;
        }
        if (FindFeatureAlias(row.name)) {
            EXPECT_TRUE(row.name == "rx" || row.name == "tx") << row.name;
        }
        // Compares addresses: the lookup must return the table's own row, not merely one of the
        // same name.
        EXPECT_EQ(linux_backend::FindSettingRow(row.name), &row);
    }
}

}  // namespace
}  // namespace velkor::test
