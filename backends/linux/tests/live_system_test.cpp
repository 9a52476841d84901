// The live machine this test runs on, read only: every adapter EnumNIC lists
// agrees with what sysfs, ip -j -d link, ethtool -g and udev's own path_id
// and hwdb say, and every PCI or USB interface that is not wireless is
// listed. Nothing is changed; a machine with no such adapter passes with
// nothing to compare.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "linux_support.h"
#include "velkor.h"
#include "velkor_linux.h"

namespace fs = std::filesystem;

namespace velkor::test {
namespace {

// Standard error is dropped, and a failing command still returns whatever it printed, so a missing
// tool gives empty text rather than a failed test. When the pipe cannot be opened, *succeeded is
// left unwritten, so the caller must initialise it.
std::string Run(const std::string& command, bool* succeeded = nullptr) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return {};
    std::string text;
    char buffer[1024];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
    // pclose gives a wait status, which is 0 only for a normal exit with code 0; the shell's 127
    // for an unknown command therefore counts as failure.
    const int status = pclose(pipe);
    if (succeeded) *succeeded = status == 0;
    return text;
}

// stoi skips leading blanks and stops at the first character that is no digit, so "\t\t4096" gives
// 4096. Text without a number, or one too large for int, gives -1.
int Number(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (...) {
        return -1;  // "n/a"
    }
}

// "Pre-set maximums:" / "Current hardware settings:" sections of ethtool -g.
struct EthtoolRings {
    bool offered = false;
    // -1 stays where ethtool printed no such line.
    int rx = -1, rxMax = -1, tx = -1, txMax = -1;
};

// Both sections use the same "RX" and "TX" labels, so the heading last seen decides whether a
// value is a maximum or a current setting.
EthtoolRings Ethtool(const std::string& interface) {
    EthtoolRings rings;
    std::istringstream lines(Run("ethtool -g " + interface, &rings.offered));
    bool maxima = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Pre-set maximums", 0) == 0) maxima = true;
        if (line.rfind("Current hardware settings", 0) == 0) maxima = false;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Compared whole below, so "RX Mini" and "RX Jumbo" do not overwrite the RX value.
        const std::string name = line.substr(0, colon);
        const int value = Number(line.substr(colon + 1));
        if (name == "RX") (maxima ? rings.rxMax : rings.rx) = value;
        if (name == "TX") (maxima ? rings.txMax : rings.tx) = value;
    }
    return rings;
}

// KEY=value lines of udevadm test-builtin; empty where udevadm is missing.
std::map<std::string, std::string> Udev(const std::string& builtin, const std::string& interface) {
    // Lines are split at their first '=', so a value may itself contain one; lines not starting
    // with "ID_" are skipped.
    std::map<std::string, std::string> properties;
    std::istringstream lines(Run("udevadm test-builtin '" + builtin + "' /sys/class/net/" + interface));
    for (std::string line; std::getline(lines, line);)
        if (const std::size_t equals = line.find('='); equals != std::string::npos && line.rfind("ID_", 0) == 0)
            properties[line.substr(0, equals)] = line.substr(equals + 1);
    return properties;
}

// Turns ip's "00:1b:21:0a:0b:0c" into "00-1B-21-0A-0B-0C", the form NICInfo is compared in.
std::string Mac(const std::string& colons) {
    std::string out;
    for (char c : colons) out.push_back(c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return out;
}

// Told apart from the backend's own walk: the interface's folder lies below a
// PCI host bridge or a USB bus, and it is not wireless.
bool WiredOnPciOrUsb(const std::string& name) {
    const fs::path folder = "/sys/class/net/" + name;
    if (!fs::exists(folder / "device")) return false;
    if (fs::exists(folder / "wireless") || fs::exists(folder / "phy80211")) return false;
    // The entry in /sys/class/net is a symbolic link; only its resolved path shows the bus the
    // device hangs on.
    const std::string path = fs::canonical(folder).string();
    return path.rfind("/sys/devices/pci", 0) == 0 || path.find("/usb") != std::string::npos;
}

TEST(LiveSystemTest, RecordsAgreeWithSysfsIpEthtoolAndUdev) {
    // Installed before Enumerate, so that a change attempted through this backend ends in
    // ReadOnlyKernel's refusal.
    velkor::UseBackend(linux_backend::MakeLinuxBackend({"", std::make_unique<ReadOnlyKernel>(), nullptr, ""}));
    const std::vector<NICInfo> nics = Enumerate();
    EXPECT_EQ(velkor_foreign_interfaces(), 0u);

    const nlohmann::json links = nlohmann::json::parse(Output("ip -j -d link show"));
    std::set<std::string> expected;
    for (const auto& link : links)
        if (WiredOnPciOrUsb(link["ifname"])) expected.insert(link["ifname"].get<std::string>());
    std::set<std::string> listed;
    for (const NICInfo& nic : nics) listed.insert(nic.NetCfgInstanceId);
    // Compared as sets of names, so the order of the two listings does not matter.
    EXPECT_EQ(listed, expected);

    for (unsigned index = 0; index < nics.size(); ++index) {
        const NICInfo& nic = nics[index];
        const std::string name = nic.NetCfgInstanceId;
        SCOPED_TRACE(name);
        const std::string sys = "/sys/class/net/" + name + "/";
        nlohmann::json link;
        for (const auto& l : links)
            if (l["ifname"] == name) link = l;
        ASSERT_FALSE(link.is_null());

        EXPECT_EQ(nic.MacAddress, Mac(link["address"]));
        // operstate tells whether the link works, the UP flag below whether the interface is
        // switched on: without a cable, Connected is 0 while Enabled can be 1.
        EXPECT_EQ(nic.Connected, link["operstate"] == "UP" ? 1 : 0);
        const std::vector<std::string> flags = link["flags"];
        EXPECT_EQ(nic.Enabled, std::find(flags.begin(), flags.end(), "UP") != flags.end() ? 1 : 0);
        // An unreadable speed, 0 and a negative one all come out as -1.
        const int speed = Number(linux_backend::Sysfs::Attribute(sys + "speed").value_or("-1"));
        EXPECT_EQ(nic.LinkSpeed, speed > 0 ? speed : -1);

        const int mtu = link["mtu"];
        const int maxMtu = link.value("max_mtu", 0);
        // The packet size counts the 14-byte Ethernet header: MTU 1500 gives 1514. A maximum of
        // 1500 or less, or none reported, means no jumbo support and -1.
        EXPECT_EQ(nic.JumboPacket, maxMtu > 1500 ? mtu + 14 : -1);
        if (maxMtu > 1500) {
            // A maximum MTU of 9216 is capped at 9014, while 4074 gives 4088.
            EXPECT_EQ(nic.JumboEnableValue, std::min(9014, maxMtu + 14));
        }

        const EthtoolRings rings = Ethtool(name);
        // A ring counts only if ethtool succeeded and its maximum is above 0; otherwise both its
        // fields must be -1.
        const bool rx = rings.offered && rings.rxMax > 0;
        const bool tx = rings.offered && rings.txMax > 0;
        EXPECT_EQ(nic.ReceiveBuffers, rx ? rings.rx : -1);
        EXPECT_EQ(nic.ReceiveBuffersMax, rx ? rings.rxMax : -1);
        EXPECT_EQ(nic.TransmitBuffers, tx ? rings.tx : -1);
        EXPECT_EQ(nic.TransmitBuffersMax, tx ? rings.txMax : -1);

        VelkorLinuxInfo info{};
        info.size = sizeof info;
        ASSERT_EQ(velkor_linux_info(index, &info), NIC_SUCCESS);
        EXPECT_EQ(info.ifindex, link["ifindex"].get<unsigned>());
        EXPECT_EQ(info.mtu, mtu);
        // A minimum that ip omits or reports as 0 is not compared.
        if (link.contains("min_mtu") && link["min_mtu"].get<int>() > 0) {
            EXPECT_EQ(info.minMtu, link["min_mtu"].get<int>());
        }
        if (maxMtu > 0) {
            EXPECT_EQ(info.maxMtu, maxMtu);
        }
        const std::map<std::string, std::string> path = Udev("path_id", name);
        if (path.count("ID_PATH")) {
            EXPECT_EQ(info.path, path.at("ID_PATH"));
        }
        const std::map<std::string, std::string> names = Udev("hwdb --subsystem=" + std::string(info.bus), name);
        // Vendor is checked only once a model is found; a vendor missing from udev's answer must
        // then be empty in the record.
        if (names.count("ID_MODEL_FROM_DATABASE")) {
            EXPECT_EQ(info.model, names.at("ID_MODEL_FROM_DATABASE"));
            EXPECT_EQ(info.vendor, names.count("ID_VENDOR_FROM_DATABASE") ? names.at("ID_VENDOR_FROM_DATABASE") : "");
        }
    }
    if (nics.empty()) std::cout << "[ note ] this machine has no wired PCI or USB adapter to compare\n";
    velkor::UseBackend(nullptr);
}

}  // namespace
}  // namespace velkor::test
