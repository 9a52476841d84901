// Our .link files through systemd's own parser: udevadm test-builtin
// net_setup_link, on a veth pair in a network and mount namespace each test
// makes for itself. /etc/systemd/network and /run are the test's own tmpfs
// there, /usr/lib/systemd/network the system's (Debian's 99-default.link),
// and the udev database holds the ID_PATH that path_id would give the veth
// at boot, were it a PCI adapter. Nothing of the machine's own namespace is
// touched; without the namespaces or udevadm the tests skip.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link_system.h"

namespace velkorctl::lasting {
namespace {

constexpr char kPath[] = "pci-0000:00:1f.6";

// What the command printed on stdout and stderr.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer{};
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), got);
    ::pclose(pipe);
    return out;
}

nlohmann::json Link(const std::string& name) { return nlohmann::json::parse(Output("ip -j link show dev " + name))[0]; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class UdevTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Output("command -v udevadm").empty())
            GTEST_SKIP() << "udevadm is missing (the udev package; scripts/setup.sh installs it)";
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
            GTEST_SKIP() << "cannot make a private network and mount namespace (needs root or CAP_SYS_ADMIN): "
                         << std::strerror(errno);
        // Nothing mounted from here on reaches the machine's own namespace.
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
        // sysfs of this network namespace, as ip netns exec mounts it.
        ASSERT_EQ(::mount("sysfs", "/sys", "sysfs", 0, nullptr), 0) << std::strerror(errno);
        ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
        if (::mount("tmpfs", "/etc/systemd/network", "tmpfs", 0, nullptr) != 0)
            GTEST_SKIP() << "cannot mount over /etc/systemd/network: " << std::strerror(errno);
        ASSERT_EQ(Output("ip link add name vk0 type veth peer name vk1"), "");
        const int ifindex = Link("vk0")["ifindex"];
        ::mkdir("/run/udev", 0755);
        ::mkdir("/run/udev/data", 0755);
        std::ofstream("/run/udev/data/n" + std::to_string(ifindex)) << "E:ID_PATH=" << kPath << "\n";

        files = ReadLinkFiles("/");
        for (const LinkFile& file : files)
            if (file.name == "99-default.link") shipped = &file;
        if (shipped == nullptr) GTEST_SKIP() << "udev's 99-default.link is missing (scripts/setup.sh installs udev)";
        host = ReadHost("/");
    }

    Adapter Veth() {
        Adapter adapter;
        adapter.name = "vk0";
        adapter.path = kPath;
        adapter.mac = Link("vk0")["address"];
        adapter.driver = "veth";
        adapter.kind = "veth";
        return adapter;
    }

    // Plans and writes ours as velkorctl persist does.
    Plan Persist(const Values& values) {
        FolderLock lock(WritableFolder("/"));
        const Plan plan = PlanPersist(ReadLinkFiles("/"), WritableFolder("/"), Veth(), {}, host, values,
                                      {"vk0", "velkorctl unpersist vk0"});
        EXPECT_EQ(plan.refusal, "");
        if (plan.refusal.empty()) WriteLinkFile(WritableFolder("/"), plan.name, plan.newText);
        return plan;
    }

    // A boot, as far as .link files go.
    static std::string Boot() { return Output("udevadm test-builtin net_setup_link /sys/class/net/vk0"); }

    std::vector<LinkFile> files;
    const LinkFile* shipped = nullptr;
    Host host;
};

// The lines of udev's output that speak of file, other than "parsed" and
// "applied": any complaint about a key or a value.
std::vector<std::string> Complaints(const std::string& output, const std::string& file) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        if (Contains(line, file) && !Contains(line, "Parsed configuration file") && !Contains(line, "is applied") &&
            line.rfind("ID_NET_LINK_FILE=", 0) != 0)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST_F(UdevTest, OursIsAppliedWithTheSettingsOfTheFileItHides) {
    const Plan plan = Persist({{"MTUBytes", "9000"}, {"RxBufferSize", "512"}, {"TxBufferSize", "256"}});
    ASSERT_EQ(plan.name, std::string("70-velkor-") + kPath + ".link");
    const std::string path = "/etc/systemd/network/" + plan.name;
    const std::string booted = Boot();

    EXPECT_TRUE(Contains(booted, "Config file " + path + " is applied")) << booted;
    EXPECT_EQ(Complaints(booted, path), std::vector<std::string>{}) << booted;
    EXPECT_EQ(Link("vk0")["mtu"], 9000) << "MTUBytes= applied";
    EXPECT_TRUE(Contains(booted, "Could not set ring buffer")) << "RxBufferSize= tried; a veth has no rings\n" << booted;

    // The hidden file's settings are ours now, and udev acts on them.
    ASSERT_EQ(plan.carriedFrom, shipped->path);
    for (const char* key : {"NamePolicy", "AlternativeNamesPolicy", "MACAddressPolicy"})
        EXPECT_EQ(LastValue(ParseUnit(plan.newText), "Link", key), LastValue(shipped->unit, "Link", key)) << key;
    if (LastValue(shipped->unit, "Link", "NamePolicy").value_or("").rfind("keep", 0) == 0) {
        EXPECT_TRUE(Contains(booted, "Policy *keep*")) << booted;
    }
    if (LastValue(shipped->unit, "Link", "MACAddressPolicy") == "persistent") {
        EXPECT_TRUE(Contains(booted, "persistent MAC address")) << booted;
    }
}

TEST_F(UdevTest, ASecondPersistMergesAndTheBootSeesBoth) {
    Persist({{"MTUBytes", "9000"}});
    const Plan second = Persist({{"RxBufferSize", "1024"}});
    EXPECT_TRUE(second.changed);
    ASSERT_EQ(Output("ip link set dev vk0 mtu 1500"), "");
    const std::string booted = Boot();
    EXPECT_TRUE(Contains(booted, "Config file /etc/systemd/network/" + second.name + " is applied")) << booted;
    EXPECT_EQ(Link("vk0")["mtu"], 9000) << "the first persist's MTU stays";
    EXPECT_TRUE(Contains(booted, "Could not set ring buffer")) << booted;
}

// Our reading of [Match] against udev's, row by row, on the veth. Rows
// velkorctl cannot judge (Property=, Virtualization=, KernelCommandLine=)
// are left out unless another setting already fails: it refuses those
// rather than guess.
TEST_F(UdevTest, MatchingAgreesWithUdev) {
    std::vector<std::string> rows = {
        "", "Unknown=1", "OriginalName=vk0", "OriginalName=vk*", "OriginalName=!vk0", "OriginalName=eth0 vk0",
        std::string("Path=") + kPath, "Path=pci-*", "Path=!pci-*", std::string("Path=") + kPath + "\nPath=",
        std::string("Path=\"") + kPath + "\"", "Path=pci-0000:00:1f.\\*", "Driver=veth", "Driver=e1000e",
        "Type=ether", "Type=wlan", "Type=!ether", "Kind=veth", "Kind=!veth", "Kind=bridge veth",
        "MACAddress=00:11:22:33:44:55", "MACAddress=192.168.0.1", "PermanentMACAddress=00:11:22:33:44:55",
        "OriginalName=*\nDriver=e1000e", "OriginalName=*\nDriver=veth",
        "Host=" + host.hostname, "Host=!" + host.hostname, "Host=" + host.hostname + "\nHost=nonesuch",
        "Host=nonesuch\nHost=", "KernelCommandLine=velkor.nonesuch\nDriver=e1000e"};
    const std::string file = "/etc/systemd/network/60-case.link";
    for (int form = 0; form < 3; ++form) rows.push_back("MACAddress=current" + std::to_string(form));
    for (std::string row : rows) {
        // The shipped MACAddressPolicy=persistent changes the veth's
        // address whenever it applies: the current one is read each time.
        const std::vector<uint8_t> mac = ParseMac(Link("vk0")["address"]);
        if (row.rfind("MACAddress=current", 0) == 0) {
            char text[32];
            const int form = row.back() - '0';
            const char* format = form == 0 ? "%02x:%02x:%02x:%02x:%02x:%02x"
                                 : form == 1 ? "%02X-%02X-%02X-%02X-%02X-%02X" : "%02x%02x.%02x%02x.%02x%02x";
            std::snprintf(text, sizeof text, format, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
            row = std::string("MACAddress=") + text;
        }
        const std::string text = "[Match]\n" + row + "\n\n[Link]\nMTUBytes=1280\n";
        std::ofstream(file) << text;
        const bool applied = Contains(Boot(), "Config file " + file + " is applied");
        const Verdict ours = Matches(ParseUnit(text), Veth(), host).verdict;
        EXPECT_EQ(ours, applied ? Verdict::Yes : Verdict::No) << row;
    }
}

}  // namespace
}  // namespace velkorctl::lasting
