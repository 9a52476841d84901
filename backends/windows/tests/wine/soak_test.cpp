// Velkor.dll kept loaded and called cycle after cycle under Wine, as a host
// keeps it for hours: EnumNIC and every record, with the setters, the restart
// and the property sheet mixed in, on a machine of a few test-only devices
// (fake_setupapi/, fake_devmgr/). Whatever the mix, the process must settle:
// after a warm-up its handles and its heap stay where they were. A key, a
// device set or an adapter table lost per cycle adds hundreds of handles or
// megabytes; the tolerances below sit far under that, and above the nothing
// that Wine itself moves between two readings.
//
//   velkor_windows_soak [--cycles=N] [gtest flags]
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support.h"
#include "system_devmgr.h"

#include <psapi.h>
#include <setupapi.h>
#include <winternl.h>

#include "fake_devmgr/fake_devmgr.h"
#include "fake_setupapi/fake_devices.h"

namespace {

using velkor_test::OwnedKey;
using velkor_test::WriteDword;
using velkor_test::WriteString;

unsigned long g_cycles = 800;
// Every step of the mix ten times before the first reading.
constexpr unsigned long kWarmUpCycles = 80;

using velkor_test::kClassRoot;
using velkor_test::kNetClass;

// Growth allowed between the reading after the warm-up and the last one.
// Wine 8 moves none of the three between readings; a 32-byte block lost per
// cycle, or one key per step of the mix, is already over.
constexpr long kHandleTolerance = 8;
constexpr SIZE_T kHeapTolerance = 16 * 1024;
constexpr SIZE_T kPrivateTolerance = 1024 * 1024;

// One entry of the system handle table (SystemHandleInformation, class 16),
// as NtQuerySystemInformation fills it on 64-bit Windows and on Wine. Windows
// keeps a 16-bit process id and a 16-bit trace index in the first field,
// Wine a 32-bit process id; the low 16 bits name the process in both.
struct SystemHandleEntry {
    ULONG process;
    UCHAR objectType;
    UCHAR attributes;
    USHORT handle;
    PVOID object;
    ULONG access;
};
struct SystemHandleTable {
    ULONG count;
    SystemHandleEntry entries[1];
};
constexpr ULONG kSystemHandleInformation = 16;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

// GetProcessHandleCount succeeds under Wine 8 but always reports 0; the
// system handle table lists this process's handles there as on Windows.
long HandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return static_cast<long>(count);
    std::vector<BYTE> buffer(64 * 1024);
    NTSTATUS status;
    ULONG needed = 0;
    while ((status = NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(kSystemHandleInformation),
                                              buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
           kInfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status != 0) return -1;
    const auto* table = reinterpret_cast<const SystemHandleTable*>(buffer.data());
    const ULONG self = GetCurrentProcessId() & 0xFFFF;
    long mine = 0;
    for (ULONG i = 0; i < table->count; ++i)
        if ((table->entries[i].process & 0xFFFF) == self) ++mine;
    return mine;
}

// Private committed bytes. Wine 8 leaves PrivateUsage at 0 and reports them
// as PagefileUsage.
SIZE_T PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
        return 0;
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

struct Usage {
    long handles;
    SIZE_T heap;
    SIZE_T privateBytes;
};

Usage Measure() { return {HandleCount(), velkor_test::HeapBytesInUse(), PrivateBytes()}; }

// The machine: two wired adapters with the three advanced properties, one
// without them whose device ID holds a blank (the sheet refuses it), and a
// wireless one that is never listed. NIC n is fake device n.
struct FakeDevice {
    const char* enumerator;
    const char* deviceId;
    const char* lowerRange;  // null: absent
    bool properties;
};
constexpr FakeDevice kDevices[] = {
    {"PCI", "PCI\\VEN_8086&DEV_10D3&SUBSYS_00008086&REV_00\\3&11583659&0&C8", nullptr, true},
    {"USB", "USB\\VID_0B95&PID_1790\\0000000002B4", "ethernet", true},
    {"PCI", "PCI\\VEN_10EC&DEV_8168 second", nullptr, false},
    {"USB", "USB\\VID_0BDA&PID_8179\\00E04C000001", "ethernet,wifi", false},
};
constexpr unsigned int kListed = 3;

class WineSoak : public testing::Test {
protected:
    void SetUp() override {
        velkor_test::RemoveLeftoverDevmgr();
        classExisted_ = velkor_test::KeyExists(std::string(kClassRoot) + kNetClass);
        ASSERT_NE(velkor_.handle(), nullptr);
        ASSERT_TRUE(velkor_test::TestOnlyDeviceSetupLoaded("velkor_windows_soak.exe"));
        ASSERT_TRUE(root_->created());
        for (DWORD i = 0; i < std::size(kDevices); ++i) {
            const FakeDevice& device = kDevices[i];
            const std::string path = velkor_fake::DevicePath(GetCurrentProcessId(), i);
            drivers_.push_back(std::string(kNetClass) + "\\VelkorSoak-" + std::to_string(GetCurrentProcessId()) +
                               "-" + std::to_string(i));
            WriteString(path, "Enumerator", device.enumerator);
            WriteString(path, "Driver", drivers_.back());
            const std::string classPath = kClassRoot + drivers_.back();
            classKeys_.push_back(std::make_unique<OwnedKey>(classPath));
            WriteString(classPath, "DeviceInstanceID", device.deviceId);
            WriteString(classPath, "NetCfgInstanceId", "{00000000-0000-0000-0000-000000000000}");
            if (device.lowerRange != nullptr)
                WriteString(classPath + "\\Ndi\\Interfaces", "LowerRange", device.lowerRange);
            if (device.properties) WriteProperties(classPath);
        }
    }

    void TearDown() override {
        classKeys_.clear();
        root_.reset();
        velkor_test::RemoveFakeDeviceParents(classExisted_);
    }

    static void WriteProperties(const std::string& classPath) {
        const std::string params = classPath + "\\Ndi\\Params\\";
        WriteString(classPath, "*JumboPacket", "1514");
        for (const char* size : {"1514", "9014"})
            WriteString(params + "*JumboPacket\\Enum", size, std::string(size) + " Bytes");
        WriteString(classPath, "*ReceiveBuffers", "512");
        WriteString(params + "*ReceiveBuffers", "max", "2048");
        WriteString(params + "*ReceiveBuffers", "min", "80");
        WriteString(params + "*ReceiveBuffers", "step", "8");
        WriteString(classPath, "TxBufferSize", "256");
        WriteString(params + "TxBufferSize", "max", "4096");
        WriteString(params + "TxBufferSize", "min", "80");
        WriteString(params + "TxBufferSize", "step", "8");
    }

    std::string RootPath() const { return velkor_fake::ProcessRootPath(GetCurrentProcessId()); }

    std::string ReadText(const std::string& path, const char* name) const {
        const velkor_test::RawValue value = velkor_test::ReadValue(path, name);
        if (value.result != ERROR_SUCCESS || value.data.empty()) return std::string();
        return std::string(reinterpret_cast<const char*>(value.data.data()),
                           strnlen(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
    }

    DWORD SheetCalls() const {
        const velkor_test::RawValue value = velkor_test::ReadValue(RootPath(), velkor_fake::kSheetCalls);
        DWORD calls = 0;
        if (value.result == ERROR_SUCCESS && value.data.size() == sizeof calls)
            std::memcpy(&calls, value.data.data(), sizeof calls);
        return calls;
    }

    // One cycle: a scan, every record, and one step of the mix. Returns an
    // empty text when all answered as expected, else what went wrong.
    std::string Cycle(unsigned long cycle) {
        int count = INT_MIN;
        int status = velkor_.EnumNIC(&count);
        if (status != NIC_SUCCESS || count != static_cast<int>(kListed))
            return "EnumNIC: status " + std::to_string(status) + ", count " + std::to_string(count);
        NICInfo info;
        for (unsigned int i = 0; i < kListed; ++i) {
            status = velkor_.GetNICInfo(i, &info);
            if (status != NIC_SUCCESS) return "GetNICInfo(" + std::to_string(i) + "): " + std::to_string(status);
            if (drivers_[i] != info.DriverKey) return "GetNICInfo(" + std::to_string(i) + "): driver " + info.DriverKey;
            if (info.Enabled != 1) return "GetNICInfo(" + std::to_string(i) + "): disabled";
        }
        status = velkor_.GetNICInfo(kListed, &info);
        if (status != NIC_ERR_INDEX) return "GetNICInfo past the list: " + std::to_string(status);

        const Step& step = kSteps[cycle % std::size(kSteps)];
        const DWORD sheetCalls = SheetCalls();
        status = step.run(velkor_, cycle);
        if (status != step.status) return std::string(step.label) + ": status " + std::to_string(status);
        if (SheetCalls() != sheetCalls + (step.opensSheet ? 1 : 0))
            return std::string(step.label) + ": devmgr.dll called " + std::to_string(SheetCalls() - sheetCalls) +
                   " times";
        if (step.restarts != nullptr) {
            // The fake appends to this record on every state change.
            const std::string path = velkor_fake::DevicePath(GetCurrentProcessId(), step.restarts(cycle));
            const std::string changes = ReadText(path, "StateChanges");
            if (changes != "disable global 0;enable global 0;") return std::string(step.label) + ": " + changes;
            WriteString(path, "StateChanges", "");
        }
        return std::string();
    }

    // The mix, one step a cycle. NIC n is fake device n.
    struct Step {
        const char* label;
        int (*run)(velkor_test::VelkorModule& velkor, unsigned long cycle);
        int status;
        bool opensSheet;                           // devmgr.dll is called once
        unsigned int (*restarts)(unsigned long);   // the device restarted, or null
    };
    static unsigned int RestartedNic(unsigned long cycle) { return static_cast<unsigned int>(cycle / 8 % kListed); }
    static constexpr Step kSteps[] = {
        {"jumbo on or off", [](velkor_test::VelkorModule& v, unsigned long c) {
             return v.EnableJumboPacket(c / 8 % 2, static_cast<unsigned char>(c / 16 % 2)); },
         NIC_SUCCESS, false, nullptr},
        {"receive buffers in range", [](velkor_test::VelkorModule& v, unsigned long c) {
             return v.SetReceiveBuf(c / 8 % 2, 80 + 8 * static_cast<int>(c % 200)); },
         NIC_SUCCESS, false, nullptr},
        {"transmit buffers in range", [](velkor_test::VelkorModule& v, unsigned long c) {
             return v.SetTransmitBuf(c / 8 % 2, 4096 - 8 * static_cast<int>(c % 200)); },
         NIC_SUCCESS, false, nullptr},
        {"transmit buffers above the range", [](velkor_test::VelkorModule& v, unsigned long c) {
             return v.SetTransmitBuf(c / 8 % 2, 4097); },
         NIC_ERR_PARAM, false, nullptr},
        {"a property the adapter lacks", [](velkor_test::VelkorModule& v, unsigned long) {
             return v.SetReceiveBuf(2, 512); },
         NIC_ERR_UNSUPPORTED, false, nullptr},
        {"restart", [](velkor_test::VelkorModule& v, unsigned long c) { return v.ResetNIC(RestartedNic(c)); },
         NIC_SUCCESS, false, RestartedNic},
        {"property sheet", [](velkor_test::VelkorModule& v, unsigned long c) {
             return v.ShowNICPropDialog(nullptr, c / 8 % 2); },
         NIC_SUCCESS, true, nullptr},
        {"property sheet for an ID with a blank", [](velkor_test::VelkorModule& v, unsigned long) {
             return v.ShowNICPropDialog(nullptr, 2); },
         NIC_ERR_PROP_DIALOG, false, nullptr},
    };

    velkor_test::VelkorModule velkor_;
    std::unique_ptr<OwnedKey> root_ = std::make_unique<OwnedKey>(velkor_fake::ProcessRootPath(GetCurrentProcessId()));
    std::vector<std::unique_ptr<OwnedKey>> classKeys_;
    std::vector<std::string> drivers_;
    bool classExisted_ = true;
};

TEST_F(WineSoak, HandlesAndMemorySettleCycleAfterCycle) {
    velkor_test::InstalledDevmgr devmgr;
    if (devmgr.foreign()) GTEST_SKIP() << "the system folder holds a devmgr.dll that is not the test-only one";
    ASSERT_TRUE(devmgr.installed());

    // The meters see what they are meant to: one key more is one handle
    // more, one block more is its bytes more.
    {
        const long before = HandleCount();
        ASSERT_GT(before, 0);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(HandleCount(), before + 1);
        RegCloseKey(key);
        const SIZE_T heap = velkor_test::HeapBytesInUse();
        std::unique_ptr<char[]> block(new char[100000]);
        EXPECT_GE(velkor_test::HeapBytesInUse(), heap + 100000);
    }

    for (unsigned long cycle = 0; cycle < kWarmUpCycles; ++cycle) {
        const std::string fault = Cycle(cycle);
        ASSERT_EQ(fault, "") << "cycle " << cycle;
    }
    const Usage start = Measure();
    for (unsigned long cycle = kWarmUpCycles; cycle < kWarmUpCycles + g_cycles; ++cycle) {
        const std::string fault = Cycle(cycle);
        ASSERT_EQ(fault, "") << "cycle " << cycle;
    }
    const Usage end = Measure();
    std::printf("after %lu cycles: handles %ld -> %ld, heap %zu -> %zu bytes, private %zu -> %zu bytes\n", g_cycles,
                start.handles, end.handles, start.heap, end.heap, start.privateBytes, end.privateBytes);

    EXPECT_LE(end.handles, start.handles + kHandleTolerance);
    EXPECT_LE(end.heap, start.heap + kHeapTolerance);
    EXPECT_LE(end.privateBytes, start.privateBytes + kPrivateTolerance);
    // The library frees devmgr.dll after every sheet.
    EXPECT_EQ(GetModuleHandleW(devmgr.path().c_str()), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cycles=", 9) == 0) {
            char* end = nullptr;
            g_cycles = std::strtoul(argv[i] + 9, &end, 10);
            if (end == argv[i] + 9 || *end != 0 || g_cycles == 0) {
                std::fprintf(stderr, "--cycles wants a positive number, not %s\n", argv[i] + 9);
                return 2;
            }
        } else {
            std::fprintf(stderr, "unknown argument %s\nusage: velkor_windows_soak [--cycles=N] [gtest flags]\n", argv[i]);
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
