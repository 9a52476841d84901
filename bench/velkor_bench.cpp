// What EnumNIC and GetNICInfo cost on the stand-in machine, next to the
// least the same work can cost:
//
//   EnumNIC/N      the export on a machine of N wired adapters, each with all
//                  three properties and an IP Helper entry
//   Floor/N        the documented call sequence, issued by a bare loop over
//                  precomputed paths: no strings built, no records filled, no
//                  adapter-table walk. It makes every registry, device-setup
//                  and resource call EnumNIC makes, in the same order with the
//                  same arguments (checked before it is timed), and asks for
//                  the adapter table the documented way: twice per record, a
//                  440-byte guess and then the size asked for. EnumNIC asks
//                  once per enumeration.
//   GetNICInfo     one record out of a list of 16
//   Copy2100       a plain copy of 2100 bytes out of 16
//
// The stand-in records every call it answers; both sides pay for that alike,
// and the record is emptied outside the timed region. After the runs a table
// gives the ratios, the library's own time per adapter, and platform calls
// and allocations per adapter.
//
//   velkor_bench [--benchmark_repetitions=N] [other Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "standin/machine.h"
// After the Win32 declarations it uses.
#include "floor_calls.h"
#include "velkor.h"

// ------------------------------------------------------ counting allocations
// Ordinary allocations made outside the stand-in machine are the library's
// (the benchmark's own loops make none). Counted only in the untimed runs that
// profile a call: asking the machine costs a thread-local lookup, which the
// timed runs must not pay.
namespace {

bool g_counting = false;
long g_libraryNews = 0;

void* Allocate(std::size_t bytes) {
    if (g_counting && !standin::InsideMachine()) ++g_libraryNews;
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
}

void* AllocateNoThrow(std::size_t bytes) noexcept {
    if (g_counting && !standin::InsideMachine()) ++g_libraryNews;
    return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return AllocateNoThrow(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return AllocateNoThrow(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

constexpr char kClassRoot[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr GUID kNetClassGuid = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr ULONG kAdapterFlags = GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_INCLUDE_GATEWAYS;
constexpr char kAdapterCall[] = "GetAdaptersAddresses";
using velkor_bench::kFirstAdapterGuess;

std::string DriverKey(int n) {
    char text[64];
    std::snprintf(text, sizeof text, "{4d36e972-e325-11ce-bfc1-08002be10318}\\%04d", n);
    return text;
}

// Empties the record of calls but keeps its capacity.
void ForgetCalls() {
    standin::Calls& c = standin::machine().calls;
    c.log.clear();
    c.keyOpens.clear();
    c.classDevs.clear();
    c.properties.clear();
    c.adapters.clear();
    c.loadStrings.clear();
    c.classInstallParams.clear();
    c.classInstaller.clear();
    c.loadLibrary.clear();
    c.propertySheets.clear();
}

// N wired adapters as drivers install them, every property offered.
void BuildMachine(int adapters) {
    standin::Reset();
    for (int n = 1; n <= adapters; ++n) {
        const std::string driverKey = DriverKey(n);
        const std::string classKey = kClassRoot + driverKey;
        char id[64];
        std::snprintf(id, sizeof id, "{00000000-0000-0000-0000-%012d}", n);
        const std::string netCfg = id;
        std::snprintf(id, sizeof id, "PCI\\VEN_8086&DEV_10D3\\%d", n);

        standin::Device device;
        device.enumerator = "PCI";
        device.driverKey = driverKey;
        standin::AddDevice(device);
        standin::SetString(classKey, "DeviceInstanceID", id);
        standin::SetString(classKey, "NetCfgInstanceId", netCfg);
        standin::SetString(classKey + "\\Ndi\\Interfaces", "LowerRange", "ethernet");
        standin::SetString(classKey, "*JumboPacket", "1514");
        standin::SetString(classKey + "\\Ndi\\Params\\*JumboPacket\\Enum", "1514", "Disabled");
        standin::SetString(classKey + "\\Ndi\\Params\\*JumboPacket\\Enum", "9014", "9014 Bytes");
        const char* const ranges[][5] = {{"*ReceiveBuffers", "512", "2048", "80", "8"},
                                         {"*TransmitBuffers", "256", "1024", "64", "64"}};
        for (const auto& r : ranges) {
            standin::SetString(classKey, r[0], r[1]);
            const std::string params = classKey + "\\Ndi\\Params\\" + r[0];
            standin::SetString(params, "max", r[2]);
            standin::SetString(params, "min", r[3]);
            standin::SetString(params, "step", r[4]);
        }
        standin::Adapter adapter;
        adapter.adapterName = netCfg;
        adapter.description = u"Intel(R) Ethernet Connection I219-LM";
        adapter.physicalAddress = {0x00, 0x1B, 0x21, 0x0A, static_cast<BYTE>(n >> 8), static_cast<BYTE>(n)};
        standin::machine().adapters.push_back(adapter);
    }
}

// ------------------------------------------------------------------ floor

using velkor_bench::FloorKeys;

class Floor {
public:
    explicit Floor(int adapters) {
        for (int n = 1; n <= adapters; ++n) keys_.push_back(velkor_bench::FloorKeysFor(kClassRoot + DriverKey(n)));
        table_.resize(1 << 20);
    }

    // Without the adapter table: what every other platform call of the
    // enumeration costs, the part of EnumNIC's time that is not its own.
    void Run(bool adapterTable = true) {
        if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
        set_ = SetupDiGetClassDevsA(&kNetClassGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
        DWORD members = 0;
        for (;; ++members) {
            SP_DEVINFO_DATA device = Device();
            if (!SetupDiEnumDeviceInfo(set_, members, &device)) break;
            ULONG status = 0, problem = 0;
            CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0);
            velkor_bench::DeviceProperty(set_, device, SPDRP_ENUMERATOR_NAME);
            velkor_bench::DeviceProperty(set_, device, SPDRP_DRIVER);
        }
        char strings[2048];
        for (UINT id : {101u, 102u, 103u}) LoadStringA(standin::LibraryModule(), id, strings, sizeof strings);

        for (DWORD member = 0; member < members; ++member) {
            const FloorKeys& k = keys_[member];
            velkor_bench::ReadRecordKeys(k);
            ULONG size = kFirstAdapterGuess;
            auto* table = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(table_.data());
            if (adapterTable &&
                GetAdaptersAddresses(AF_UNSPEC, kAdapterFlags, nullptr, table, &size) == ERROR_BUFFER_OVERFLOW)
                GetAdaptersAddresses(AF_UNSPEC, kAdapterFlags, nullptr, table, &size);
            SP_DEVINFO_DATA device = Device();
            SetupDiEnumDeviceInfo(set_, member, &device);
            ULONG status = 0, problem = 0;
            CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0);
        }
    }

    void Release() {
        if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
        set_ = INVALID_HANDLE_VALUE;
    }

private:
    static SP_DEVINFO_DATA Device() {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        return device;
    }

    std::vector<FloorKeys> keys_;
    std::vector<unsigned char> table_;
    HDEVINFO set_ = INVALID_HANDLE_VALUE;
};

// ------------------------------------------------------------- per-call data

struct Profile {
    double calls = 0;            // platform calls per EnumNIC
    double platformAllocs = 0;   // AllocateNoThrow calls per EnumNIC
    double libraryNews = 0;      // ordinary allocations per EnumNIC
};

std::map<int, Profile> g_profiles;

// The calls recorded since the last ForgetCalls, names and key opens, as
// text to compare; the record is emptied and recording ends, so that the
// timed runs pay for it no more than a host does.
std::vector<std::string> TakeCallLog() {
    const auto& names = standin::machine().calls.log;
    std::vector<std::string> log(names.begin(), names.end());
    for (const standin::KeyOpen& open : standin::machine().calls.keyOpens)
        log.push_back(std::string(open.path) + " " + std::to_string(open.access));
    ForgetCalls();
    standin::machine().recording = false;
    return log;
}

// One EnumNIC on the machine as it stands, recorded; the second of two, so
// that the engine's first-use allocations and the set it replaces are in.
std::vector<std::string> RecordEnumeration(Profile& profile) {
    int count = 0;
    EnumNIC(&count);
    standin::machine().recording = true;
    ForgetCalls();
    const unsigned allocations = standin::machine().counters.allocations;
    const long news = g_libraryNews;
    g_counting = true;
    EnumNIC(&count);
    g_counting = false;
    profile.calls = static_cast<double>(standin::machine().calls.log.size());
    profile.platformAllocs = standin::machine().counters.allocations - allocations;
    profile.libraryNews = static_cast<double>(g_libraryNews - news);
    return TakeCallLog();
}

// The calls other than the adapter table's, which the floor makes per record
// and EnumNIC once.
std::vector<std::string> WithoutAdapterTable(std::vector<std::string> log) {
    log.erase(std::remove(log.begin(), log.end(), kAdapterCall), log.end());
    return log;
}

std::vector<std::string> RecordFloor(Floor& floor) {
    floor.Run();
    standin::machine().recording = true;
    ForgetCalls();
    floor.Run();
    return TakeCallLog();
}

void BM_EnumNIC(benchmark::State& state) {
    const int adapters = static_cast<int>(state.range(0));
    BuildMachine(adapters);
    Profile& profile = g_profiles[adapters];
    const std::vector<std::string> library = RecordEnumeration(profile);
    {
        Floor floor(adapters);
        const std::vector<std::string> bare = RecordFloor(floor);
        if (WithoutAdapterTable(bare) != WithoutAdapterTable(library)) {
            state.SkipWithError("the floor no longer makes EnumNIC's calls: update Floor::Run");
            return;
        }
        if (std::count(library.begin(), library.end(), kAdapterCall) != 1) {
            state.SkipWithError("EnumNIC asked for the adapter table other than once");
            return;
        }
        floor.Release();
    }
    int count = 0;
    for (auto _ : state) benchmark::DoNotOptimize(EnumNIC(&count));
    if (count != adapters) state.SkipWithError("EnumNIC did not list every adapter");
    state.counters["calls/adapter"] = profile.calls / adapters;
    state.counters["platform allocs/adapter"] = profile.platformAllocs / adapters;
    state.counters["news/adapter"] = profile.libraryNews / adapters;
}

void BM_Floor(benchmark::State& state) {
    const int adapters = static_cast<int>(state.range(0));
    BuildMachine(adapters);
    Floor floor(adapters);
    for (auto _ : state) floor.Run();
    floor.Release();
}

BENCHMARK(BM_EnumNIC)->Name("EnumNIC")->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor)->Name("Floor")->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// EnumNIC and the floor in turns, each call timed on its own: a shared
// machine that speeds up or slows down mid-run moves both alike, so the ratio
// of their medians holds where two separate runs would drift apart.
void BM_Ratio(benchmark::State& state) {
    const int adapters = static_cast<int>(state.range(0));
    BuildMachine(adapters);
    Floor floor(adapters);
    using Clock = std::chrono::steady_clock;
    std::vector<double> library, bare, others;
    int count = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(EnumNIC(&count));
        const auto middle = Clock::now();
        floor.Run();
        const auto end = Clock::now();
        floor.Run(false);
        const auto last = Clock::now();
        state.PauseTiming();
        library.push_back(std::chrono::duration<double, std::micro>(middle - start).count());
        bare.push_back(std::chrono::duration<double, std::micro>(end - middle).count());
        others.push_back(std::chrono::duration<double, std::micro>(last - end).count());
        state.ResumeTiming();
    }
    floor.Release();
    state.counters["EnumNIC us"] = Median(library);
    state.counters["floor us"] = Median(bare);
    state.counters["no-table floor us"] = Median(others);
    state.counters["ratio"] = Median(library) / Median(bare);
}

BENCHMARK(BM_Ratio)->Name("EnumNIC:Floor")->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

constexpr unsigned kRecords = 16;

void BM_GetNICInfo(benchmark::State& state) {
    BuildMachine(static_cast<int>(kRecords));
    int count = 0;
    EnumNIC(&count);
    NICInfo info;
    // Untimed: what a call allocates and which platform calls it makes.
    constexpr int kProfiled = 1000;
    standin::machine().recording = true;
    ForgetCalls();
    const unsigned allocations = standin::machine().counters.allocations;
    const long news = g_libraryNews;
    g_counting = true;
    for (int i = 0; i < kProfiled; ++i) GetNICInfo(static_cast<unsigned>(i) % kRecords, &info);
    g_counting = false;
    state.counters["allocs/call"] =
        (standin::machine().counters.allocations - allocations + static_cast<double>(g_libraryNews - news)) / kProfiled;
    state.counters["platform calls/call"] = static_cast<double>(standin::machine().calls.log.size()) / kProfiled;
    TakeCallLog();

    unsigned index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetNICInfo(index++ % kRecords, &info));
        benchmark::DoNotOptimize(info);
        benchmark::ClobberMemory();
    }
}

void BM_Copy2100(benchmark::State& state) {
    static NICInfo records[kRecords];
    std::memset(records, 0x5A, sizeof records);
    NICInfo info;
    unsigned index = 0;
    for (auto _ : state) {
        std::memcpy(&info, &records[index++ % kRecords], sizeof info);
        benchmark::DoNotOptimize(info);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_GetNICInfo)->Name("GetNICInfo");
BENCHMARK(BM_Copy2100)->Name("Copy2100");

// ------------------------------------------------------------------ summary

// Passes everything to the console and keeps, per benchmark, the time of a
// plain run or, with repetitions, the median.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = run.run_name.str();
            if (median || medians_.count(name) == 0) {
                times_[name] = run.GetAdjustedRealTime();
                for (const auto& [counter, value] : run.counters) counters_[name][counter] = value;
            }
            if (median) medians_[name] = true;
        }
    }

    double Time(const std::string& name) const {
        const auto it = times_.find(name);
        return it == times_.end() ? -1 : it->second;
    }

    double Counter(const std::string& name, const std::string& counter) const {
        const auto it = counters_.find(name);
        if (it == counters_.end()) return -1;
        const auto value = it->second.find(counter);
        return value == it->second.end() ? -1 : value->second;
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, std::map<std::string, double>> counters_;
    std::map<std::string, bool> medians_;
};

// The ratio and the per-adapter times come from the runs in turns; the
// separate runs' times are shown beside them.
void PrintSummary(const SummaryReporter& r) {
    std::printf("\nadapters  EnumNIC us  floor us  ratio  EnumNIC us/adapter  floor us/adapter  "
                "EnumNIC less no-table floor us/adapter  calls/adapter  platform allocs/adapter  news/adapter  "
                "(separate runs: EnumNIC us, floor us)\n");
    double perAdapter16 = -1, perAdapter256 = -1, own16 = -1, own256 = -1;
    for (int n : {1, 16, 64, 256}) {
        const std::string name = "EnumNIC:Floor/" + std::to_string(n);
        const double library = r.Counter(name, "EnumNIC us");
        const double floor = r.Counter(name, "floor us");
        const double others = r.Counter(name, "no-table floor us");
        if (library < 0 || floor < 0) continue;
        const Profile& p = g_profiles[n];
        const double own = (library - others) / n;
        std::printf("%8d  %10.1f  %8.1f  %5.2f  %18.2f  %16.2f  %38.2f  %13.1f  %23.1f  %12.1f  (%.1f, %.1f)\n", n,
                    library, floor, library / floor, library / n, floor / n, own, p.calls / n, p.platformAllocs / n,
                    p.libraryNews / n, r.Time("EnumNIC/" + std::to_string(n)), r.Time("Floor/" + std::to_string(n)));
        if (n == 16) perAdapter16 = library / n, own16 = own;
        if (n == 256) perAdapter256 = library / n, own256 = own;
    }
    if (perAdapter16 > 0 && perAdapter256 > 0)
        std::printf("per adapter at 256 adapters / at 16: EnumNIC %.2f, EnumNIC less the no-table floor %.2f\n",
                    perAdapter256 / perAdapter16, own256 / own16);
    const double info = r.Time("GetNICInfo");
    const double copy = r.Time("Copy2100");
    if (info > 0 && copy > 0)
        std::printf("GetNICInfo %.1f ns, 2100-byte copy %.1f ns: ratio %.2f\n", info, copy, info / copy);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
