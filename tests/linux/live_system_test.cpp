// The live machine this test runs on, read only: every adapter EnumNIC lists
// agrees with what sysfs, ip -j -d link and ethtool -g say, and every PCI or
// USB interface that is not wireless is listed. Nothing is changed; a machine
// with no such adapter passes with nothing to compare.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <sstream>

#include "linux/live_source.h"
#include "linux/live_sysfs.h"
#include "live_support.h"
#include "support.h"
#include "velkor.h"

namespace fs = std::filesystem;

namespace velkor::test {
namespace {

// "Pre-set maximums:" / "Current hardware settings:" sections of ethtool -g.
struct EthtoolRings {
    // True only when ethtool exited with 0; the numbers stay -1 where no line gave one.
    bool offered = false;
    int rx = -1, rxMax = -1, tx = -1, txMax = -1;
};

// stoi skips the tabs ethtool puts after the colon, so "\t\t4096" gives 4096. Text without a
// number, or one too large for an int, throws and becomes -1.
int RingNumber(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (...) {
        return -1;  // "n/a"
    }
}

EthtoolRings Ethtool(const std::string& interface) {
    EthtoolRings rings;
    // Run here and not through Output, which would fail the test on a non-zero exit: an interface
    // without ring parameters is an ordinary answer.
    FILE* pipe = popen(("ethtool -g " + interface + " 2>/dev/null").c_str(), "r");
    if (!pipe) return rings;
    std::string text;
    char buffer[1024];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
    rings.offered = pclose(pipe) == 0;
    std::istringstream lines(text);
    bool maxima = false;
    for (std::string line; std::getline(lines, line);) {
        // Both sections use the same line names, so the last heading seen decides whether a number
        // is a maximum or a current setting.
        if (line.rfind("Pre-set maximums", 0) == 0) maxima = true;
        if (line.rfind("Current hardware settings", 0) == 0) maxima = false;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        const int value = RingNumber(line.substr(colon + 1));
        // The whole name must match, which keeps lines such as "RX Mini" and "RX Jumbo" from
        // overwriting the main ring.
        if (name == "RX") (maxima ? rings.rxMax : rings.rx) = value;
        if (name == "TX") (maxima ? rings.txMax : rings.tx) = value;
    }
    return rings;
}

std::string Mac(const std::string& colons) {
    std::string out;
    // 00:1b:21 becomes 00-1B-21. The cast to unsigned char is needed because toupper is undefined
    // for negative values.
    for (char c : colons) out.push_back(c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return out;
}

// Told apart from the source's own walk: the interface's folder lies below a
// PCI host bridge or a USB bus, and it is not wireless.
bool WiredOnPciOrUsb(const std::string& name) {
    const fs::path folder = "/sys/class/net/" + name;
    if (!fs::exists(folder / "device")) return false;
    if (fs::exists(folder / "wireless") || fs::exists(folder / "phy80211")) return false;
    // The class entry is a link; resolved, it shows where the device hangs, as in
    // /sys/devices/pci0000:00/0000:00:1f.6/net/eth0. The search for /usb also finds controllers
    // that do not sit below PCI.
    const std::string path = fs::canonical(folder).string();
    return path.rfind("/sys/devices/pci", 0) == 0 || path.find("/usb") != std::string::npos;
}

class LiveSystemTest : public VelkorTest {};

TEST_F(LiveSystemTest, RecordsAgreeWithSysfsIpAndEthtool) {
    standin::live::LiveConfig config;
    // If enumerating ever tried to change an adapter, this kernel would fail the test and refuse
    // the change.
    config.kernel = std::make_unique<velkor::test::ReadOnlyKernel>();
    standin::live::UseLiveSystem(std::move(config));
    const std::vector<NICInfo> nics = Enumerate();

    const nlohmann::json links = nlohmann::json::parse(Output("ip -j -d link show"));
    std::set<std::string> expected;
    for (const auto& link : links)
        if (WiredOnPciOrUsb(link["ifname"])) expected.insert(link["ifname"].get<std::string>());
    std::set<std::string> listed;
    for (const NICInfo& nic : nics) listed.insert(nic.NetCfgInstanceId);
    // Comparing sets catches both a missing adapter and one that should not be listed, whatever
    // the order.
    EXPECT_EQ(listed, expected);

    for (const NICInfo& nic : nics) {
        const std::string name = nic.NetCfgInstanceId;
        SCOPED_TRACE(name);
        const std::string sys = "/sys/class/net/" + name + "/";
        nlohmann::json link;
        for (const auto& l : links)
            if (l["ifname"] == name) link = l;
        // Stops here if ip did not know the interface, since the lookups below need its object.
        ASSERT_FALSE(link.is_null());

        EXPECT_EQ(nic.MacAddress, Mac(link["address"]));
        EXPECT_EQ(nic.MacAddress, Mac(standin::live::Sysfs::Attribute(sys + "address").value_or("")));
        // The operational state and the administrative UP flag are separate: an enabled adapter
        // with no cable has the flag but is not connected.
        EXPECT_EQ(nic.Connected, link["operstate"] == "UP" ? 1 : 0);
        const std::vector<std::string> flags = link["flags"];
        EXPECT_EQ(nic.Enabled, std::find(flags.begin(), flags.end(), "UP") != flags.end() ? 1 : 0);
        // An attribute that cannot be read counts as -1, and a speed of 0 or less is expected as
        // -1 in the record.
        const int speed = RingNumber(standin::live::Sysfs::Attribute(sys + "speed").value_or("-1"));
        EXPECT_EQ(nic.LinkSpeed, speed > 0 ? speed : -1);

        const int mtu = link["mtu"];
        const int maxMtu = link.value("max_mtu", 0);
        // The record counts the 14-byte Ethernet header, so an MTU of 1500 reads as 1514. A
        // max_mtu that ip does not report defaults to 0 and so means no jumbo support.
        EXPECT_EQ(nic.JumboPacket, maxMtu > 1500 ? mtu + 14 : -1);
        if (maxMtu > 1500) {
            // The value for "on" is 9000 + 14 unless the adapter allows less: a maximum of 4000
            // gives 4014.
            EXPECT_EQ(nic.JumboEnableValue, std::min(9014, maxMtu + 14));
        }

        const EthtoolRings rings = Ethtool(name);
        // A ring counts only if its maximum is above 0; an "n/a" maximum, read as -1, is expected
        // to give -1 throughout.
        const bool rx = rings.offered && rings.rxMax > 0;
        const bool tx = rings.offered && rings.txMax > 0;
        EXPECT_EQ(nic.ReceiveBuffers, rx ? rings.rx : -1);
        EXPECT_EQ(nic.ReceiveBuffersMax, rx ? rings.rxMax : -1);
        EXPECT_EQ(nic.TransmitBuffers, tx ? rings.tx : -1);
        EXPECT_EQ(nic.TransmitBuffersMax, tx ? rings.txMax : -1);
    }
    if (nics.empty()) std::cout << "[ note ] this machine has no wired PCI or USB adapter to compare\n";
}

}  // namespace
}  // namespace velkor::test
