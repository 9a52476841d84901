// What EnumNIC costs on the live Linux machine, next to what the same reads
// cost without the library and what a user pays with the usual tools:
//
//   EnumNIC     the export, with the live system as the machine's source
//   Bare        a loop of the same reads, written straight against the
//               system: list class/net; per interface resolve the device link
//               and walk up to the bus device, read its IDs, the interface's
//               index, address, operstate, speed and driver link, look for
//               wireless/ and phy80211, one rtnetlink RTM_GETLINK and one
//               ETHTOOL_GRINGPARAM. Name lookups are left out: the library
//               makes them once per process.
//   Tools       one `ip -j -d link` and one `ethtool -g` per interface, as a
//               user would, each a process of its own
//
// The summary after the runs gives EnumNIC ÷ Bare and EnumNIC ÷ Tools from
// the medians. Read-only: nothing is changed.
//
//   velkor_live_bench [--benchmark_repetitions=N] [other Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <libmnl/libmnl.h>
#include <limits.h>
#include <linux/ethtool.h>
#include <linux/if.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/live_source.h"
#include "velkor.h"

namespace {

std::vector<std::string> InterfaceNames() {
    std::vector<std::string> names;
    if (DIR* folder = opendir("/sys/class/net")) {
        while (const dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        closedir(folder);
    }
    return names;
}

int ReadAttribute(const std::string& path, char* buffer, std::size_t size) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t got = read(fd, buffer, size);
    close(fd);
    return static_cast<int>(got);
}

// The reads EnumNIC's source makes, with nothing built from them.
class BareReader {
public:
    BareReader() {
        inet_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        netlink_ = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
        mnl_socket_bind(netlink_, 0, MNL_SOCKET_AUTOPID);
    }
    ~BareReader() {
        close(inet_);
        mnl_socket_close(netlink_);
    }

    // The number of interfaces on the PCI or USB bus.
    int Read() {
        int found = 0;
        char buffer[4096];
        for (const std::string& name : InterfaceNames()) {
            const std::string folder = "/sys/class/net/" + name;
            char device[PATH_MAX];
            if (!realpath((folder + "/device").c_str(), device)) continue;
            std::string bus;
            for (std::string at = device; at.size() > 12; at = at.substr(0, at.rfind('/'))) {
                char target[PATH_MAX];
                const ssize_t length = readlink((at + "/subsystem").c_str(), target, sizeof target);
                if (length <= 0) continue;
                const std::string subsystem(target, static_cast<std::size_t>(length));
                const std::string last = subsystem.substr(subsystem.rfind('/') + 1);
                struct stat info;
                if (last == "pci" || (last == "usb" && stat((at + "/idVendor").c_str(), &info) == 0)) {
                    bus = at;
                    break;
                }
            }
            if (bus.empty()) continue;
            for (const char* attribute : {"/ifindex", "/address", "/operstate", "/speed"})
                ReadAttribute(folder + attribute, buffer, sizeof buffer);
            for (const char* attribute : {"/vendor", "/device", "/subsystem_vendor", "/subsystem_device", "/revision"})
                ReadAttribute(bus + attribute, buffer, sizeof buffer);
            char target[PATH_MAX];
            benchmark::DoNotOptimize(readlink((folder + "/device/driver").c_str(), target, sizeof target));
            struct stat info;
            benchmark::DoNotOptimize(stat((folder + "/wireless").c_str(), &info));
            benchmark::DoNotOptimize(stat((folder + "/phy80211").c_str(), &info));
            GetLink(name);
            ethtool_ringparam rings{};
            rings.cmd = ETHTOOL_GRINGPARAM;
            ifreq request{};
            std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
            request.ifr_data = reinterpret_cast<char*>(&rings);
            benchmark::DoNotOptimize(ioctl(inet_, SIOCETHTOOL, &request));
            ++found;
        }
        return found;
    }

private:
    void GetLink(const std::string& name) {
        alignas(nlmsghdr) char message[256] = {};
        nlmsghdr* header = mnl_nlmsg_put_header(message);
        header->nlmsg_type = RTM_GETLINK;
        header->nlmsg_flags = NLM_F_REQUEST;
        header->nlmsg_seq = ++sequence_;
        auto* info = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(header, sizeof(ifinfomsg)));
        info->ifi_family = AF_UNSPEC;
        mnl_attr_put_strz(header, IFLA_IFNAME, name.c_str());
        mnl_attr_put_u32(header, IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS);
        mnl_socket_sendto(netlink_, header, header->nlmsg_len);
        char buffer[MNL_SOCKET_BUFFER_SIZE];
        benchmark::DoNotOptimize(mnl_socket_recvfrom(netlink_, buffer, sizeof buffer));
    }

    int inet_ = -1;
    mnl_socket* netlink_ = nullptr;
    unsigned sequence_ = 0;
};

void BM_EnumNIC(benchmark::State& state) {
    standin::live::UseLiveSystem();
    int count = 0;
    for (auto _ : state) {
        if (EnumNIC(&count) != NIC_SUCCESS) state.SkipWithError("EnumNIC failed");
        benchmark::DoNotOptimize(count);
    }
    state.counters["adapters"] = count;
}

void BM_Bare(benchmark::State& state) {
    BareReader reader;
    int count = 0;
    for (auto _ : state) benchmark::DoNotOptimize(count = reader.Read());
    state.counters["adapters"] = count;
}

void BM_Tools(benchmark::State& state) {
    const std::vector<std::string> names = InterfaceNames();
    for (auto _ : state) {
        if (std::system("ip -j -d link show >/dev/null") != 0) state.SkipWithError("ip failed");
        for (const std::string& name : names)
            benchmark::DoNotOptimize(std::system(("ethtool -g " + name + " >/dev/null 2>&1").c_str()));
    }
}

BENCHMARK(BM_EnumNIC)->Name("EnumNIC");
BENCHMARK(BM_Bare)->Name("Bare");
BENCHMARK(BM_Tools)->Name("Tools")->Unit(benchmark::kMillisecond);

// Keeps every run's time per iteration, for the summary's medians.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.function_name].push_back(run.GetAdjustedRealTime() *
                                                            (run.time_unit == benchmark::kMillisecond ? 1000.0 : 0.001));
        ConsoleReporter::ReportRuns(runs);
    }
    double Median(const std::string& name) {
        std::vector<double>& v = times[name];
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    std::map<std::string, std::vector<double>> times;  // µs
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const double enumNic = collector.Median("EnumNIC");
    const double bare = collector.Median("Bare");
    const double tools = collector.Median("Tools");
    std::printf("\nmedians: EnumNIC %.1f us, bare loop %.1f us, ip + ethtool %.0f us\n", enumNic, bare, tools);
    if (bare > 0 && tools > 0)
        std::printf("EnumNIC / bare loop = %.2f; EnumNIC / (ip -j -d link + ethtool -g) = %.4f (%.0fx faster)\n",
                    enumNic / bare, enumNic / tools, tools / enumNic);
    benchmark::Shutdown();
    return 0;
}
