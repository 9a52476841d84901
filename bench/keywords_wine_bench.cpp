// Every advanced-property keyword of 16 adapters read under Wine, by the
// keyword layer (backends/windows/keywords/) against bare loops of registry
// calls over precomputed paths and names, on Wine's real registry:
//
//   library   velkor::windows_backend::keywords::ReadKeywords for each
//             adapter: each key opened once, its values in one pass, the
//             keywords' names enumerated
//   floor     each value read as the specified registry operations read one:
//             open its key, one RegQueryValueExA, close. A reader by name
//             asks for the fields it needs whether the key holds them or
//             not, as the specified enumeration asks for "step": ParamDesc,
//             type, default and Optional of every keyword, min, max, step
//             and base of a number, LimitText and UpperCase of a text; the
//             enum subkey's names as EnumValueNames lists them, then each
//             choice's text; and the current value from the driver key
//   by key    (for comparison) the same values by name, but each key opened
//             once: the fewest calls a reader that asks for values by name
//             can make
//   companion VelkorProperties.dll as a host calls it, once the adapters
//             are listed: velkor_property_read_all, then every property of
//             every adapter copied out (velkor_property_get, and
//             velkor_property_choice for each choice); and, for comparison,
//             the same with the list made afresh first (velkor_adapter_count:
//             the device scan through the test-only device list, each driver
//             key's identifiers, the IP Helper table and the connections'
//             names)
//
// Each adapter carries the demo machine's Intel adapter's keywords (28, 23
// of them enums). They run in turns; the ratios of the medians are
// reported. Not a test, and not run by CI: nothing passes or fails on time.
// Built beside the discovery tests, whose test-only setupapi.dll and
// cfgmgr32.dll list the adapters (the program writes its own DllOverrides
// entry and starts again the first time).
//
//   cmake/wine-run.sh --prefix "$PWD/build/windows/wineprefix"
//       build/windows/backends/windows/tests/wine/discovery/velkor_keywords_wine_bench.exe [rounds] [--json]
//   (taskset -c 0 in front steadies the timings)
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "backends/windows/keywords/driver_keywords.h"
#include "velkor_properties.h"
#include "wine_support.h"

namespace {

constexpr char kClassRoot[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr char kNetClass[] = "{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr REGSAM kRead = KEY_READ | KEY_WOW64_64KEY;
constexpr int kAdapters = 16;

using velkor_bench::Median;
using velkor_bench::Now;
using velkor_bench::WriteText;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// One keyword as a driver's INF installs it.
struct Description {
    std::string keyword;
    Pairs params;   // the values of Ndi\Params\<keyword>
    Pairs choices;  // the enum subkey's, for an enum
    std::string current;  // "" when the driver key holds none
};

Pairs OnOff() { return {{"0", "Disabled"}, {"1", "Enabled"}}; }
Pairs TxRx() { return {{"0", "Disabled"}, {"1", "Tx Enabled"}, {"2", "Rx Enabled"}, {"3", "Rx & Tx Enabled"}}; }

Description Enum(std::string keyword, std::string name, std::string fallback, Pairs choices, std::string current) {
    return {std::move(keyword), {{"ParamDesc", std::move(name)}, {"default", std::move(fallback)}, {"type", "enum"}},
            std::move(choices), std::move(current)};
}
Description Number(std::string keyword, std::string name, std::string fallback, std::string low, std::string high,
                   std::string step, std::string current) {
    return {std::move(keyword),
            {{"ParamDesc", std::move(name)}, {"default", std::move(fallback)}, {"type", "int"},
             {"min", std::move(low)}, {"max", std::move(high)}, {"step", std::move(step)}},
            {},
            std::move(current)};
}

std::vector<Description> IntelKeywords() {
    return {
        Enum("*JumboPacket", "Jumbo Packet", "1514", {{"1514", "Disabled"}, {"4088", "4088 Bytes"}, {"9014", "9014 Bytes"}}, "1514"),
        Number("*ReceiveBuffers", "Receive Buffers", "256", "80", "2048", "8", "256"),
        Number("*TransmitBuffers", "Transmit Buffers", "512", "80", "2048", "8", "512"),
        Enum("*SpeedDuplex", "Speed & Duplex", "0",
             {{"0", "Auto Negotiation"}, {"1", "10 Mbps Half Duplex"}, {"2", "10 Mbps Full Duplex"},
              {"3", "100 Mbps Half Duplex"}, {"4", "100 Mbps Full Duplex"}, {"6", "1.0 Gbps Full Duplex"}}, "0"),
        Enum("*FlowControl", "Flow Control", "3", TxRx(), "3"),
        Enum("*InterruptModeration", "Interrupt Moderation", "1", OnOff(), "1"),
        Enum("ITR", "Interrupt Moderation Rate", "65535",
             {{"65535", "Adaptive"}, {"3600", "Extreme"}, {"2000", "High"}, {"950", "Medium"}, {"400", "Low"},
              {"200", "Minimal"}, {"0", "Off"}}, "65535"),
        Enum("*RSS", "Receive Side Scaling", "1", OnOff(), "1"),
        Enum("*NumRssQueues", "Maximum Number of RSS Queues", "2", {{"1", "1 Queue"}, {"2", "2 Queues"}}, "2"),
        Enum("*IPChecksumOffloadIPv4", "IPv4 Checksum Offload", "3", TxRx(), "3"),
        Enum("*TCPChecksumOffloadIPv4", "TCP Checksum Offload (IPv4)", "3", TxRx(), "3"),
        Enum("*TCPChecksumOffloadIPv6", "TCP Checksum Offload (IPv6)", "3", TxRx(), "3"),
        Enum("*UDPChecksumOffloadIPv4", "UDP Checksum Offload (IPv4)", "3", TxRx(), "3"),
        Enum("*UDPChecksumOffloadIPv6", "UDP Checksum Offload (IPv6)", "3", TxRx(), "3"),
        Enum("*LsoV2IPv4", "Large Send Offload V2 (IPv4)", "1", OnOff(), "1"),
        Enum("*LsoV2IPv6", "Large Send Offload V2 (IPv6)", "1", OnOff(), "1"),
        Enum("*PriorityVLANTag", "Packet Priority & VLAN", "3",
             {{"0", "Packet Priority & VLAN Disabled"}, {"1", "Packet Priority Enabled"}, {"2", "VLAN Enabled"},
              {"3", "Packet Priority & VLAN Enabled"}}, "3"),
        Number("VlanID", "VLAN ID", "0", "0", "4094", "1", "0"),
        Enum("*WakeOnMagicPacket", "Wake on Magic Packet", "1", OnOff(), "1"),
        Enum("*WakeOnPattern", "Wake on Pattern Match", "1", OnOff(), ""),
        Enum("*EEE", "Energy Efficient Ethernet", "1", {{"0", "Off"}, {"1", "On"}}, "1"),
        Enum("WaitAutoNegComplete", "Wait for Link", "2", {{"0", "Off"}, {"1", "On"}, {"2", "Auto Detect"}}, ""),
        Enum("LogLinkStateEvent", "Log Link State Event", "1", OnOff(), ""),
        {"NetworkAddress",
         {{"ParamDesc", "Locally Administered Address"}, {"type", "edit"}, {"LimitText", "12"}, {"UpperCase", "1"},
          {"Optional", "1"}},
         {},
         ""},
        {"ManageabilityHostName",
         {{"ParamDesc", "Manageability Host Name"}, {"default", ""}, {"type", "edit"}, {"LimitText", "63"},
          {"UpperCase", "0"}, {"Optional", "0"}},
         {},
         ""},
        Enum("*PMARPOffload", "ARP Offload", "1", OnOff(), "1"),
        Enum("*PMNSOffload", "NS Offload", "1", OnOff(), "1"),
        Enum("EnablePME", "Enable PME", "0", OnOff(), ""),
    };
}

// What the bare loops know in advance: every path, the fields they ask for,
// the names of the choices.
struct Plan {
    std::string params, choices;
    std::vector<std::string> names, choiceNames;
    std::string keyword;
};
struct Adapter {
    std::string driverKey;
    std::vector<Plan> keywords;
};

std::vector<Adapter> BuildMachine() {
    std::vector<Adapter> adapters;
    for (int n = 0; n < kAdapters; ++n) {
        Adapter adapter;
        const std::string driver = std::string(kNetClass) + "\\VelkorKeywordBench-" + std::to_string(n);
        adapter.driverKey = kClassRoot + driver;
        const std::string device = velkor_fake::DevicePath(GetCurrentProcessId(), static_cast<DWORD>(n));
        WriteText(device, "Enumerator", "PCI");
        WriteText(device, "Driver", driver);
        char id[64];
        std::snprintf(id, sizeof id, "{B5E7C2A1-3F4D-4B8E-9C61-%012d}", n);
        WriteText(adapter.driverKey, "DriverDesc", "Intel(R) Ethernet Connection (7) I219-LM");
        WriteText(adapter.driverKey, "NetCfgInstanceId", id);
        WriteText(adapter.driverKey + "\\Ndi\\Interfaces", "LowerRange", "ethernet");
        for (const Description& d : IntelKeywords()) {
            Plan plan;
            plan.keyword = d.keyword;
            plan.params = adapter.driverKey + "\\Ndi\\Params\\" + d.keyword;
            plan.choices = plan.params + "\\enum";
            for (const auto& [name, text] : d.params) WriteText(plan.params, name, text);
            plan.names = {"ParamDesc", "type", "default", "Optional"};
            const std::string type = std::find_if(d.params.begin(), d.params.end(), [](const auto& p) {
                                         return p.first == "type";
                                     })->second;
            if (type == "int") plan.names.insert(plan.names.end(), {"min", "max", "step", "base"});
            if (type == "edit") plan.names.insert(plan.names.end(), {"LimitText", "UpperCase"});
            for (const auto& [value, text] : d.choices) {
                WriteText(plan.choices, value, text);
                plan.choiceNames.push_back(value);
            }
            if (!d.current.empty()) WriteText(adapter.driverKey, d.keyword, d.current);
            adapter.keywords.push_back(plan);
        }
        adapters.push_back(adapter);
    }
    return adapters;
}

void QueryOn(HKEY key, const std::string& name) {
    BYTE data[256];
    DWORD type = 0, size = sizeof data;
    RegQueryValueExA(key, name.c_str(), nullptr, &type, data, &size);
}

// One value as the specified operations read it: open, query, close.
void QueryOne(const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, kRead, &key) != ERROR_SUCCESS) return;
    QueryOn(key, name);
    RegCloseKey(key);
}

void NamesOn(HKEY key) {
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    }
}

void Floor(const std::vector<Adapter>& adapters) {
    for (const Adapter& adapter : adapters) {
        for (const Plan& plan : adapter.keywords) {
            for (const std::string& name : plan.names) QueryOne(plan.params, name);
            if (!plan.choiceNames.empty()) {
                HKEY key = nullptr;
                if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, plan.choices.c_str(), 0, kRead, &key) == ERROR_SUCCESS) {
                    NamesOn(key);
                    RegCloseKey(key);
                }
                for (const std::string& name : plan.choiceNames) QueryOne(plan.choices, name);
            }
            QueryOne(adapter.driverKey, plan.keyword);
        }
    }
}

void ByKey(const std::vector<Adapter>& adapters) {
    for (const Adapter& adapter : adapters) {
        HKEY driver = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, adapter.driverKey.c_str(), 0, kRead, &driver) != ERROR_SUCCESS) continue;
        for (const Plan& plan : adapter.keywords) {
            HKEY key = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, plan.params.c_str(), 0, kRead, &key) == ERROR_SUCCESS) {
                for (const std::string& name : plan.names) QueryOn(key, name);
                RegCloseKey(key);
            }
            if (!plan.choiceNames.empty() &&
                RegOpenKeyExA(HKEY_LOCAL_MACHINE, plan.choices.c_str(), 0, kRead, &key) == ERROR_SUCCESS) {
                NamesOn(key);
                for (const std::string& name : plan.choiceNames) QueryOn(key, name);
                RegCloseKey(key);
            }
            QueryOn(driver, plan.keyword);
        }
        RegCloseKey(driver);
    }
}

// VelkorProperties.dll's calls, looked up by name as a host does.
struct Companion {
    explicit Companion(HMODULE module) {
        const auto get = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
            if (function == nullptr) {
                std::fprintf(stderr, "VelkorProperties.dll does not export %s\n", name);
                std::exit(1);
            }
        };
        get(adapterCount, "velkor_adapter_count");
        get(adapterGet, "velkor_adapter_get");
        get(readAll, "velkor_property_read_all");
        get(propertyGet, "velkor_property_get");
        get(choice, "velkor_property_choice");
    }
    int (*adapterCount)(unsigned*) = nullptr;
    int (*adapterGet)(unsigned, VelkorAdapter*) = nullptr;
    int (*readAll)() = nullptr;
    int (*propertyGet)(const char*, unsigned, VelkorProperty*) = nullptr;
    int (*choice)(const char*, unsigned, unsigned, VelkorChoice*) = nullptr;
};

// Every property of every adapter through the companion, the list made
// afresh first where asked: how many properties it gave.
std::size_t ThroughCompanion(const Companion& calls, bool list) {
    unsigned count = 0;
    if (list) calls.adapterCount(&count);
    if (calls.readAll() != NIC_SUCCESS) return 0;
    std::size_t read = 0;
    VelkorAdapter adapter{};
    VelkorProperty property{};
    VelkorChoice choice{};
    for (unsigned i = 0; adapter.size = sizeof adapter, calls.adapterGet(i, &adapter) == NIC_SUCCESS; ++i) {
        for (unsigned j = 0; j < adapter.properties; ++j) {
            property.size = sizeof property;
            if (calls.propertyGet(adapter.id, j, &property) != NIC_SUCCESS) continue;
            for (unsigned c = 0; c < property.choices; ++c) {
                choice.size = sizeof choice;
                calls.choice(adapter.id, j, c, &choice);
            }
            ++read;
        }
    }
    return read;
}

std::size_t Library(const std::vector<Adapter>& adapters) {
    std::size_t read = 0;
    for (const Adapter& adapter : adapters) {
        std::vector<velkor::windows_backend::keywords::Keyword> keywords;
        velkor::windows_backend::keywords::ReadKeywords(adapter.driverKey, keywords);
        read += keywords.size();
    }
    return read;
}

}  // namespace

int main(int argc, char** argv) {
    const auto [rounds, json] = velkor_bench::ReadArguments(argc, argv);
    if (!velkor_bench::EnsureOverrides("velkor_keywords_wine_bench.exe")) return velkor_bench::RunAgain();
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string folder = std::string(self).substr(0, std::string(self).find_last_of("\\/") + 1);
    HMODULE module = LoadLibraryA((folder + "VelkorProperties.dll").c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "no VelkorProperties.dll beside the program\n");
        return 1;
    }
    // Loaded with the companion, which imports it.
    if (!velkor_bench::TestOnlyDevicesLoaded()) {
        std::fprintf(stderr, "Wine's own setupapi.dll is loaded, not the test-only one beside this program\n");
        return 1;
    }
    const Companion companion(module);
    const std::string netClass = std::string(kClassRoot) + kNetClass;
    HKEY probe = nullptr;
    const bool classExisted = RegOpenKeyExA(HKEY_LOCAL_MACHINE, netClass.c_str(), 0, kRead, &probe) == ERROR_SUCCESS;
    if (probe != nullptr) RegCloseKey(probe);

    const std::vector<Adapter> adapters = BuildMachine();
    const std::size_t expected = adapters.size() * adapters.front().keywords.size();
    std::vector<double> library, floor, byKey, through, listed;
    std::size_t read = Library(adapters);  // warm-up: Wine's registry and the allocator
    Floor(adapters);
    ByKey(adapters);
    std::size_t shown = ThroughCompanion(companion, true);
    for (int round = 0; round < rounds; ++round) {
        const double t0 = Now();
        read = Library(adapters);
        const double t1 = Now();
        Floor(adapters);
        const double t2 = Now();
        ByKey(adapters);
        const double t3 = Now();
        shown = ThroughCompanion(companion, false);
        const double t4 = Now();
        const std::size_t again = ThroughCompanion(companion, true);
        const double t5 = Now();
        if (again != shown) shown = 0;
        library.push_back(t1 - t0);
        floor.push_back(t2 - t1);
        byKey.push_back(t3 - t2);
        through.push_back(t4 - t3);
        listed.push_back(t5 - t4);
    }
    for (const Adapter& adapter : adapters) RegDeleteTreeA(HKEY_LOCAL_MACHINE, adapter.driverKey.c_str());
    if (!classExisted) RegDeleteKeyExA(HKEY_LOCAL_MACHINE, netClass.c_str(), KEY_WOW64_64KEY, 0);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, velkor_fake::ProcessRootPath(GetCurrentProcessId()).c_str());
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, velkor_fake::kFakeDevicesRoot, KEY_WOW64_64KEY, 0);
    FreeLibrary(module);

    const double lib = Median(library), flo = Median(floor), key = Median(byKey);
    const double com = Median(through), all = Median(listed);
    if (json) {
        std::printf("{\n  \"context\": {\"benchmark\": \"velkor_keywords_wine_bench\", \"unit\": \"ms\", "
                    "\"statistic\": \"median\", \"rounds\": %d, \"adapters\": %d, \"keywords\": %zu},\n"
                    "  \"results\": {\"library\": %.4f, \"floor\": %.4f, \"byKey\": %.4f, \"ratio\": %.4f, "
                    "\"ratioByKey\": %.4f, \"companion\": %.4f, \"ratioCompanion\": %.4f, "
                    "\"companionListed\": %.4f, \"ratioCompanionListed\": %.4f}\n}\n",
                    rounds, kAdapters, expected, lib, flo, key, lib / flo, lib / key, com, com / flo, all, all / flo);
    } else {
        std::printf("%d adapters, %zu keywords; medians of %d rounds\n", kAdapters, expected, rounds);
        std::printf("library %.2f ms  floor %.2f ms  by key %.2f ms  companion %.2f ms  (listed afresh %.2f ms)\n",
                    lib, flo, key, com, all);
        std::printf("library / floor %.2f   library / by key %.2f   companion / floor %.2f   (listed afresh %.2f)\n",
                    lib / flo, lib / key, com / flo, all / flo);
    }
    if (read != expected || shown != expected) {
        std::fprintf(stderr, "the library read %zu, the companion %zu, of %zu keywords\n", read, shown, expected);
        return 1;
    }
    return 0;
}
