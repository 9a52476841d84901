// The Linux backend on sysfs trees of the tests' own, the fake kernel and
// the fake names: which interfaces become adapters, the records built, the
// facts only Linux has, and the scans that fail.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <tuple>

#include "linux_support.h"
#include "velkor.h"
#include "velkor_linux.h"

namespace velkor::test {
namespace {

// Builds small sysfs trees, scans them through the backend and compares the resulting records and
// Linux facts with tables of expected values. The tree supplies the bus, IDs, driver and speed;
// the fake kernel supplies the link, MTU and rings; the fake names supply vendor and model. A scan
// joins tree and kernel by index, name and address, so a case has to keep these in step unless a
// mismatch is what it tests. The table-driven tests give each case its own tree but share the fake
// kernel, which is why their loops clear its interfaces before calling Use() and Enumerate().
constexpr char kIntel[] = "pci0000:00/0000:00:1f.6";

// The two identifiers order the subsystem differently: the database key has vendor then device,
// sv00001028sd00000871, while the device instance ID has device then vendor, SUBSYS_08711028.
std::map<std::string, std::string> IntelIds() {
    return {{"vendor", "0x8086"},           {"device", "0x15bb"},         {"subsystem_vendor", "0x1028"},
            {"subsystem_device", "0x0871"}, {"revision", "0x10"}};
}

// Builds the whole chain of a USB adapter: PCI controller, root hub usb2, the device at the port,
// and its interface ":1.0". The IDs sit on the device, while a network interface hangs below the
// USB interface, so the backend has to climb one level to find them.
void UsbDevice(SysfsTree& t, const std::string& port, const std::map<std::string, std::string>& ids) {
    t.Device("pci0000:00/0000:00:14.0", "pci", {{"vendor", "0x8086"}, {"device", "0xa36d"}});
    t.Device("pci0000:00/0000:00:14.0/usb2", "usb", {{"idVendor", "1d6b"}, {"idProduct", "0003"}});
    t.Device("pci0000:00/0000:00:14.0/usb2/" + port, "usb", ids);
    t.Device("pci0000:00/0000:00:14.0/usb2/" + port + "/" + port + ":1.0", "usb", {});
}

// One device layout and what a scan should make of it. A null deviceInstanceId with leftOut 0 is
// an interface that appears in neither list.
struct BusCase {
    const char* name;
    std::function<void(SysfsTree&)> build;
    // What the fake hardware database answers, by key; a key that is not here is unknown to it.
    std::map<std::string, linux_backend::ProductName> names;
    const char* key;  // the hardware database key asked for; "" when none is
    const char* deviceInstanceId;  // nullptr: not listed
    std::u16string description;
    uint32_t leftOut = 0;  // VELKOR_LEFT_OUT_*, for an interface that is there and no adapter
    const char* bus = "";
};

TEST_F(LinuxTest, OnlyWiredInterfacesOnPciOrUsbAreAdaptersAndTheirIdentifiersFollowTheBus) {
    // 254 units and a surrogate pair make 256, one more than the 255 that fit. Cutting at 255
    // would keep half of the pair, so the text must end at 254.
    const std::string longModel(254, 'x');
    const std::vector<BusCase> cases = {
        {"PCI, named in the database",
         [](SysfsTree& t) {
             t.Device(kIntel, "pci", IntelIds());
             t.Interface("eth0", kIntel, InterfaceFiles(4), "e1000e");
         },
         {{"pci:v00008086d000015BBsv00001028sd00000871", {"Intel Corporation", "Ethernet Connection (7) I219-LM"}}},
         "pci:v00008086d000015BBsv00001028sd00000871", "PCI\\VEN_8086&DEV_15BB&SUBSYS_08711028&REV_10\\0000:00:1f.6",
         u"Intel Corporation Ethernet Connection (7) I219-LM"},
        {"virtio under PCI: the PCI function's IDs, the virtio driver",
         [](SysfsTree& t) {
             t.Device("pci0000:00/0000:00:03.0", "pci",
                      {{"vendor", "0x1af4"}, {"device", "0x1041"}, {"subsystem_vendor", "0x1af4"},
                       {"subsystem_device", "0x1100"}, {"revision", "0x01"}});
             // The virtio device has vendor and device files of its own, and the interface links
             // to it. The expected IDs are those of the PCI function above, so the backend must
             // not stop at the first IDs it meets.
             t.Device("pci0000:00/0000:00:03.0/virtio2", "virtio", {{"vendor", "0x1af4"}, {"device", "0x0001"}});
             t.Interface("eth0", "pci0000:00/0000:00:03.0/virtio2", InterfaceFiles(4), "virtio_net");
         },
         {{"pci:v00001AF4d00001041sv00001AF4sd00001100", {"Red Hat, Inc.", "Virtio 1.0 network device"}}},
         "pci:v00001AF4d00001041sv00001AF4sd00001100", "PCI\\VEN_1AF4&DEV_1041&SUBSYS_11001AF4&REV_01\\0000:00:03.0",
         u"Red Hat, Inc. Virtio 1.0 network device"},
        {"PCI without subsystem or revision, only the vendor known: the IDs and the driver",
         [](SysfsTree& t) {
             // Without subsystem and revision, those parts are missing from the key and the
             // instance ID rather than zero. A vendor without a model does not name the product,
             // so the description falls back to the IDs, with the driver in parentheses.
             t.Device(kIntel, "pci", {{"vendor", "0x10ec"}, {"device", "0x8168"}});
             t.Interface("eth0", kIntel, InterfaceFiles(4), "r8169");
         },
         {{"pci:v000010ECd00008168", {"Realtek Semiconductor Co., Ltd.", ""}}}, "pci:v000010ECd00008168",
         "PCI\\VEN_10EC&DEV_8168\\0000:00:1f.6", u"PCI device 10ec:8168 (r8169)"},
        {"USB interface of a device with a serial (white space and quotes replaced)",
         [](SysfsTree& t) {
             // Space, double quote, single quote and backslash each become one underscore, so the
             // serial keeps its length of 14 characters; the quote and backslash before the final
             // 1 give the two underscores in a row.
             UsbDevice(t, "2-1", {{"idVendor", "0bda"}, {"idProduct", "8153"}, {"serial", "00E04C 36\"0'\\1"}});
             t.Interface("eth0", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0", InterfaceFiles(4), "r8152");
         },
         {{"usb:v0BDAp8153", {"Realtek Semiconductor Corp.", "RTL8153 Gigabit Ethernet Adapter"}}}, "usb:v0BDAp8153",
         "USB\\VID_0BDA&PID_8153\\00E04C_36_0__1", u"Realtek Semiconductor Corp. RTL8153 Gigabit Ethernet Adapter"},
        {"USB without a serial: the port path; not in the database, no driver",
         [](SysfsTree& t) {
             // The port path takes the place of the missing serial, so the ID follows the port and
             // not the device. With no driver either, the description has no parentheses.
             UsbDevice(t, "2-1.4", {{"idVendor", "0b95"}, {"idProduct", "1790"}});
             t.Interface("eth0", "pci0000:00/0000:00:14.0/usb2/2-1.4/2-1.4:1.0", InterfaceFiles(4));
         },
         {}, "usb:v0B95p1790", "USB\\VID_0B95&PID_1790\\2-1.4", u"USB device 0b95:1790"},
        {"names in UTF-8 become UTF-16; a model alone names the product",
         [](SysfsTree& t) {
             // The last character takes four bytes in UTF-8 and a surrogate pair in UTF-16. The
             // empty vendor must not leave a space at the front.
             t.Device(kIntel, "pci", {{"vendor", "0x1b4b"}, {"device", "0x9998"}});
             t.Interface("eth0", kIntel, InterfaceFiles(4));
         },
         {{"pci:v00001B4Bd00009998", {"", "R\xc3\xa9seau \xe2\x9c\x93 \xf0\x9f\x9a\x80"}}}, "pci:v00001B4Bd00009998",
         "PCI\\VEN_1B4B&DEV_9998\\0000:00:1f.6", u"R\u00e9seau \u2713 \U0001F680"},
        {"a malformed name: each bad byte becomes U+FFFD",
         [](SysfsTree& t) {
             // 0xff is never valid in UTF-8, and 0xc3 opens a two-byte sequence that the space
             // after it does not complete. Each gives one U+FFFD, and the space is kept.
             t.Device(kIntel, "pci", {{"vendor", "0x1b4b"}, {"device", "0x9999"}});
             t.Interface("eth0", kIntel, InterfaceFiles(4));
         },
         {{"pci:v00001B4Bd00009999", {"Marvell", "Bad \xff\xc3 name"}}}, "pci:v00001B4Bd00009999",
         "PCI\\VEN_1B4B&DEV_9999\\0000:00:1f.6", u"Marvell Bad \uFFFD\uFFFD name"},
        {"a name past 255 units: cut before a pair it would split",
         [](SysfsTree& t) {
             t.Device(kIntel, "pci", {{"vendor", "0x1b4b"}, {"device", "0x999a"}});
             t.Interface("eth0", kIntel, InterfaceFiles(4));
         },
         {{"pci:v00001B4Bd0000999A", {"", longModel + "\xf0\x9f\x9a\x80"}}}, "pci:v00001B4Bd0000999A",
         "PCI\\VEN_1B4B&DEV_999A\\0000:00:1f.6", std::u16string(254, u'x')},
        {"a class/net entry that is a folder of links to the attributes (a tmpfs over /sys/class/net)",
         [](SysfsTree& t) {
             // Here eth0 is a real folder and not a link into the device tree, so its place cannot
             // be learned by resolving the entry itself.
             t.Device(kIntel, "pci", IntelIds());
             for (const auto& [name, text] : InterfaceFiles(4)) {
                 t.File("sys/devices/virtual/net/eth0/" + name, text);
                 t.Link("sys/class/net/eth0/" + name, t.root() + "/sys/devices/virtual/net/eth0/" + name);
             }
             // The device link leads to the PCI function, and is the only way from this entry to
             // its bus and IDs.
             t.Link("sys/class/net/eth0/device", t.root() + "/sys/devices/" + kIntel);
         },
         {}, "pci:v00008086d000015BBsv00001028sd00000871",
         "PCI\\VEN_8086&DEV_15BB&SUBSYS_08711028&REV_10\\0000:00:1f.6", u"PCI device 8086:15bb"},
        {"platform-bus device",
         [](SysfsTree& t) {
             // The vendor and device files are there on purpose: the bus decides, not the presence
             // of IDs.
             t.Device("platform/fe300000.ethernet", "platform", {{"vendor", "0x1234"}, {"device", "0x0001"}});
             t.Interface("eth0", "platform/fe300000.ethernet", InterfaceFiles(4), "bcmgenet");
         },
         {}, "", nullptr, u"", VELKOR_LEFT_OUT_OTHER_BUS, "platform"},
        {"virtual interface (no device link)", [](SysfsTree& t) { t.Interface("eth0", "", InterfaceFiles(4)); }, {},
         "", nullptr, u"", VELKOR_LEFT_OUT_VIRTUAL},
        {"PCI device that lost its IDs",
         [](SysfsTree& t) {
             // Neither an adapter nor left out: a PCI device whose IDs cannot be read counts as
             // one that is going away.
             t.Device(kIntel, "pci", {});
             t.Interface("eth0", kIntel, InterfaceFiles(4));
         },
         {}, "", nullptr, u""},
        {"interface without an index (going away)",
         [](SysfsTree& t) {
             // Without an ifindex file there is nothing to match with the kernel's links, so the
             // interface counts as not there.
             t.Device(kIntel, "pci", IntelIds());
             t.Interface("eth0", kIntel, {{"address", "00:1b:21:0a:0b:0c"}});
         },
         {}, "", nullptr, u""},
        {"wireless",
         [](SysfsTree& t) {
             // The PCI device would do for an adapter; the wireless entry alone rules it out.
             t.Device(kIntel, "pci", {{"vendor", "0x8086"}, {"device", "0x2723"}});
             std::map<std::string, std::string> files = InterfaceFiles(4);
             files["wireless"] = "";  // a folder
             t.Interface("eth0", kIntel, files, "iwlwifi");
         },
         {}, "", nullptr, u"", VELKOR_LEFT_OUT_WIRELESS},
        {"wireless by its phy80211 link",
         [](SysfsTree& t) {
             t.Device(kIntel, "pci", {{"vendor", "0x8086"}, {"device", "0x2723"}});
             std::map<std::string, std::string> files = InterfaceFiles(4);
             files["phy80211"] = "";
             t.Interface("eth0", kIntel, files, "iwlwifi");
         },
         {}, "", nullptr, u"", VELKOR_LEFT_OUT_WIRELESS},
    };
    for (const BusCase& c : cases) {
        SCOPED_TRACE(c.name);
        SysfsTree own;
        c.build(own);
        // The fake kernel and the fake names outlive each case, so both are reset here; otherwise
        // links and lookups of the previous case would count in this one.
        kernel->interfaces.clear();
        kernel->At(4, "eth0");
        names->names = c.names;
        names->asked.clear();
        Use(own);
        const std::vector<NICInfo> nics = Enumerate();
        EXPECT_EQ(velkor_foreign_interfaces(), 0u);
        // Interfaces that do not become adapters expect an empty list: the database is asked only
        // about devices that are kept.
        EXPECT_EQ(names->asked, c.key[0] ? std::vector<std::string>{c.key} : std::vector<std::string>{});
        ASSERT_EQ(nics.size(), c.deviceInstanceId ? 1u : 0u);
        // What is there and no adapter says why; what is going away is not
        // there.
        ASSERT_EQ(velkor_left_out_count(), c.leftOut != 0 ? 1u : 0u);
        if (c.leftOut != 0) {
            VelkorLeftOut out{};
            out.size = sizeof out;
            ASSERT_EQ(velkor_left_out(0, &out), NIC_SUCCESS);
            EXPECT_EQ(out.reason, c.leftOut);
            EXPECT_EQ(out.ifindex, 4u);
            EXPECT_STREQ(out.name, "eth0");
            EXPECT_STREQ(out.bus, c.bus);
        }
        if (!c.deviceInstanceId) continue;
        EXPECT_STREQ(nics[0].DeviceInstanceID, c.deviceInstanceId);
        EXPECT_EQ(Description(nics[0]), c.description);
        // The driver key ends in the interface index padded to four digits, 4 giving 0004.
        EXPECT_STREQ(nics[0].DriverKey, "{4d36e972-e325-11ce-bfc1-08002be10318}\\0004");
        EXPECT_STREQ(nics[0].NetCfgInstanceId, "eth0");
    }
}

// The interfaces are added with the higher index first, and the PCI addresses run against the
// index order too, so only sorting by index gives eth0 and then eth1.
TEST_F(LinuxTest, RecordsComeInIndexOrderAndEachScanReadsTheSystemAgain) {
    AddIntel("eth1", 7, "0000:00:1f.6");
    AddIntel("eth0", 3, "0000:00:1f.7");
    Use();
    std::vector<NICInfo> nics = Enumerate();
    ASSERT_EQ(nics.size(), 2u);
    EXPECT_STREQ(nics[0].NetCfgInstanceId, "eth0");
    EXPECT_STREQ(nics[1].DriverKey, "{4d36e972-e325-11ce-bfc1-08002be10318}\\0007");

    // Use() is not called again: the same backend must pick up the new MTU and the new interface
    // on its next scan.
    kernel->interfaces[7].link.mtu = 9000;
    AddIntel("eth2", 12345, "0000:00:1f.5");
    nics = Enumerate();
    ASSERT_EQ(nics.size(), 3u);
    // The record counts the 14-byte Ethernet header, so an MTU of 9000 reads as 9014.
    EXPECT_EQ(nics[1].JumboPacket, 9014);
    // Four digits is the least width, not a limit: a longer index is written whole.
    EXPECT_STREQ(nics[2].DriverKey, "{4d36e972-e325-11ce-bfc1-08002be10318}\\12345");
    // One lookup per device, not per scan.
    EXPECT_EQ(names->asked.size(), 1u);
}

// One link state and the three record fields it leads to. Speeds are in Mbit/s, and -1 in
// linkSpeed stands for unknown.
struct LinkCase {
    const char* name;
    std::string speed;  // "" a file that refuses to be read, "absent" none
    bool up;
    uint8_t operstate;
    int linkSpeed;
    unsigned char connected;
    unsigned char enabled;
};

// The three fields are independent of each other. Enabled follows the administrative flag,
// Connected is 1 only in the cases with operstate 6 (IF_OPER_UP), and the speed is kept even
// without a connection, as the dormant case shows with 1000.
TEST_F(LinuxTest, LinkFieldsComeFromTheDumpAndTheSpeedFromSysfs) {
    const std::vector<LinkCase> cases = {
        {"up at 1 Gbit/s", "1000", true, 6, 1000, 1, 1},
        {"up at 100 Gbit/s", "100000", true, 6, 100000, 1, 1},
        {"speed unknown to the driver", "-1", true, 6, -1, 1, 1},
        // What many drivers say without a link: no speed, not 0 Mbit/s.
        {"speed 0", "0", true, 2, -1, 0, 1},
        {"speed past what the record holds", "4294967295", true, 6, -1, 1, 1},
        {"down: the speed refuses to be read", "", true, 2, -1, 0, 1},
        {"no speed attribute, operstate unknown", "absent", true, 0, -1, 0, 1},
        {"administratively down: a disabled device", "", false, 2, -1, 0, 0},
        {"lower layer down", "-1", true, 7, -1, 0, 1},
        {"dormant", "1000", true, 5, 1000, 0, 1},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        SysfsTree own;
        own.Device(kIntel, "pci", IntelIds());
        own.Interface("eth0", kIntel, InterfaceFiles(4, "8c:ec:4b:5a:2e:91", c.speed));
        kernel->interfaces.clear();
        linux_backend::LinkFacts& link = kernel->At(4, "eth0").link;
        // The address has to equal the one in the tree, or the scan would take the interface for
        // one of another namespace and leave it out.
        link.address = {0x8c, 0xec, 0x4b, 0x5a, 0x2e, 0x91};
        link.up = c.up;
        link.operstate = c.operstate;
        Use(own);
        const std::vector<NICInfo> nics = Enumerate();
        ASSERT_EQ(nics.size(), 1u);
        // The record has capital letters and dashes, where sysfs has small letters and colons.
        EXPECT_STREQ(nics[0].MacAddress, "8C-EC-4B-5A-2E-91");
        EXPECT_EQ(nics[0].LinkSpeed, c.linkSpeed);
        EXPECT_EQ(nics[0].Connected, c.connected);
        EXPECT_EQ(nics[0].Enabled, c.enabled);
    }
}

// The same address as sysfs and the link dump tell it; mac is empty where the record should have
// none.
struct AddressCase {
    const char* name;
    std::string sysfs;  // "absent": no attribute
    std::vector<uint8_t> dump;
    const char* mac;
};

// The length in the link dump decides. An address of another length leaves the field empty but
// does not cost the adapter its record, and an address that sysfs lacks or cannot give is no
// mismatch.
TEST_F(LinuxTest, OnlyASixByteAddressIsAMacAddress) {
    const std::vector<AddressCase> cases = {
        {"six bytes", "00:1b:21:0a:0b:0c", {0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c}, "00-1B-21-0A-0B-0C"},
        {"none at all", "absent", {}, ""},
        {"eight bytes", "00:1b:21:0a:0b:0c:0d:0e", {0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e}, ""},
        {"five bytes", "00:1b:21:0a:0b", {0x00, 0x1b, 0x21, 0x0a, 0x0b}, ""},
        {"twenty bytes (InfiniBand)", "absent", std::vector<uint8_t>(20, 0x80), ""},
        {"unreadable in sysfs, six in the dump", "", {0x02, 0, 0, 0, 0, 1}, "02-00-00-00-00-01"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        SysfsTree own;
        own.Device(kIntel, "pci", IntelIds());
        std::map<std::string, std::string> files = InterfaceFiles(4, c.sysfs);
        // "absent" is a mark for this table only; the file has to be removed, or its text would be
        // read as an address.
        if (c.sysfs == "absent") files.erase("address");
        own.Interface("eth0", kIntel, files);
        kernel->interfaces.clear();
        kernel->At(4, "eth0").link.address = c.dump;
        Use(own);
        const std::vector<NICInfo> nics = Enumerate();
        ASSERT_EQ(nics.size(), 1u);
        EXPECT_STREQ(nics[0].MacAddress, c.mac);
        // The rest of the link is read all the same.
        EXPECT_EQ(nics[0].LinkSpeed, 1000);
        EXPECT_EQ(nics[0].Connected, 1);
    }
}

// In rings, the first and fourth numbers are the current receive and transmit sizes, the fifth and
// eighth their maximums. In the expected arrays, -1 means that the adapter lacks the property.
struct PropertyCase {
    const char* name;
    uint32_t mtu, maxMtu;
    int ringsError;
    linux_backend::Rings rings;
    std::array<int, 3> jumbo;     // current, on, off
    std::array<int, 4> receive;   // current, max, min, step
    std::array<int, 4> transmit;
};

// Jumbo values are the MTU plus 14: on is the smaller of 9000 and the maximum, so a maximum of
// 4000 gives 4014, and off is 1514. Without a known maximum above 1500 all three are -1. Ring
// sizes run from 1 in steps of 1, and values too large for an int stop at 2147483647.
TEST_F(LinuxTest, PropertiesAreTheMtuAndTheRings) {
    const std::vector<PropertyCase> cases = {
        {"jumbo-capable, rings", 1500, 9216, 0, {512, 0, 0, 256, 4096, 0, 0, 2048}, {1514, 9014, 1514},
         {512, 4096, 1, 1}, {256, 2048, 1, 1}},
        {"maximum MTU below 9000: on is the maximum", 4000, 4000, 0, {256, 0, 0, 256, 256, 0, 0, 256},
         {4014, 4014, 1514}, {256, 256, 1, 1}, {256, 256, 1, 1}},
        {"no jumbo frames (maximum 1500), no ring parameters", 1500, 1500, EOPNOTSUPP, {}, {-1, -1, -1},
         {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"maximum MTU not reported", 1500, 0, 0, {64, 0, 0, 64, 64, 0, 0, 64}, {-1, -1, -1}, {64, 64, 1, 1},
         {64, 64, 1, 1}},
        {"no receive ring (maximum 0)", 1500, 9216, 0, {0, 0, 0, 128, 0, 0, 0, 1024}, {1514, 9014, 1514},
         {-1, -1, -1, -1}, {128, 1024, 1, 1}},
        {"rings gone since the dump", 1500, 9216, ENODEV, {}, {1514, 9014, 1514}, {-1, -1, -1, -1},
         {-1, -1, -1, -1}},
        {"sizes past what the record holds", 4294967295u, 4294967295u, 0,
         {4294967295u, 0, 0, 1, 4294967295u, 0, 0, 1}, {2147483647, 9014, 1514}, {2147483647, 2147483647, 1, 1},
         {1, 1, 1, 1}},
    };
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SysfsTree own;
        own.Device(kIntel, "pci", IntelIds());
        own.Interface("eth0", kIntel, InterfaceFiles(4));
        kernel->interfaces.clear();
        FakeKernel::Interface& eth0 = kernel->At(4, "eth0");
        eth0.link.mtu = c.mtu;
        eth0.link.maxMtu = c.maxMtu;
        // A failed rings request costs only the ring fields, even with ENODEV; the record and its
        // MTU fields remain.
        eth0.ringsError = c.ringsError;
        eth0.rings = c.rings;
        Use(own);
        const std::vector<NICInfo> nics = Enumerate();
        ASSERT_EQ(nics.size(), 1u);
        const NICInfo& n = nics[0];
        // The inner parentheses are needed because the preprocessor would take the commas between
        // the braces as separating arguments of the macro.
        EXPECT_EQ((std::array<int, 3>{n.JumboPacket, n.JumboEnableValue, n.JumboDisableValue}), c.jumbo);
        EXPECT_EQ((std::array<int, 4>{n.ReceiveBuffers, n.ReceiveBuffersMax, n.ReceiveBuffersMin, n.ReceiveBuffersStep}),
                  c.receive);
        EXPECT_EQ(
            (std::array<int, 4>{n.TransmitBuffers, n.TransmitBuffersMax, n.TransmitBuffersMin, n.TransmitBuffersStep}),
            c.transmit);
    }
}

// sysfs mounted in another network namespace (unshare -n without
// remounting /sys) shows that namespace's interfaces; their facts must not
// be mixed with this namespace's links.
TEST_F(LinuxTest, InterfacesThatSysfsShowsForAnotherNamespaceAreLeftOutAndCounted) {
    // AddIntel() puts each interface in both the tree and the fake kernel, so the edits below are
    // what makes the two disagree.
    AddIntel("eth0", 2, "0000:00:1f.1");
    AddIntel("eth1", 3, "0000:00:1f.2");
    AddIntel("eth2", 4, "0000:00:1f.3");
    AddIntel("eth3", 5, "0000:00:1f.4");
    // Here index 3 is someone else, 4 does not exist, and the eth3 at 5 is
    // another device with the same name and index.
    kernel->interfaces[3].link.name = "vk1";
    kernel->interfaces.erase(4);
    // Name and index still agree for this one, so the address is the only thing that can tell the
    // two devices apart.
    kernel->interfaces[5].link.address = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    Use();
    const std::vector<NICInfo> nics = Enumerate();
    ASSERT_EQ(nics.size(), 1u);
    EXPECT_STREQ(nics[0].NetCfgInstanceId, "eth0");
    EXPECT_EQ(velkor_foreign_interfaces(), 3u);
    // Each is named, as /sys has it.
    ASSERT_EQ(velkor_left_out_count(), 3u);
    // The list is in index order, so item 0 is eth1 at index 3 and item 2 is eth3 at index 5.
    for (unsigned item = 0; item < 3; ++item) {
        VelkorLeftOut out{};
        out.size = sizeof out;
        ASSERT_EQ(velkor_left_out(item, &out), NIC_SUCCESS);
        EXPECT_EQ(out.reason, unsigned{VELKOR_LEFT_OUT_FOREIGN});
        EXPECT_EQ(out.ifindex, item + 3);
        EXPECT_EQ(out.name, "eth" + std::to_string(item + 1));
    }

    // Counted per scan.
    kernel->interfaces[3].link.name = "eth1";
    // With its name back, index 3 matches again and becomes an adapter; the other two still count
    // as foreign.
    EXPECT_EQ(Enumerate().size(), 2u);
    EXPECT_EQ(velkor_foreign_interfaces(), 2u);
}

// An interface that is no adapter says what it is, as the kernel names its
// kind; one that /sys shows and this namespace lacks is not left out, it is
// not here.
TEST_F(LinuxTest, InterfacesLeftOutSayWhatTheyAre) {
    AddIntel("eth0", 4, "0000:00:1f.6");
    tree.Interface("lo", "", InterfaceFiles(1, "00:00:00:00:00:00"));
    tree.Interface("br0", "", InterfaceFiles(7));
    // Present in the tree only: index 9 gets no link in the fake kernel, so it must not add to the
    // two items expected below.
    tree.Interface("gone0", "", InterfaceFiles(9));
    linux_backend::LinkFacts& lo = kernel->At(1, "lo").link;
    // No kind is set for lo, so "loopback" has to come from its type, while br0 below gets
    // "bridge" from the kind the kernel gives.
    lo.type = 772;  // ARPHRD_LOOPBACK
    kernel->At(7, "br0").link.kind = "bridge";
    Use();
    ASSERT_EQ(Enumerate().size(), 1u);
    ASSERT_EQ(velkor_left_out_count(), 2u);
    VelkorLeftOut out;
    // The fill makes a field that the call does not write stand out, the empty bus string in
    // particular.
    std::memset(&out, 0xA5, sizeof out);
    out.size = sizeof out;
    ASSERT_EQ(velkor_left_out(0, &out), NIC_SUCCESS);
    EXPECT_EQ(std::make_tuple(out.reason, out.ifindex, std::string(out.name), std::string(out.kind), std::string(out.bus)),
              std::make_tuple(uint32_t{VELKOR_LEFT_OUT_VIRTUAL}, 1u, std::string("lo"), std::string("loopback"),
                              std::string()));
    ASSERT_EQ(velkor_left_out(1, &out), NIC_SUCCESS);
    EXPECT_EQ(std::make_tuple(out.ifindex, std::string(out.name), std::string(out.kind)),
              std::make_tuple(7u, std::string("br0"), std::string("bridge")));
    EXPECT_EQ(velkor_left_out(2, &out), NIC_ERR_INDEX);
    EXPECT_EQ(velkor_left_out(0, nullptr), NIC_ERR_PARAM);
    // A caller of an older, shorter struct gets as much as it asked for.
    VelkorLeftOut shorter;
    std::memset(&shorter, 0xA5, sizeof shorter);
    // This size ends the struct right before name. The ifindex ahead of it is filled in, and the
    // untouched 0xA5 in name[0] shows that nothing was written past the stated size.
    shorter.size = offsetof(VelkorLeftOut, name);
    ASSERT_EQ(velkor_left_out(0, &shorter), NIC_SUCCESS);
    EXPECT_EQ(shorter.ifindex, 1u);
    EXPECT_EQ(static_cast<unsigned char>(shorter.name[0]), 0xA5);
    // A size with room for the size field alone could carry no answer, so it is refused as a bad
    // parameter.
    shorter.size = sizeof shorter.size;
    EXPECT_EQ(velkor_left_out(0, &shorter), NIC_ERR_PARAM);
}

// A way to break a scan that worked before. The error is 0 where no system call failed, as with a
// folder that can be read but is empty.
struct FailedScanCase {
    const char* name;
    std::function<void(SysfsTree&, FakeKernel::Shared&)> breakIt;
    int error;
    std::string reason;  // after the tree's root
};

// Each case first scans successfully, so that there is a list to lose. A failed scan must drop
// that list, or later calls would act on indices of interfaces that may no longer be there.
TEST_F(LinuxTest, AScanThatCannotReadTheSystemFailsAndLeavesNoList) {
    const std::vector<FailedScanCase> cases = {
        {"no class/net", [](SysfsTree& t, FakeKernel::Shared&) { t.Remove("sys/class/net"); }, ENOENT,
         "cannot read {root}/sys/class/net: No such file or directory"},
        {"class/net is a file",
         [](SysfsTree& t, FakeKernel::Shared&) {
             t.Remove("sys/class/net");
             t.File("sys/class/net", "");
         },
         ENOTDIR, "cannot read {root}/sys/class/net: Not a directory"},
        {"class/net empty",
         [](SysfsTree& t, FakeKernel::Shared&) {
             t.Remove("sys/class/net");
             t.Folder("sys/class/net");
         },
         0, "{root}/sys/class/net lists no interface, not even lo"},
        {"the link dump refused", [](SysfsTree&, FakeKernel::Shared& k) { k.listError = ENOBUFS; }, ENOBUFS,
         "the kernel would not list the network interfaces: No buffer space available"},
    };
    for (const FailedScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        SysfsTree own;
        own.Device(kIntel, "pci", IntelIds());
        own.Interface("eth0", kIntel, InterfaceFiles(4));
        kernel->interfaces.clear();
        // Cleared for each case, because the fake kernel is shared and the first scan has to
        // succeed.
        kernel->listError = 0;
        kernel->At(4, "eth0");
        Use(own);
        ASSERT_EQ(Enumerate().size(), 1u);
        c.breakIt(own, *kernel);
        // An unlikely start value shows that a failed scan leaves the caller's count alone.
        int count = -7;
        EXPECT_EQ(EnumNIC(&count), NIC_ERR_DEVICE_SCAN);
        EXPECT_EQ(count, -7);
        EXPECT_EQ(velkor_last_errno(), c.error);
        std::string reason = c.reason;
        // The tree's root is known only at run time, so the table has a mark of six characters in
        // its place; the case without one is left as it is.
        if (const std::size_t at = reason.find("{root}"); at != std::string::npos) reason.replace(at, 6, own.root());
        EXPECT_EQ(velkor_last_reason(), reason);
        NICInfo info;
        // Index 0 was valid after the first scan, so this answer shows that the old list is gone.
        EXPECT_EQ(GetNICInfo(0, &info), NIC_ERR_INDEX);
        EXPECT_EQ(ResetNIC(0), NIC_ERR_INDEX);
        EXPECT_EQ(velkor_foreign_interfaces(), 0u);
    }
}

// The index is checked before the missing dialog is reported, so an unknown adapter still gets its
// own error.
TEST_F(LinuxTest, ThereIsNoPropertySheet) {
    AddIntel();
    Use();
    ASSERT_EQ(Enumerate().size(), 1u);
    EXPECT_EQ(ShowNICPropDialog(nullptr, 0), NIC_ERR_PROP_DIALOG);
    EXPECT_EQ(ShowNICPropDialog(nullptr, 1), NIC_ERR_INDEX);
}

// Fetches one adapter's Linux facts into a struct filled with 0xA5, so that a field left unwritten
// fails its comparison. The check is not fatal because googletest's ASSERT macros work only in
// functions that return void.
VelkorLinuxInfo Info(unsigned index) {
    VelkorLinuxInfo info;
    std::memset(&info, 0xA5, sizeof info);
    info.size = sizeof info;
    EXPECT_EQ(velkor_linux_info(index, &info), NIC_SUCCESS);
    return info;
}

TEST_F(LinuxTest, LinuxInfoHasWhatTheRecordHasNoRoomFor) {
    FakeKernel::Interface& eth0 = AddIntel();
    // Differs from the usual 1500, so the value compared below can only have come from the link.
    eth0.link.mtu = 1400;
    eth0.link.permanentAddress = {0x8c, 0xec, 0x4b, 0x5a, 0x2e, 0x91};
    Use();
    ASSERT_EQ(Enumerate().size(), 1u);
    VelkorLinuxInfo info = Info(0);
    EXPECT_EQ(info.ifindex, 4u);
    EXPECT_STREQ(info.name, "eth0");
    EXPECT_STREQ(info.driver, "e1000e");
    EXPECT_STREQ(info.bus, "pci");
    EXPECT_STREQ(info.busAddress, "0000:00:1f.6");
    EXPECT_STREQ(info.path, "pci-0000:00:1f.6");
    EXPECT_EQ(info.vendorId, 0x8086);
    EXPECT_EQ(info.deviceId, 0x15bb);
    EXPECT_STREQ(info.vendor, "Intel Corporation");
    EXPECT_STREQ(info.model, "Ethernet Connection (7) I219-LM");
    EXPECT_STREQ(info.permanentAddress, "8c:ec:4b:5a:2e:91");
    EXPECT_EQ(info.mtu, 1400);
    EXPECT_EQ(info.minMtu, 68);
    EXPECT_EQ(info.maxMtu, 9216);

    // Bounds the kernel does not give, an address it does not know.
    eth0.link.minMtu = 0;
    eth0.link.maxMtu = 0;
    eth0.link.permanentAddress.clear();
    ASSERT_EQ(Enumerate().size(), 1u);
    info = Info(0);
    // A bound of 0 means the kernel gave none, and 68 and 65535 take its place.
    EXPECT_EQ(info.minMtu, 68);
    EXPECT_EQ(info.maxMtu, 65535);
    EXPECT_STREQ(info.permanentAddress, "");
    EXPECT_EQ(velkor_linux_info(1, &info), NIC_ERR_INDEX);
}

// A chain of devices and the names expected for it. build creates the devices and returns the path
// of the one the interface hangs from.
struct PathCase {
    const char* name;
    std::function<std::string(SysfsTree&)> build;  // the interface's device path
    const char* path;
    const char* bus;
    const char* busAddress;
};

// The path names the parent devices that identify a place in the machine, from the outermost
// inwards. PCI bridges and virtio devices add nothing, so only the last PCI function in a row of
// them appears.
TEST_F(LinuxTest, ThePathIsUdevsIdPath) {
    const std::vector<PathCase> cases = {
        {"PCI behind a bridge: the bridge is skipped",
         [](SysfsTree& t) {
             t.Device("pci0000:00/0000:00:1c.0", "pci", {});
             t.Device("pci0000:00/0000:00:1c.0/0000:03:00.0", "pci", IntelIds());
             return std::string("pci0000:00/0000:00:1c.0/0000:03:00.0");
         },
         "pci-0000:03:00.0", "pci", "0000:03:00.0"},
        {"virtio under PCI",
         [](SysfsTree& t) {
             t.Device("pci0000:00/0000:00:03.0", "pci", IntelIds());
             t.Device("pci0000:00/0000:00:03.0/virtio2", "virtio", {});
             return std::string("pci0000:00/0000:00:03.0/virtio2");
         },
         "pci-0000:00:03.0", "pci", "0000:00:03.0"},
        {"USB behind a hub, on a PCI controller",
         [](SysfsTree& t) {
             // The hub is 2-1 and the adapter sits on its port 4. In the path the USB bus number
             // gives way to 0, so 2-1.4:1.0 becomes 0:1.4:1.0, while busAddress keeps 2-1.4.
             UsbDevice(t, "2-1", {});
             t.Device("pci0000:00/0000:00:14.0/usb2/2-1/2-1.4", "usb", {{"idVendor", "0bda"}, {"idProduct", "8153"}});
             t.Device("pci0000:00/0000:00:14.0/usb2/2-1/2-1.4/2-1.4:1.0", "usb", {});
             return std::string("pci0000:00/0000:00:14.0/usb2/2-1/2-1.4/2-1.4:1.0");
         },
         "pci-0000:00:14.0-usb-0:1.4:1.0", "usb", "2-1.4"},
        {"PCI below a platform host bridge",
         [](SysfsTree& t) {
             // The platform device above the PCI root puts its own name in front, while the port
             // 0000:00:00.0 between them is skipped.
             t.Device("platform/fe500000.pcie", "platform", {});
             t.Device("platform/fe500000.pcie/pci0000:00/0000:00:00.0", "pci", {});
             t.Device("platform/fe500000.pcie/pci0000:00/0000:00:00.0/0000:01:00.0", "pci", IntelIds());
             return std::string("platform/fe500000.pcie/pci0000:00/0000:00:00.0/0000:01:00.0");
         },
         "platform-fe500000.pcie-pci-0000:01:00.0", "pci", "0000:01:00.0"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        SysfsTree own;
        // Arguments are evaluated before the call is entered, so build() has created the devices
        // by the time Interface() refers to them.
        own.Interface("eth0", c.build(own), InterfaceFiles(4));
        kernel->interfaces.clear();
        kernel->At(4, "eth0");
        Use(own);
        ASSERT_EQ(Enumerate().size(), 1u);
        const VelkorLinuxInfo info = Info(0);
        EXPECT_STREQ(info.path, c.path);
        EXPECT_STREQ(info.bus, c.bus);
        EXPECT_STREQ(info.busAddress, c.busAddress);
    }
}

TEST_F(LinuxTest, TheStandInMachineHasNoLinuxFacts) {
    // Use() is not called after this, so the calls below are answered by the machine that
    // AddAdapter() fills and not by the Linux backend.
    DestroySingletons();
    AddAdapter({.number = 1});
    ASSERT_EQ(Enumerate().size(), 1u);
    VelkorLinuxInfo info;
    info.size = sizeof info;
    // Index 0 exists here, so the refusal concerns the backend and not the index. Calls that need
    // Linux answer "unsupported", whereas the count of foreign interfaces is simply 0.
    EXPECT_EQ(velkor_linux_info(0, &info), NIC_ERR_UNSUPPORTED);
    EXPECT_EQ(velkor_set_mtu(0, 1500), NIC_ERR_UNSUPPORTED);
    VelkorRestartPlan plan;
    plan.size = sizeof plan;
    EXPECT_EQ(velkor_restart_plan(0, &plan), NIC_ERR_UNSUPPORTED);
    EXPECT_EQ(velkor_foreign_interfaces(), 0u);
}

}  // namespace
}  // namespace velkor::test
