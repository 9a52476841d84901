// What EnumNIC costs on Linux next to what the same reads cost without the
// library, at 1, 16, 64 and 256 interfaces. The machine's own namespace is
// never touched: each size is a sysfs tree of the benchmark's own (PCI
// adapters, as /sys lays them out) with a kernel that answers from a table.
//
//   EnumNIC:Bare/N  both in turns, each call timed on its own:
//     EnumNIC  the export over the Linux backend (backends/linux/)
//     Bare     a loop over precomputed paths making the same calls and
//              nothing else: list class/net, one link dump, and per
//              interface the readlinks of its class/net entry, its device
//              link, the device's subsystem and driver links, the reads of
//              ifindex, address and speed and of the device's five IDs, the
//              stats of wireless/ and phy80211, and one ring query. Product
//              names are left out: the backend looks each up once.
//
// The summary gives EnumNIC ÷ Bare from the medians, and the cost per
// interface at 256 against 16: EnumNIC's, the bare loop's (the kernel's
// own growth) and the library's own (EnumNIC less the bare loop).
//
//   taskset -c 0 velkor_live_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exports/choose_backend.h"
#include "backends/linux/linux_backend.h"
#include "velkor.h"

namespace {

using velkor::linux_backend::LinkFacts;
using velkor::linux_backend::Rings;

// The kernel's answers from a table, as cheap as a table can give them: the
// library and the bare loop pay the same for them.
class TableKernel final : public velkor::linux_backend::Kernel {
public:
    explicit TableKernel(int interfaces) {
        for (int i = 0; i < interfaces; ++i) {
            LinkFacts link;
            link.ifindex = static_cast<unsigned>(i + 2);
            link.name = "eth" + std::to_string(i);
            link.mtu = 1500;
            link.minMtu = 68;
            link.maxMtu = 9216;
            link.up = true;
            link.operstate = 6;
            link.address = {0x00, 0x1b, 0x21, 0x0a, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
            link.permanentAddress = link.address;
            links_.push_back(std::move(link));
        }
    }
    int ListLinks(std::vector<LinkFacts>& links) override {
        links = links_;
        return 0;
    }
    int GetRings(unsigned ifindex, Rings& rings) override {
        if (ifindex < 2 || ifindex - 2 >= links_.size()) return ENODEV;
        rings = {256, 0, 0, 256, 4096, 0, 0, 4096};
        return 0;
    }
    int SetMtu(unsigned, uint32_t) override { return EPERM; }
    int SetUp(unsigned, bool) override { return EPERM; }
    int SetRings(unsigned, const Rings&) override { return EPERM; }
    int SaveConfiguration(unsigned, velkor::linux_backend::Configuration&) override { return EPERM; }
    int RestoreConfiguration(unsigned, const velkor::linux_backend::Configuration&) override { return EPERM; }
    // EnumNIC asks for none of ethtool's other kinds.
    int StringSet(uint32_t, velkor::linux_backend::StringsPtr&) override { return EOPNOTSUPP; }
    int DumpFeatures(std::vector<velkor::linux_backend::Features>&) override { return EOPNOTSUPP; }
    int GetFeatures(unsigned, velkor::linux_backend::Features&) override { return EOPNOTSUPP; }
    int SetFeatures(unsigned, const velkor::linux_backend::BitsChange&, velkor::linux_backend::FeaturesOutcome&) override { return EPERM; }
    int DumpChannels(std::vector<velkor::linux_backend::Channels>&) override { return EOPNOTSUPP; }
    int GetChannels(unsigned, velkor::linux_backend::Channels&) override { return EOPNOTSUPP; }
    int SetChannels(unsigned, const velkor::linux_backend::ChannelsChange&) override { return EPERM; }
    int DumpCoalescing(std::vector<velkor::linux_backend::Coalescing>&) override { return EOPNOTSUPP; }
    int GetCoalescing(unsigned, velkor::linux_backend::Coalescing&) override { return EOPNOTSUPP; }
    int SetCoalescing(unsigned, const velkor::linux_backend::Coalescing&) override { return EPERM; }
    int DumpPause(std::vector<velkor::linux_backend::Pause>&) override { return EOPNOTSUPP; }
    int GetPause(unsigned, velkor::linux_backend::Pause&) override { return EOPNOTSUPP; }
    int SetPause(unsigned, const velkor::linux_backend::Pause&) override { return EPERM; }
    int DumpWakeOnLan(std::vector<velkor::linux_backend::WakeOnLan>&) override { return EOPNOTSUPP; }
    int GetWakeOnLan(unsigned, velkor::linux_backend::WakeOnLan&) override { return EOPNOTSUPP; }
    int SetWakeOnLan(unsigned, const velkor::linux_backend::WakeOnLanChange&) override { return EPERM; }
    int DumpLinkModes(std::vector<velkor::linux_backend::LinkModes>&) override { return EOPNOTSUPP; }
    int GetLinkModes(unsigned, velkor::linux_backend::LinkModes&) override { return EOPNOTSUPP; }
    int SetLinkModes(unsigned, const velkor::linux_backend::LinkModesChange&) override { return EPERM; }
    int DumpRings(std::vector<Rings>&) override { return EOPNOTSUPP; }
    int SetTxQueueLength(unsigned, uint32_t) override { return EPERM; }
    const std::string& KernelMessage() const override { return message_; }
    int MayChange() override { return EPERM; }

private:
    std::vector<LinkFacts> links_;
    std::string message_;
};

void Write(const std::string& path, const std::string& text) {
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        std::fputs((text + "\n").c_str(), file);
        std::fclose(file);
    }
}

void Folders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

// Interfaces eth0... at indexes 2..., each on a PCI function of its own, laid
// out as sysfs lays out an Intel adapter driven by e1000e.
struct Tree {
    explicit Tree(int interfaces) {
        // In memory where there is a tmpfs, as sysfs is.
        char pattern[] = "/dev/shm/velkor-bench-XXXXXX";
        root = mkdtemp(pattern);
        Folders(root + "/sys/class/net");
        Folders(root + "/sys/bus/pci");
        Folders(root + "/sys/bus/pci/drivers/e1000e");
        for (int i = 0; i < interfaces; ++i) {
            char slot[32];
            std::snprintf(slot, sizeof slot, "0000:%02x:%02x.0", 1 + i / 32, i % 32);
            const std::string device = root + "/sys/devices/pci0000:00/" + slot;
            const std::string name = "eth" + std::to_string(i);
            const std::string interface = device + "/net/" + name;
            Folders(interface);
            symlink("../../../bus/pci", (device + "/subsystem").c_str());
            symlink("../../../bus/pci/drivers/e1000e", (device + "/driver").c_str());
            for (const auto& [file, text] : std::map<std::string, std::string>{
                     {"vendor", "0x8086"}, {"device", "0x15bb"}, {"subsystem_vendor", "0x1028"},
                     {"subsystem_device", "0x0871"}, {"revision", "0x10"}})
                Write(device + "/" + file, text);
            symlink(("../../../" + std::string(slot)).c_str(), (interface + "/device").c_str());
            char address[32];
            std::snprintf(address, sizeof address, "00:1b:21:0a:%02x:%02x", (i >> 8) & 0xff, i & 0xff);
            Write(interface + "/ifindex", std::to_string(i + 2));
            Write(interface + "/address", address);
            Write(interface + "/speed", "1000");
            symlink(("../../devices/pci0000:00/" + std::string(slot) + "/net/" + name).c_str(),
                    (root + "/sys/class/net/" + name).c_str());
            Bare::Paths paths;
            paths.entry = root + "/sys/class/net/" + name;
            paths.interface = interface;
            paths.device = device;
            paths.ifindex = static_cast<unsigned>(i + 2);
            bare.push_back(paths);
        }
    }
    ~Tree() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    struct Bare {
        struct Paths {
            std::string entry, interface, device;
            unsigned ifindex;
        };
    };
    std::string root;
    std::vector<Bare::Paths> bare;
};

// The calls EnumNIC makes, with nothing built from them. Paths are joined
// into one stack buffer, the cheapest way there is.
class BareLoop {
public:
    BareLoop(const Tree& tree, int interfaces) : tree_(tree), kernel_(interfaces), net_(tree.root + "/sys/class/net") {}

    int Run() {
        int found = 0;
        DIR* folder = opendir(net_.c_str());
        std::vector<LinkFacts> links;
        kernel_.ListLinks(links);
        std::size_t at = 0;
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.') continue;
            const Tree::Bare::Paths& p = tree_.bare[at++ % tree_.bare.size()];
            Link(p.entry, "");
            Link(p.interface, "/device");
            Link(p.device, "/subsystem");
            Read(p.interface, "/ifindex");
            for (const char* id : {"/vendor", "/device", "/subsystem_vendor", "/subsystem_device", "/revision"})
                Read(p.device, id);
            Link(p.device, "/driver");
            Read(p.interface, "/address");
            Read(p.interface, "/speed");
            Stat(p.interface, "/wireless");
            Stat(p.interface, "/phy80211");
            Rings rings;
            benchmark::DoNotOptimize(kernel_.GetRings(p.ifindex, rings));
            ++found;
        }
        closedir(folder);
        return found;
    }

private:
    const char* Join(const std::string& folder, const char* leaf) {
        const std::size_t length = folder.size();
        folder.copy(path_, length);
        std::size_t i = 0;
        for (; leaf[i] != '\0'; ++i) path_[length + i] = leaf[i];
        path_[length + i] = '\0';
        return path_;
    }
    void Link(const std::string& folder, const char* leaf) {
        benchmark::DoNotOptimize(readlink(Join(folder, leaf), buffer_, sizeof buffer_));
    }
    void Read(const std::string& folder, const char* leaf) {
        const int fd = open(Join(folder, leaf), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        benchmark::DoNotOptimize(read(fd, buffer_, sizeof buffer_));
        close(fd);
    }
    void Stat(const std::string& folder, const char* leaf) {
        struct stat info;
        benchmark::DoNotOptimize(stat(Join(folder, leaf), &info));
    }

    const Tree& tree_;
    TableKernel kernel_;
    std::string net_;
    char path_[PATH_MAX];
    char buffer_[4096];
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// EnumNIC and the bare loop in turns, each call timed on its own: a shared
// machine that speeds up or slows down mid-run moves both alike.
void BM_Ratio(benchmark::State& state) {
    const int interfaces = static_cast<int>(state.range(0));
    const Tree tree(interfaces);
    velkor::linux_backend::LinuxConfig config;
    config.sysfsRoot = tree.root;
    config.kernel = std::make_unique<TableKernel>(interfaces);
    velkor::UseBackend(velkor::linux_backend::MakeLinuxBackend(std::move(config)));
    BareLoop bare(tree, interfaces);
    int count = 0;
    // The first scan looks the names up and warms the tree's caches.
    if (EnumNIC(&count) != NIC_SUCCESS || count != interfaces || bare.Run() != interfaces) {
        state.SkipWithError("the tree does not list as built");
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::vector<double> library, floor;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(EnumNIC(&count));
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(bare.Run());
        const auto end = Clock::now();
        library.push_back(std::chrono::duration<double, std::micro>(middle - start).count());
        floor.push_back(std::chrono::duration<double, std::micro>(end - middle).count());
    }
    velkor::UseBackend(nullptr);
    state.counters["EnumNIC us"] = Median(library);
    state.counters["bare us"] = Median(floor);
    state.counters["ratio"] = Median(library) / Median(floor);
}

BENCHMARK(BM_Ratio)->Name("EnumNIC:Bare")->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

// Keeps every run's counters, the median where there are repetitions.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            if (median || !medians_[name])
                for (const auto& [counter, value] : run.counters) counters[name][counter] = value;
            if (median) medians_[name] = true;
        }
    }
    std::map<std::string, std::map<std::string, double>> counters;

private:
    std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ninterfaces  EnumNIC us  bare us  ratio  EnumNIC us/interface  bare us/interface  own us/interface\n");
    struct PerInterface {
        double library = -1, floor = -1, own = -1;
    } at16, at256;
    for (int n : {1, 16, 64, 256}) {
        auto& c = reporter.counters["EnumNIC:Bare/" + std::to_string(n)];
        if (c.empty()) continue;
        const double library = c["EnumNIC us"], floor = c["bare us"];
        const PerInterface per{library / n, floor / n, (library - floor) / n};
        std::printf("%10d  %10.1f  %7.1f  %5.2f  %20.2f  %17.2f  %16.2f\n", n, library, floor, library / floor,
                    per.library, per.floor, per.own);
        if (n == 16) at16 = per;
        if (n == 256) at256 = per;
    }
    if (at16.library > 0 && at256.library > 0)
        std::printf("per interface at 256 / at 16: EnumNIC %.2f, bare loop %.2f, the library's own %.2f\n",
                    at256.library / at16.library, at256.floor / at16.floor, at256.own / at16.own);
    benchmark::Shutdown();
    return 0;
}
