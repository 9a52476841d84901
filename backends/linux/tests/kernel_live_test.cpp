// The kernel layer on this machine's own network namespace, read only and
// without CAP_NET_ADMIN (the program's main gives it up): what it lists and
// reads of the machine's interfaces agrees with what ip says, and with what
// the ioctl the layer falls back on says.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/if.h>
#include <map>
#include <sys/socket.h>

#include "kernel_support.h"
#include "backends/linux/netlink_messages.h"

namespace velkor::test {
namespace {

using linux_backend::LinkFacts;
using linux_backend::Rings;

size_t OpenDescriptors() {
    size_t count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return 0;
    while (const dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.') ++count;
    closedir(folder);
    return count - 1;  // the folder's own
}

TEST(SystemKernel, OpensNothingUntilUsedAndItsSocketsCloseOnExec) {
    const size_t before = OpenDescriptors();
    auto kernel = linux_backend::SystemKernel();
    EXPECT_EQ(OpenDescriptors(), before);
    std::vector<LinkFacts> links;
    ASSERT_EQ(kernel->ListLinks(links), 0);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    for (int fd = 0; fd < 1024; ++fd) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags < 0 || fd <= 2) continue;
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.ss_family == AF_NETLINK) {
            EXPECT_TRUE(flags & FD_CLOEXEC) << "descriptor " << fd;
        }
    }
    kernel.reset();
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(SystemKernel, ListsTheLinksIpLists) {
    std::vector<LinkFacts> links;
    // A vector kept from an earlier list is filled over, whatever it held.
    links.resize(300);
    links[0].name = "stale";
    ASSERT_EQ(linux_backend::SystemKernel()->ListLinks(links), 0);
    const nlohmann::json ip = Json("ip -j -d link show");
    ASSERT_EQ(links.size(), ip.size());
    std::map<int, const LinkFacts*> byIndex;
    for (const LinkFacts& link : links) byIndex[static_cast<int>(link.ifindex)] = &link;
    const std::map<std::string, uint8_t> operstates{{"UNKNOWN", IF_OPER_UNKNOWN}, {"DOWN", IF_OPER_DOWN},
                                                    {"LOWERLAYERDOWN", IF_OPER_LOWERLAYERDOWN},
                                                    {"DORMANT", IF_OPER_DORMANT}, {"UP", IF_OPER_UP}};
    for (const auto& entry : ip) {
        const std::string name = entry["ifname"];
        ASSERT_TRUE(byIndex.count(entry["ifindex"])) << name;
        const LinkFacts& link = *byIndex[entry["ifindex"]];
        EXPECT_EQ(link.name, name);
        EXPECT_EQ(link.mtu, entry["mtu"].get<uint32_t>()) << name;
        if (entry.contains("min_mtu")) {
            EXPECT_EQ(link.minMtu, entry["min_mtu"].get<uint32_t>()) << name;
        }
        if (entry.contains("max_mtu")) {
            EXPECT_EQ(link.maxMtu, entry["max_mtu"].get<uint32_t>()) << name;
        }
        const std::vector<std::string> flags = entry["flags"];
        EXPECT_EQ(link.up, std::find(flags.begin(), flags.end(), "UP") != flags.end()) << name;
        if (operstates.count(entry["operstate"])) {
            EXPECT_EQ(link.operstate, operstates.at(entry["operstate"])) << name;
        }
        // What it is and what it sits on, as ip -d names them.
        EXPECT_EQ(link.kind, entry.contains("linkinfo") ? entry["linkinfo"].value("info_kind", "") : "") << name;
        EXPECT_EQ(link.lowerElsewhere, entry.contains("link_netnsid")) << name;
        if (entry.contains("link") && entry["link"].is_string()) {
            ASSERT_TRUE(link.lower != 0 && byIndex.count(static_cast<int>(link.lower))) << name;
            EXPECT_EQ(byIndex[static_cast<int>(link.lower)]->name, entry["link"].get<std::string>()) << name;
        } else if (entry.contains("link_index")) {
            EXPECT_EQ(link.lower, entry["link_index"].get<unsigned>()) << name;
        }
        if (entry.contains("master")) {
            ASSERT_TRUE(byIndex.count(static_cast<int>(link.master))) << name;
            EXPECT_EQ(byIndex[static_cast<int>(link.master)]->name, entry["master"].get<std::string>()) << name;
        } else {
            EXPECT_EQ(link.master, 0u) << name;
        }
        if (entry.contains("address") && link.address.size() == 6) {
            char text[18];
            const uint8_t* a = link.address.data();
            snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
            EXPECT_EQ(text, entry["address"].get<std::string>()) << name;
        }
    }
}

// The ethtool family and the ioctl answer alike for every link of the
// machine: the sizes where the driver has rings, the same errno where not.
TEST(SystemKernel, RingsAreReadAlikeByNetlinkAndByTheIoctl) {
    auto netlink = linux_backend::SystemKernel();
    auto ioctl = linux_backend::SystemKernelWithoutEthtoolNetlink();
    std::vector<LinkFacts> links;
    ASSERT_EQ(netlink->ListLinks(links), 0);
    unsigned withRings = 0;
    for (const LinkFacts& link : links) {
        Rings byNetlink, byIoctl;
        const int a = netlink->GetRings(link.ifindex, byNetlink);
        const int b = ioctl->GetRings(link.ifindex, byIoctl);
        ASSERT_EQ(a, b) << link.name << ": " << std::strerror(a) << " / " << std::strerror(b);
        if (a) continue;
        ++withRings;
        EXPECT_EQ(byNetlink.rx, byIoctl.rx) << link.name;
        EXPECT_EQ(byNetlink.tx, byIoctl.tx) << link.name;
        EXPECT_EQ(byNetlink.rxMini, byIoctl.rxMini) << link.name;
        EXPECT_EQ(byNetlink.rxJumbo, byIoctl.rxJumbo) << link.name;
        EXPECT_EQ(byNetlink.rxMax, byIoctl.rxMax) << link.name;
        EXPECT_EQ(byNetlink.txMax, byIoctl.txMax) << link.name;
        EXPECT_GT(byNetlink.rxMax, 0u) << link.name;
    }
    // An index that names nothing.
    Rings rings;
    EXPECT_EQ(netlink->GetRings(0x7ffffff0, rings), ENODEV);
    EXPECT_EQ(ioctl->GetRings(0x7ffffff0, rings), ENODEV);
    if (withRings == 0) GTEST_SKIP() << "no link of this machine has ring parameters to compare";
}

// The machine's own addresses, read only: every one but the kernel's (its
// link-local addresses, as this machine has no other, the loopback's ::1 and
// the temporary ones), with or without a lifetime.
TEST(SystemKernel, SavesTheAddressesIpShowsButTheKernelsOwn) {
    auto kernel = linux_backend::SystemKernel();
    std::vector<LinkFacts> links;
    ASSERT_EQ(kernel->ListLinks(links), 0);
    for (const LinkFacts& link : links) {
        linux_backend::Configuration saved;
        ASSERT_EQ(kernel->SaveConfiguration(link.ifindex, saved), 0) << link.name;
        unsigned ours = 0;
        const nlohmann::json ip = Json("ip -j addr show dev " + link.name);
        for (const auto& address : ip[0]["addr_info"]) {
            const std::string local = address["local"];
            if (address["family"] == "inet6" &&
                (local.rfind("fe8", 0) == 0 || local == "::1" || address.value("temporary", false)))
                continue;
            ++ours;
        }
        EXPECT_EQ(saved.addresses.size(), ours) << link.name;
        EXPECT_EQ(saved.otherAddresses, 0u) << link.name;
    }
}

// What one dump of a kind said of the links beside what each link's own
// request says: the records agree (same), and an interface is missing
// from the dump exactly when its request answers EOPNOTSUPP. Answers how
// many links have the kind.
template <class Record, class Dump, class Get, class Same>
unsigned DumpAgreesWithEachRequest(const char* kind, const std::vector<LinkFacts>& links, Dump dump, Get get,
                                   Same same) {
    std::vector<Record> all;
    const int refused = dump(all);
    EXPECT_EQ(refused, 0) << kind << ": " << std::strerror(refused);
    unsigned offered = 0;
    for (const LinkFacts& link : links) {
        Record alone;
        const int error = get(link.ifindex, alone);
        const auto dumped =
            std::find_if(all.begin(), all.end(), [&](const Record& r) { return r.ifindex == link.ifindex; });
        if (error == EOPNOTSUPP) {
            EXPECT_EQ(dumped, all.end()) << kind << " of " << link.name << ": in the dump, refused alone";
            continue;
        }
        EXPECT_EQ(error, 0) << kind << " of " << link.name << ": " << std::strerror(error);
        if (dumped == all.end()) {
            ADD_FAILURE() << kind << " of " << link.name << ": missing from the dump";
            continue;
        }
        EXPECT_TRUE(same(*dumped, alone)) << kind << " of " << link.name;
        ++offered;
    }
    return offered;
}

// On the machine's own adapters, read only: each kind's one dump says of
// every interface what a request for that interface alone says, and leaves
// out exactly those whose request answers that the driver has no such kind.
TEST(SystemKernel, EachDumpSaysOfEveryInterfaceWhatItsOwnRequestSays) {
    auto kernel = linux_backend::SystemKernel();
    std::vector<LinkFacts> links;
    ASSERT_EQ(kernel->ListLinks(links), 0);
    EXPECT_EQ(DumpAgreesWithEachRequest<linux_backend::Features>(
                  "features", links, [&](auto& a) { return kernel->DumpFeatures(a); },
                  [&](unsigned i, auto& f) { return kernel->GetFeatures(i, f); },
                  [](const auto& a, const auto& b) {
                      return a.count == b.count && a.hw == b.hw && a.active == b.active && a.nochange == b.nochange;
                  }),
              links.size())
        << "every interface has features";
    DumpAgreesWithEachRequest<linux_backend::Channels>(
        "channels", links, [&](auto& a) { return kernel->DumpChannels(a); },
        [&](unsigned i, auto& c) { return kernel->GetChannels(i, c); },
        [](const auto& a, const auto& b) {
            return a.rx == b.rx && a.tx == b.tx && a.other == b.other && a.combined == b.combined &&
                   a.rxMax == b.rxMax && a.txMax == b.txMax && a.otherMax == b.otherMax && a.combinedMax == b.combinedMax;
        });
    DumpAgreesWithEachRequest<linux_backend::Coalescing>(
        "coalescing", links, [&](auto& a) { return kernel->DumpCoalescing(a); },
        [&](unsigned i, auto& c) { return kernel->GetCoalescing(i, c); },
        [](const auto& a, const auto& b) { return a.present == b.present && a.value == b.value; });
    DumpAgreesWithEachRequest<linux_backend::Pause>(
        "pause", links, [&](auto& a) { return kernel->DumpPause(a); },
        [&](unsigned i, auto& p) { return kernel->GetPause(i, p); },
        [](const auto& a, const auto& b) { return a.autoneg == b.autoneg && a.rx == b.rx && a.tx == b.tx; });
    DumpAgreesWithEachRequest<linux_backend::LinkModes>(
        "link modes", links, [&](auto& a) { return kernel->DumpLinkModes(a); },
        [&](unsigned i, auto& m) { return kernel->GetLinkModes(i, m); },
        [](const auto& a, const auto& b) {
            return a.autoneg == b.autoneg && a.speed == b.speed && a.duplex == b.duplex && a.supported == b.supported &&
                   a.advertised == b.advertised;
        });
    DumpAgreesWithEachRequest<Rings>(
        "rings", links, [&](auto& a) { return kernel->DumpRings(a); },
        [&](unsigned i, auto& r) { return kernel->GetRings(i, r); },
        [](const auto& a, const auto& b) { return a.rx == b.rx && a.tx == b.tx && a.rxMax == b.rxMax && a.txMax == b.txMax; });

    std::vector<linux_backend::WakeOnLan> wol;
    EXPECT_EQ(kernel->DumpWakeOnLan(wol), EPERM) << "reading wake-on-LAN needs CAP_NET_ADMIN, given up by the main";
    EXPECT_TRUE(wol.empty());
}

}  // namespace
}  // namespace velkor::test
