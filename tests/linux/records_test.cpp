// The live source on sysfs trees of the tests' own and a kernel that answers
// from a table: which interfaces become adapters, and the records built.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "linux/live_source.h"
#include "live_support.h"
#include "standin/machine.h"
#include "support.h"
#include "velkor.h"

namespace velkor::test {
namespace {

// Path below sys/devices. Its last part, 0000:00:1f.6, is what the expected device instance IDs
// end in.
constexpr char kPciDevice[] = "pci0000:00/0000:00:1f.6";

// The IDs carry the 0x prefix as sysfs prints them; the expected identifiers drop it and use upper
// case.
std::map<std::string, std::string> IntelFiles() {
    return {{"vendor", "0x8086"},           {"device", "0x15bb"},         {"subsystem_vendor", "0x1028"},
            {"subsystem_device", "0x0871"}, {"revision", "0x10"}};
}

// Holds the tree, the name lists and the kernel's table for one test. A test fills the tree and
// the table, calls Use to put the live source on them, and then enumerates.
class LiveRecordsTest : public VelkorTest {
protected:
    void SetUp() override {
        VelkorTest::SetUp();
        // A fresh table for each test, so neither interfaces nor recorded calls carry over.
        kernel = std::make_shared<FakeKernel::Shared>();
    }

    // The live source on a tree, the test's name lists and the fake kernel,
    // for an engine made afresh.
    void Use(const SysfsTree& on) {
        // Comes first so that no engine made for the previous source survives; the loops below
        // call Use once per case.
        DestroySingletons();
        standin::live::LiveConfig config;
        config.sysfsRoot = on.root();
        config.names = {names.pciIds, names.usbIds, false};
        // The configuration takes ownership of the kernel, while the table stays shared with the
        // test, which can go on changing it after this call.
        config.kernel = std::make_unique<FakeKernel>(kernel);
        standin::live::UseLiveSystem(std::move(config));
    }
    void Use() { Use(tree); }

    // One Intel adapter on PCI, as eth0 with index 4.
    void AddIntel(const std::map<std::string, std::string>& files = InterfaceFiles(4)) {
        tree.Device(kPciDevice, "pci", IntelFiles());
        tree.Interface("eth0", kPciDevice, files, "e1000e");
        // Indexing creates the entry with its defaults: MTU 1500 of at most 9216, link up, rings
        // 256 of 4096. Without an entry GetLink would answer ENODEV and the adapter would be left
        // out.
        kernel->interfaces["eth0"];
    }

    SysfsTree tree;
    NameFilesOnDisk names;
    std::shared_ptr<FakeKernel::Shared> kernel;
};

// One sysfs layout and the adapter expected from it; the identifier and description are not looked
// at when listed is false.
struct BusCase {
    const char* name;
    std::function<void(SysfsTree&)> build;
    bool listed;
    const char* deviceInstanceId;
    const char16_t* description;
};

TEST_F(LiveRecordsTest, OnlyInterfacesOnPciOrUsbAreAdaptersAndTheirIdentifiersFollowTheBus) {
    const std::vector<BusCase> cases = {
        {"PCI, named in the database",
         [](SysfsTree& t) {
             // The subsystem part puts the device before the vendor: 0x0871 and 0x1028 give
             // SUBSYS_08711028. The description joins the vendor's and the product's names from
             // the list.
             t.Device(kPciDevice, "pci", IntelFiles());
             t.Interface("eth0", kPciDevice, InterfaceFiles(4), "e1000e");
         },
         true, "PCI\\VEN_8086&DEV_15BB&SUBSYS_08711028&REV_10\\0000:00:1f.6",
         u"Intel Corporation Ethernet Connection (7) I219-LM"},
        {"virtio under PCI, vendor known but not the device",
         [](SysfsTree& t) {
             // The interface hangs on the virtio device, but the identifier comes from the PCI
             // device above it: DEV_1041, not the virtio folder's own 0x0001. The list knows the
             // vendor without this product, so the description falls back to the numbers and the
             // driver.
             t.Device("pci0000:00/0000:00:03.0", "pci",
                      {{"vendor", "0x1af4"}, {"device", "0x1041"}, {"subsystem_vendor", "0x1af4"},
                       {"subsystem_device", "0x1100"}, {"revision", "0x01"}});
             t.Device("pci0000:00/0000:00:03.0/virtio2", "virtio", {{"vendor", "0x1af4"}, {"device", "0x0001"}});
             t.Interface("eth0", "pci0000:00/0000:00:03.0/virtio2", InterfaceFiles(4), "virtio_net");
         },
         true, "PCI\\VEN_1AF4&DEV_1041&SUBSYS_11001AF4&REV_01\\0000:00:03.0", u"PCI device 1af4:1041 (virtio_net)"},
        {"PCI without subsystem or revision, not in the database",
         [](SysfsTree& t) {
             // The SUBSYS and REV parts disappear when their files do, and with no driver link the
             // description has no name in brackets.
             t.Device(kPciDevice, "pci", {{"vendor", "0x10ec"}, {"device", "0x8168"}});
             t.Interface("eth0", kPciDevice, InterfaceFiles(4));
         },
         true, "PCI\\VEN_10EC&DEV_8168\\0000:00:1f.6", u"PCI device 10ec:8168"},
        {"USB interface of a device with a serial (white space and quotes replaced)",
         [](SysfsTree& t) {
             // The space, both quotes and the backslash each become an underscore, so the
             // apostrophe and the backslash side by side give two: 00E04C_36_0__1.
             t.Device("pci0000:00/0000:00:14.0/usb1/1-2", "usb",
                      {{"idVendor", "0bda"}, {"idProduct", "8153"}, {"serial", "00E04C 36\"0'\\1"}});
             // The interface's own folder has no IDs; they are found on the USB device one level
             // up. The PCI controller further up does not make this a PCI adapter.
             t.Device("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "usb", {});
             t.Interface("eth0", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", InterfaceFiles(4), "r8152");
         },
         true, "USB\\VID_0BDA&PID_8153\\00E04C_36_0__1", u"Realtek Semiconductor Corp. RTL8153 Gigabit Ethernet Adapter"},
        {"USB without a serial: the port path; vendor known but not the product",
         [](SysfsTree& t) {
             // With no serial file, the device's folder name 2-1.4 takes its place in the
             // identifier.
             t.Device("pci0000:00/0000:00:14.0/usb2/2-1/2-1.4", "usb", {{"idVendor", "0b95"}, {"idProduct", "1790"}});
             t.Device("pci0000:00/0000:00:14.0/usb2/2-1/2-1.4/2-1.4:1.0", "usb", {});
             t.Interface("eth0", "pci0000:00/0000:00:14.0/usb2/2-1/2-1.4/2-1.4:1.0", InterfaceFiles(4),
                         "ax88179_178a");
         },
         true, "USB\\VID_0B95&PID_1790\\2-1.4", u"USB device 0b95:1790 (ax88179_178a)"},
        {"names in UTF-8 become UTF-16",
         [](SysfsTree& t) {
             // The last character lies beyond U+FFFF, so it also checks that a surrogate pair is
             // produced.
             t.Device(kPciDevice, "pci", {{"vendor", "0x1b4b"}, {"device", "0x9998"}});
             t.Interface("eth0", kPciDevice, InterfaceFiles(4));
         },
         true, "PCI\\VEN_1B4B&DEV_9998\\0000:00:1f.6", u"Marvell R\u00e9seau \u2713 \U0001F680"},
        {"a malformed name: each bad byte becomes U+FFFD",
         [](SysfsTree& t) {
             // 0xFF never occurs in UTF-8, and 0xC3 needs a continuation byte but is followed by a
             // space. Each gives one U+FFFD, and the space is kept.
             t.Device(kPciDevice, "pci", {{"vendor", "0x1b4b"}, {"device", "0x9999"}});
             t.Interface("eth0", kPciDevice, InterfaceFiles(4));
         },
         true, "PCI\\VEN_1B4B&DEV_9999\\0000:00:1f.6", u"Marvell Bad \uFFFD\uFFFD name"},
        {"platform-bus device",
         [](SysfsTree& t) {
             // The vendor and device files are there, so it is the bus alone that rules this one
             // out.
             t.Device("platform/fe300000.ethernet", "platform", {{"vendor", "0x1234"}, {"device", "0x0001"}});
             t.Interface("eth0", "platform/fe300000.ethernet", InterfaceFiles(4), "bcmgenet");
         },
         false, "", u""},
        {"virtual interface (no device link)", [](SysfsTree& t) { t.Interface("veth0", "", InterfaceFiles(4)); },
         false, "", u""},
        {"PCI device that lost its IDs", [](SysfsTree& t) {
             // The bus link still says pci, but without vendor and device files there is nothing
             // to build an identifier from.
             t.Device(kPciDevice, "pci", {});
             t.Interface("eth0", kPciDevice, InterfaceFiles(4));
         },
         false, "", u""},
        {"interface without an index (going away)",
         [](SysfsTree& t) {
             // The device is complete; only the interface's ifindex file is missing.
             t.Device(kPciDevice, "pci", IntelFiles());
             t.Interface("eth0", kPciDevice, {{"address", "00:1b:21:0a:0b:0c"}});
         },
         false, "", u""},
    };
    for (const BusCase& c : cases) {
        SCOPED_TRACE(c.name);
        SysfsTree own;
        c.build(own);
        // Both names used by the cases are known to the kernel, so an interface that is not listed
        // was ruled out by its sysfs layout and not by ENODEV.
        kernel->interfaces = {{"eth0", {}}, {"veth0", {}}};
        Use(own);
        const std::vector<NICInfo> nics = Enumerate();
        // A fatal check, because the lines below read the first record.
        ASSERT_EQ(nics.size(), c.listed ? 1u : 0u);
        if (!c.listed) continue;
        EXPECT_STREQ(nics[0].DeviceInstanceID, c.deviceInstanceId);
        EXPECT_EQ(Description(nics[0]), std::u16string(c.description));
        // The key ends in the interface's index, 4, padded to four digits.
        EXPECT_STREQ(nics[0].DriverKey, "{4d36e972-e325-11ce-bfc1-08002be10318}\\0004");
        EXPECT_STREQ(nics[0].NetCfgInstanceId, "eth0");
    }
}

TEST_F(LiveRecordsTest, WirelessInterfacesAreDevicesButNotAdapters) {
    for (const char* marker : {"wireless", "phy80211"}) {
        SCOPED_TRACE(marker);
        SysfsTree own;
        own.Device(kPciDevice, "pci", {{"vendor", "0x8086"}, {"device", "0x2723"}});
        std::map<std::string, std::string> files = InterfaceFiles(3);
        // An empty text makes Interface create a folder, which is the form these two markers take
        // in sysfs.
        files[marker] = "";  // a folder
        own.Interface("wlan0", kPciDevice, files, "iwlwifi");
        own.Device("pci0000:00/0000:00:1f.7", "pci", IntelFiles());
        own.Interface("eth0", "pci0000:00/0000:00:1f.7", InterfaceFiles(4), "e1000e");
        kernel->interfaces = {{"eth0", {}}, {"wlan0", {}}};
        Use(own);
        const std::vector<NICInfo> nics = Enumerate();
        ASSERT_EQ(nics.size(), 1u);
        EXPECT_STREQ(nics[0].NetCfgInstanceId, "eth0");
        // Both interfaces reach the machine's device list; the wireless one is dropped only on the
        // way to the adapter records.
        EXPECT_EQ(standin::machine().devices.size(), 2u);
    }
}

TEST_F(LiveRecordsTest, AnInterfaceTheKernelNoLongerKnowsIsLeftOut) {
    AddIntel();
    tree.Device("pci0000:00/0000:00:1f.7", "pci", IntelFiles());
    tree.Interface("eth1", "pci0000:00/0000:00:1f.7", InterfaceFiles(5));
    // The sysfs folder is complete, so the kernel's answer alone must keep eth1 out, without
    // spoiling the scan for eth0.
    kernel->interfaces["eth1"].linkError = ENODEV;  // removed after the folder was listed
    Use();
    const std::vector<NICInfo> nics = Enumerate();
    ASSERT_EQ(nics.size(), 1u);
    EXPECT_STREQ(nics[0].NetCfgInstanceId, "eth0");
}

// Link inputs and the three fields expected from them. operstate and speed go into sysfs files,
// while up goes into the kernel's table, so the two sources can disagree.
struct LinkCase {
    const char* name;
    std::string operstate;
    std::string speed;  // "" a file that refuses to be read, "absent" none
    bool up;
    int linkSpeed;
    unsigned char connected;
    unsigned char enabled;
};

TEST_F(LiveRecordsTest, LinkFieldsComeFromOperstateSpeedAndTheAdministrativeState) {
    // Speeds pass through unchanged in Mbit/s, and -1 stands for unknown. Only the operstate "up"
    // counts as connected, so "unknown" gives 0, while Enabled follows the administrative flag
    // alone.
    const std::vector<LinkCase> cases = {
        {"up at 1 Gbit/s", "up", "1000", true, 1000, 1, 1},
        {"up at 100 Gbit/s", "up", "100000", true, 100000, 1, 1},
        {"speed unknown to the driver", "up", "-1", true, -1, 1, 1},
        {"down: the speed refuses to be read", "down", "", true, -1, 0, 1},
        {"no speed attribute", "unknown", "absent", true, -1, 0, 1},
        {"administratively down: a disabled device", "down", "", false, -1, 0, 0},
        {"lower layer down", "lowerlayerdown", "-1", true, -1, 0, 1},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        SysfsTree own;
        own.Device(kPciDevice, "pci", IntelFiles());
        // The address is given in lower case with colons, to show that the record turns it into
        // upper case with dashes.
        own.Interface("eth0", kPciDevice, InterfaceFiles(4, "8c:ec:4b:5a:2e:91", c.operstate, c.speed));
        kernel->interfaces = {{"eth0", {}}};
        kernel->interfaces["eth0"].link.up = c.up;
        Use(own);
        const std::vector<NICInfo> nics = Enumerate();
        ASSERT_EQ(nics.size(), 1u);
        EXPECT_STREQ(nics[0].MacAddress, "8C-EC-4B-5A-2E-91");
        EXPECT_EQ(nics[0].LinkSpeed, c.linkSpeed);
        EXPECT_EQ(nics[0].Connected, c.connected);
        EXPECT_EQ(nics[0].Enabled, c.enabled);
    }
}

// What the kernel reports for the MTU and the rings, and the property values expected from it; -1
// marks a property the adapter does not have.
struct PropertyCase {
    const char* name;
    standin::live::Link link;
    int ringsError;
    standin::live::Rings rings;
    std::array<int, 3> jumbo;     // current, on, off
    std::array<int, 4> receive;   // current, max, min, step
    std::array<int, 4> transmit;
};

TEST_F(LiveRecordsTest, PropertiesAreTheMtuAndTheRings) {
    // Jumbo values are MTUs plus the 14-byte header: off is 1500 + 14 = 1514, and on is the
    // smaller of 9000 and the maximum, plus 14. A maximum of 1500 or 0 leaves all three at -1.
    // Rings are given as receive, its maximum, transmit, its maximum, and the expected minimum and
    // step are 1. The two rings are judged apart, so a receive maximum of 0 leaves transmit
    // usable.
    const std::vector<PropertyCase> cases = {
        {"jumbo-capable, rings", {1500, 9216, true}, 0, {512, 4096, 256, 2048}, {1514, 9014, 1514},
         {512, 4096, 1, 1}, {256, 2048, 1, 1}},
        {"maximum MTU below 9000: on is the maximum", {4000, 4000, true}, 0, {256, 256, 256, 256}, {4014, 4014, 1514},
         {256, 256, 1, 1}, {256, 256, 1, 1}},
        {"no jumbo frames (maximum 1500), no ring parameters", {1500, 1500, true}, EOPNOTSUPP, {}, {-1, -1, -1},
         {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"maximum MTU not reported", {1500, 0, true}, 0, {64, 64, 64, 64}, {-1, -1, -1}, {64, 64, 1, 1},
         {64, 64, 1, 1}},
        {"no receive ring (maximum 0)", {1500, 9216, true}, 0, {0, 0, 128, 1024}, {1514, 9014, 1514},
         {-1, -1, -1, -1}, {128, 1024, 1, 1}},
    };
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SysfsTree own;
        own.Device(kPciDevice, "pci", IntelFiles());
        own.Interface("eth0", kPciDevice, InterfaceFiles(4));
        kernel->interfaces = {{"eth0", {}}};
        kernel->interfaces["eth0"].link = c.link;
        kernel->interfaces["eth0"].ringsError = c.ringsError;
        kernel->interfaces["eth0"].rings = c.rings;
        Use(own);
        const std::vector<NICInfo> nics = Enumerate();
        ASSERT_EQ(nics.size(), 1u);
        const NICInfo& n = nics[0];
        // Compared as whole arrays, so that a failure shows the related values together.
        EXPECT_EQ((std::array<int, 3>{n.JumboPacket, n.JumboEnableValue, n.JumboDisableValue}), c.jumbo);
        EXPECT_EQ((std::array<int, 4>{n.ReceiveBuffers, n.ReceiveBuffersMax, n.ReceiveBuffersMin, n.ReceiveBuffersStep}),
                  c.receive);
        EXPECT_EQ(
            (std::array<int, 4>{n.TransmitBuffers, n.TransmitBuffersMax, n.TransmitBuffersMin, n.TransmitBuffersStep}),
            c.transmit);
    }
}

TEST_F(LiveRecordsTest, EachScanReadsTheSystemAgain) {
    AddIntel();
    Use();
    ASSERT_EQ(Enumerate().size(), 1u);
    // Changed after the first scan and without another call to Use, so the second scan must read
    // both the tree and the kernel afresh.
    tree.Device("pci0000:00/0000:00:1f.7", "pci", IntelFiles());
    // Index 2 is below eth0's 4, so eth1 must come first although it was added later and sorts
    // later by name.
    tree.Interface("eth1", "pci0000:00/0000:00:1f.7", InterfaceFiles(2));
    kernel->interfaces["eth1"];
    kernel->interfaces["eth0"].link.mtu = 9000;
    const std::vector<NICInfo> nics = Enumerate();
    ASSERT_EQ(nics.size(), 2u);
    EXPECT_STREQ(nics[0].NetCfgInstanceId, "eth1");  // in index order
    // eth0 has moved to second place, and its new MTU of 9000 reads as 9000 + 14.
    EXPECT_EQ(nics[1].JumboPacket, 9014);
}

TEST_F(LiveRecordsTest, ThereIsNoPropertySheet) {
    AddIntel();
    Use();
    // Makes sure index 0 is a valid adapter, so that the error below is about the dialog and not
    // the index.
    ASSERT_EQ(Enumerate().size(), 1u);
    EXPECT_EQ(ShowNICPropDialog(nullptr, 0), NIC_ERR_PROP_DIALOG);
}

TEST_F(LiveRecordsTest, AScriptedMachineLeavesTheLiveSystemAlone) {
    AddIntel();
    Use();
    // Confirms the starting state; without it the check after Reset could pass even if the live
    // source had never been in use.
    ASSERT_TRUE(standin::live::LiveSystemInUse());
    standin::Reset();
    EXPECT_FALSE(standin::live::LiveSystemInUse());
    // The tree and the table still describe eth0, so an empty list shows that neither is consulted
    // any longer.
    EXPECT_EQ(Enumerate().size(), 0u);
}

}  // namespace
}  // namespace velkor::test
