// EnumNIC under Wine against the documented call sequence, on a machine of N
// wired adapters from the test-only device list (backends/windows/tests/wine/fake_setupapi)
// with Wine's real registry and IP Helper:
//
//   EnumNIC   the export, which asks for the adapter table once per call
//   floor     the platform calls of the documented sequence from a bare loop
//             over precomputed paths: the same scan, string loads and
//             registry reads, and two adapter-table calls per record (a
//             440-byte guess, then the size asked for), with the flags the
//             documented sequence uses
//
// Both run in turns, each call timed on its own; the ratio of the medians is
// reported. Not a test, and not run by CI: nothing passes or fails on time.
//
//   cmake/wine-run.sh --prefix "$PWD/build/windows/wineprefix"
//       build/windows/backends/windows/tests/wine/discovery/velkor_wine_bench.exe [rounds] [--json]
//   (one command line; --json prints a JSON document in place of the table,
//   for bench/plot.py)
//
// (taskset -c 0 in front steadies the timings.) The program writes the
// DllOverrides entry that has Wine take the test-only setupapi.dll and
// cfgmgr32.dll beside it, and starts itself again when that entry was
// missing: Wine reads it when a program starts.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "floor_calls.h"
#include "wine_support.h"
#include "velkor.h"

namespace {

constexpr char kClassRoot[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr char kNetClass[] = "{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr GUID kNetClassGuid = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr ULONG kDocumentedFlags = GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_INCLUDE_GATEWAYS;

void DeleteTree(const std::string& path) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str()); }

// The name of Wine's first interface: every adapter is put on it, so that
// each record is matched and filled as a real adapter's is.
std::string FirstInterface(int& interfaces) {
    ULONG size = 0;
    interfaces = 0;
    GetAdaptersAddresses(AF_UNSPEC, kDocumentedFlags, nullptr, nullptr, &size);
    std::vector<BYTE> buffer(size + 1);
    auto* table = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (size == 0 || GetAdaptersAddresses(AF_UNSPEC, kDocumentedFlags, nullptr, table, &size) != ERROR_SUCCESS)
        return "{00000000-0000-0000-0000-000000000000}";
    for (const IP_ADAPTER_ADDRESSES* entry = table; entry != nullptr; entry = entry->Next) ++interfaces;
    return table->AdapterName;
}

using velkor_bench::DeviceProperty;
using velkor_bench::Median;
using velkor_bench::Now;
using velkor_bench::WriteText;
using Keys = velkor_bench::FloorKeys;

// N wired PCI adapters, every property offered, as the soak's.
std::vector<Keys> BuildMachine(int adapters, const std::string& interfaceName) {
    std::vector<Keys> keys;
    for (int n = 0; n < adapters; ++n) {
        const std::string driver = std::string(kNetClass) + "\\VelkorBench-" + std::to_string(n);
        const std::string device = velkor_fake::DevicePath(GetCurrentProcessId(), static_cast<DWORD>(n));
        WriteText(device, "Enumerator", "PCI");
        WriteText(device, "Driver", driver);
        const Keys k = velkor_bench::FloorKeysFor(kClassRoot + driver);
        WriteText(k.classKey, "DeviceInstanceID", "PCI\\VEN_8086&DEV_10D3\\" + std::to_string(n));
        WriteText(k.classKey, "NetCfgInstanceId", interfaceName);
        WriteText(k.interfaces, "LowerRange", "ethernet");
        WriteText(k.classKey, "*JumboPacket", "1514");
        WriteText(k.jumboEnum, "1514", "Disabled");
        WriteText(k.jumboEnum, "9014", "9014 Bytes");
        WriteText(k.classKey, "*ReceiveBuffers", "512");
        WriteText(k.receiveParams, "max", "2048");
        WriteText(k.receiveParams, "min", "80");
        WriteText(k.receiveParams, "step", "8");
        WriteText(k.classKey, "*TransmitBuffers", "256");
        WriteText(k.transmitParams, "max", "1024");
        WriteText(k.transmitParams, "min", "64");
        WriteText(k.transmitParams, "step", "64");
        keys.push_back(k);
    }
    return keys;
}

// The documented sequence. Device sets are released here, where the library
// keeps the last one: that costs the floor a call the library does not make.
void Floor(const std::vector<Keys>& keys, HMODULE velkor, std::vector<BYTE>& table) {
    HDEVINFO set = SetupDiGetClassDevsA(&kNetClassGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
    DWORD members = 0;
    for (;; ++members) {
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, members, &device)) break;
        ULONG status = 0, problem = 0;
        CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0);
        DeviceProperty(set, device, SPDRP_ENUMERATOR_NAME);
        DeviceProperty(set, device, SPDRP_DRIVER);
    }
    char strings[2048];
    for (UINT id : {101u, 102u, 103u}) LoadStringA(velkor, id, strings, sizeof strings);
    for (DWORD member = 0; member < members && member < keys.size(); ++member) {
        const Keys& k = keys[member];
        velkor_bench::ReadRecordKeys(k);
        ULONG size = velkor_bench::kFirstAdapterGuess;
        auto* entries = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(table.data());
        if (GetAdaptersAddresses(AF_UNSPEC, kDocumentedFlags, nullptr, entries, &size) == ERROR_BUFFER_OVERFLOW &&
            size <= table.size())
            GetAdaptersAddresses(AF_UNSPEC, kDocumentedFlags, nullptr, entries, &size);
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof device;
        SetupDiEnumDeviceInfo(set, member, &device);
        ULONG status = 0, problem = 0;
        CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0);
    }
    SetupDiDestroyDeviceInfoList(set);
}

struct Result {
    int adapters;
    double library, floor;
};

void PrintJson(int interfaces, int rounds, const std::vector<Result>& results) {
    std::printf("{\n  \"context\": {\"benchmark\": \"velkor_wine_bench\", \"unit\": \"ms\", \"statistic\": \"median\", "
                "\"rounds\": %d, \"wineInterfaces\": %d},\n  \"results\": [", rounds, interfaces);
    for (size_t i = 0; i < results.size(); ++i)
        std::printf("%s\n    {\"adapters\": %d, \"EnumNIC\": %.4f, \"floor\": %.4f, \"ratio\": %.4f}", i ? "," : "",
                    results[i].adapters, results[i].library, results[i].floor, results[i].library / results[i].floor);
    std::printf("\n  ]\n}\n");
}

}  // namespace

int main(int argc, char** argv) {
    const auto [rounds, json] = velkor_bench::ReadArguments(argc, argv);
    if (!velkor_bench::EnsureOverrides("velkor_wine_bench.exe")) return velkor_bench::RunAgain();
    if (!velkor_bench::TestOnlyDevicesLoaded()) {
        std::fprintf(stderr, "Wine's own setupapi.dll is loaded, not the test-only one beside this program\n");
        return 1;
    }
    const std::string folder = [] {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string text(path);
        return text.substr(0, text.find_last_of("\\/") + 1);
    }();
    HMODULE velkor = LoadLibraryA((folder + "Velkor.dll").c_str());
    if (velkor == nullptr) {
        std::fprintf(stderr, "no Velkor.dll beside the program\n");
        return 1;
    }
    auto enumNic = reinterpret_cast<int (*)(int*)>(reinterpret_cast<void (*)()>(GetProcAddress(velkor, "EnumNIC")));

    const std::string netClass = std::string(kClassRoot) + kNetClass;
    HKEY probe = nullptr;
    const bool classExisted = RegOpenKeyExA(HKEY_LOCAL_MACHINE, netClass.c_str(), 0, velkor_bench::kFloorRead, &probe) == ERROR_SUCCESS;
    if (probe != nullptr) RegCloseKey(probe);

    int interfaces = 0;
    const std::string interfaceName = FirstInterface(interfaces);
    const std::string root = velkor_fake::ProcessRootPath(GetCurrentProcessId());
    std::vector<BYTE> table(1 << 20);
    if (!json) {
        std::printf("Wine's adapter table: %d interfaces; medians of %d rounds\n", interfaces, rounds);
        std::printf("adapters  EnumNIC ms  floor ms  ratio\n");
    }
    std::vector<Result> results;
    int status = 0;
    for (int adapters : {1, 4, 16, 64}) {  // the test-only device list holds at most 64
        const std::vector<Keys> keys = BuildMachine(adapters, interfaceName);
        std::vector<double> library, bare;
        int count = 0;
        enumNic(&count);  // first use: the engine and its first scan
        for (int round = 0; round < rounds; ++round) {
            const double start = Now();
            enumNic(&count);
            const double middle = Now();
            Floor(keys, velkor, table);
            const double end = Now();
            library.push_back(middle - start);
            bare.push_back(end - middle);
        }
        if (count != adapters) {
            std::fprintf(stderr, "EnumNIC listed %d of %d adapters\n", count, adapters);
            status = 1;
        }
        results.push_back({adapters, Median(library), Median(bare)});
        if (!json) {
            std::printf("%8d  %10.2f  %8.2f  %5.2f\n", adapters, Median(library), Median(bare),
                        Median(library) / Median(bare));
            std::fflush(stdout);
        }
        for (const Keys& k : keys) DeleteTree(k.classKey);
        DeleteTree(root);
    }
    // The parents, when this program made them and they are empty again.
    if (!classExisted) RegDeleteKeyExA(HKEY_LOCAL_MACHINE, netClass.c_str(), KEY_WOW64_64KEY, 0);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, velkor_fake::kFakeDevicesRoot, KEY_WOW64_64KEY, 0);
    FreeLibrary(velkor);
    if (json) PrintJson(interfaces, rounds, results);
    return status;
}
