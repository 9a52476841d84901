// What the kernel layer (backends/linux/kernel_interface.h) costs next to the same
// kernel calls written bare with libmnl:
//
//   ListLinks/N    SystemKernel()->ListLinks over N links, in a network
//                  namespace of the benchmark's own holding N/2 veth pairs
//   BareDump/N     one RTM_GETLINK dump of the same request, the same
//                  attributes read by mnl_attr_parse into a reused record
//   GetRings       SystemKernel()->GetRings for each link of the machine's
//                  own namespace that has ring parameters (read only)
//   GetRingsByIoctl  the same through ETHTOOL_GRINGPARAM, as on kernels
//                  without the ethtool family
//   BareRings      one ETHTOOL_MSG_RINGS_GET each, the reply's sizes read
//
// The summary after the runs gives each ratio from the medians of the
// repetitions (or the one run's times). Needs root
// for the namespaces; without, only the rings are measured.
//
//   velkor_kernel_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libmnl/libmnl.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <map>
#include <set>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "backends/linux/netlink_messages.h"

namespace {

using velkor::linux_backend::LinkFacts;

int hostNamespace = -1;
std::map<int, int> namespaces;  // links in it → its descriptor
std::vector<unsigned> ringIndexes;

// The benchmark's thread in the namespace with that many links; sockets
// opened there stay there.
void Enter(int links) {
    if (setns(links ? namespaces.at(links) : hostNamespace, CLONE_NEWNET) != 0) std::abort();
}

bool MakeNamespace(int links) {
    if (unshare(CLONE_NEWNET) != 0) return false;
    FILE* batch = popen("ip -batch -", "w");
    if (!batch) return false;
    for (int i = 0; i + 1 < links; i += 2) fprintf(batch, "link add b%d type veth peer name b%d\n", i, i + 1);
    if (pclose(batch) != 0) return false;
    namespaces[links] = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);  // lo counts
    return setns(hostNamespace, CLONE_NEWNET) == 0;
}

class BareSocket {
public:
    explicit BareSocket(int protocol) : socket_(mnl_socket_open2(protocol, SOCK_CLOEXEC)) {
        mnl_socket_bind(socket_, 0, MNL_SOCKET_AUTOPID);
        portid_ = mnl_socket_get_portid(socket_);
    }
    ~BareSocket() { mnl_socket_close(socket_); }

    // A dump is read to its NLMSG_DONE, any other answer is one datagram.
    int Run(nlmsghdr* request, mnl_cb_t callback, void* data) {
        request->nlmsg_seq = ++sequence_;
        if (mnl_socket_sendto(socket_, request, request->nlmsg_len) < 0) return errno;
        const bool dump = request->nlmsg_flags & NLM_F_DUMP;
        for (;;) {
            const ssize_t got = mnl_socket_recvfrom(socket_, buffer_.data(), buffer_.size());
            if (got < 0) return errno;
            const int more = mnl_cb_run(buffer_.data(), static_cast<size_t>(got), sequence_, portid_, callback, data);
            if (more <= MNL_CB_STOP || !dump) return more < 0 ? errno : 0;
        }
    }

private:
    mnl_socket* socket_;
    unsigned portid_ = 0, sequence_ = 0;
    std::vector<char> buffer_ = std::vector<char>(32768);
};

struct BareLink {
    char name[IFNAMSIZ];
    uint32_t mtu, minMtu, maxMtu;
    uint8_t operstate, address[32], permanent[32];
    unsigned links;
};

int OnLinkAttribute(const nlattr* attribute, void* data) {
    auto* link = static_cast<BareLink*>(data);
    const uint16_t length = mnl_attr_get_payload_len(attribute);
    switch (mnl_attr_get_type(attribute)) {
    case IFLA_IFNAME: snprintf(link->name, sizeof link->name, "%s", mnl_attr_get_str(attribute)); break;
    case IFLA_MTU: link->mtu = mnl_attr_get_u32(attribute); break;
    case IFLA_MIN_MTU: link->minMtu = mnl_attr_get_u32(attribute); break;
    case IFLA_MAX_MTU: link->maxMtu = mnl_attr_get_u32(attribute); break;
    case IFLA_OPERSTATE: link->operstate = mnl_attr_get_u8(attribute); break;
    case IFLA_ADDRESS: memcpy(link->address, mnl_attr_get_payload(attribute), length < 32 ? length : 32); break;
    case IFLA_PERM_ADDRESS: memcpy(link->permanent, mnl_attr_get_payload(attribute), length < 32 ? length : 32); break;
    default: break;
    }
    return MNL_CB_OK;
}

int OnLink(const nlmsghdr* message, void* data) {
    ++static_cast<BareLink*>(data)->links;
    return mnl_attr_parse(message, sizeof(ifinfomsg), OnLinkAttribute, data);
}

void ListLinks(benchmark::State& state) {
    Enter(static_cast<int>(state.range(0)));
    auto kernel = velkor::linux_backend::SystemKernel();
    std::vector<LinkFacts> links;
    for (auto _ : state) {
        if (kernel->ListLinks(links) != 0) state.SkipWithError("ListLinks failed");
        benchmark::DoNotOptimize(links.data());
    }
    if (static_cast<int64_t>(links.size()) != state.range(0)) state.SkipWithError("another count of links");
    Enter(0);
}

void BareDump(benchmark::State& state) {
    Enter(static_cast<int>(state.range(0)));
    {
        BareSocket socket(NETLINK_ROUTE);
        velkor::linux_backend::Bytes request;
        velkor::linux_backend::LinkDumpRequest(request);
        BareLink link{};
        for (auto _ : state) {
            link.links = 0;
            socket.Run(reinterpret_cast<nlmsghdr*>(request.data()), OnLink, &link);
            benchmark::DoNotOptimize(link);
        }
        if (static_cast<int64_t>(link.links) != state.range(0)) state.SkipWithError("another count of links");
    }
    Enter(0);
}

void GetRings(benchmark::State& state, bool netlink) {
    auto kernel = netlink ? velkor::linux_backend::SystemKernel() : velkor::linux_backend::SystemKernelWithoutEthtoolNetlink();
    velkor::linux_backend::Rings rings;
    for (auto _ : state) {
        for (const unsigned index : ringIndexes)
            if (kernel->GetRings(index, rings) != 0) state.SkipWithError("GetRings failed");
        benchmark::DoNotOptimize(rings);
    }
}

int OnFamily(const nlmsghdr* message, void* data) {
    return mnl_attr_parse(message, sizeof(genlmsghdr), [](const nlattr* a, void* family) {
        if (mnl_attr_get_type(a) == CTRL_ATTR_FAMILY_ID) *static_cast<uint16_t*>(family) = mnl_attr_get_u16(a);
        return MNL_CB_OK;
    }, data);
}

int OnRings(const nlmsghdr* message, void* data) {
    return mnl_attr_parse(message, sizeof(genlmsghdr), [](const nlattr* a, void* rings) {
        const uint16_t type = mnl_attr_get_type(a);
        if (type >= ETHTOOL_A_RINGS_RX_MAX && type <= ETHTOOL_A_RINGS_TX)
            static_cast<uint32_t*>(rings)[type - ETHTOOL_A_RINGS_RX_MAX] = mnl_attr_get_u32(a);
        return MNL_CB_OK;
    }, data);
}

void BareRings(benchmark::State& state) {
    BareSocket socket(NETLINK_GENERIC);
    velkor::linux_backend::Bytes request;
    uint16_t family = 0;
    velkor::linux_backend::FamilyRequest(request, ETHTOOL_GENL_NAME);
    socket.Run(reinterpret_cast<nlmsghdr*>(request.data()), OnFamily, &family);
    std::vector<velkor::linux_backend::Bytes> requests;
    for (const unsigned index : ringIndexes) {
        velkor::linux_backend::RingsGetRequest(request, family, index);
        requests.push_back(request);
    }
    uint32_t rings[8] = {};
    for (auto _ : state) {
        for (velkor::linux_backend::Bytes& one : requests) socket.Run(reinterpret_cast<nlmsghdr*>(one.data()), OnRings, rings);
        benchmark::DoNotOptimize(rings);
    }
}

// Keeps each benchmark's time for the ratios: the median of the
// repetitions, or the one run's.
class Summary final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Iteration && !medians.count(run.run_name.str()))
                times[run.run_name.str()] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians.insert(run.run_name.str());
                times[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
    std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
    hostNamespace = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    {
        auto kernel = velkor::linux_backend::SystemKernel();
        std::vector<LinkFacts> links;
        velkor::linux_backend::Rings rings;
        if (kernel->ListLinks(links) == 0)
            for (const LinkFacts& link : links)
                if (kernel->GetRings(link.ifindex, rings) == 0) ringIndexes.push_back(link.ifindex);
    }
    std::vector<int> sizes;
    for (const int links : {2, 16, 64, 256})
        if (MakeNamespace(links + 1)) sizes.push_back(links + 1);
    if (sizes.empty()) fprintf(stderr, "no network namespace of our own (needs root): links not measured\n");
    for (const int links : sizes) {
        benchmark::RegisterBenchmark("ListLinks", ListLinks)->Arg(links);
        benchmark::RegisterBenchmark("BareDump", BareDump)->Arg(links);
    }
    if (!ringIndexes.empty()) {
        benchmark::RegisterBenchmark("GetRings", GetRings, true);
        benchmark::RegisterBenchmark("GetRingsByIoctl", GetRings, false);
        benchmark::RegisterBenchmark("BareRings", BareRings);
    }
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    for (const int links : sizes) {
        const std::string n = "/" + std::to_string(links);
        if (summary.times.count("ListLinks" + n) && summary.times.count("BareDump" + n))
            printf("ListLinks ÷ bare dump, %3d links: %.2f\n", links,
                   summary.times["ListLinks" + n] / summary.times["BareDump" + n]);
    }
    if (summary.times.count("GetRings") && summary.times.count("BareRings"))
        printf("GetRings ÷ bare ETHTOOL_MSG_RINGS_GET, %zu links: %.2f (by the ioctl: %.2f)\n", ringIndexes.size(),
               summary.times["GetRings"] / summary.times["BareRings"],
               summary.times["GetRingsByIoctl"] / summary.times["BareRings"]);
    return 0;
}
