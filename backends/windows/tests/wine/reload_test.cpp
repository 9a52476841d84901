// Velkor.dll loaded, used and freed again and again in one process, as hosts
// that load it per use do (scripting languages, plug-in hosts, test
// runners). What one cycle may leave behind is the engine and the registry
// operator, which the library never destroys: a few KB with one adapter. The
// C++ runtime linked into the module must not leave its own pools behind on
// top of that (about 73 KB a cycle if it did).
//
// One adapter, from the test-only setupapi.dll and cfgmgr32.dll beside the
// program, swapped in by a per-program DllOverrides entry.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "support.h"

#include "fake_setupapi/fake_devices.h"

namespace {

using velkor_test::OwnedKey;
using velkor_test::WriteString;

using velkor_test::kClassRoot;
using velkor_test::kNetClass;
constexpr int kWarmUpCycles = 20;
constexpr int kCycles = 500;
constexpr SIZE_T kGrowthPerCycle = 8 * 1024;

TEST(ModuleReload, LoadEnumerateUnloadCyclesLeaveLessThan8KBEach) {
    // The system DLLs the module imports stay loaded between cycles, so that
    // what they keep for themselves on a first load is not counted.
    for (const char* name : {"setupapi.dll", "cfgmgr32.dll", "iphlpapi.dll", "user32.dll", "advapi32.dll"})
        ASSERT_NE(LoadLibraryA(name), nullptr) << name;
    ASSERT_TRUE(velkor_test::TestOnlyDeviceSetupLoaded("velkor_windows_reload.exe"));

    const bool classExisted = velkor_test::KeyExists(std::string(kClassRoot) + kNetClass);
    {
        OwnedKey root(velkor_fake::ProcessRootPath(GetCurrentProcessId()));
        ASSERT_TRUE(root.created());
        const std::string driver = std::string(kNetClass) + "\\VelkorReload-" + std::to_string(GetCurrentProcessId());
        const std::string device = velkor_fake::DevicePath(GetCurrentProcessId(), 0);
        WriteString(device, "Enumerator", "PCI");
        WriteString(device, "Driver", driver);
        OwnedKey classKey(kClassRoot + driver);
        WriteString(classKey.path(), "DeviceInstanceID", "PCI\\VEN_8086&DEV_10D3&SUBSYS_00008086&REV_00\\3&1&0&C8");
        WriteString(classKey.path(), "NetCfgInstanceId", "{00000000-0000-0000-0000-000000000000}");
        WriteString(classKey.path(), "*ReceiveBuffers", "512");
        WriteString(classKey.path() + "\\Ndi\\Params\\*ReceiveBuffers", "max", "2048");
        WriteString(classKey.path() + "\\Ndi\\Params\\*ReceiveBuffers", "min", "80");
        WriteString(classKey.path() + "\\Ndi\\Params\\*ReceiveBuffers", "step", "8");

        auto cycle = [&]() -> std::string {
            velkor_test::VelkorModule velkor;
            if (velkor.handle() == nullptr) return "no module";
            int count = INT_MIN;
            const int status = velkor.EnumNIC(&count);
            if (status != NIC_SUCCESS || count != 1)
                return "EnumNIC: status " + std::to_string(status) + ", count " + std::to_string(count);
            NICInfo info;
            if (velkor.GetNICInfo(0, &info) != NIC_SUCCESS || driver != info.DriverKey || info.ReceiveBuffers != 512)
                return "GetNICInfo: not the adapter";
            return std::string();
        };
        for (int n = 0; n < kWarmUpCycles; ++n) ASSERT_EQ(cycle(), "") << "cycle " << n;
        const std::wstring path = velkor_test::ProgramFolder() + L"Velkor.dll";
        ASSERT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "the module stayed loaded: nothing is measured";

        const SIZE_T before = velkor_test::HeapBytesInUse();
        for (int n = 0; n < kCycles; ++n) ASSERT_EQ(cycle(), "") << "cycle " << n;
        const SIZE_T after = velkor_test::HeapBytesInUse();
        const double perCycle = (static_cast<double>(after) - static_cast<double>(before)) / kCycles;
        std::printf("%d cycles: heap %zu -> %zu bytes, %.0f bytes a cycle\n", kCycles, before, after, perCycle);
        EXPECT_LT(perCycle, static_cast<double>(kGrowthPerCycle));
    }
    velkor_test::RemoveFakeDeviceParents(classExisted);
}

}  // namespace
