// Shared fixture and machine builders for the native tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backends/windows/NICConfiguration.h"
#include "backends/windows/engine_instance.h"
#include "backends/windows/RegOperotor.h"
#include "module_handle.h"
#include "standin/machine.h"
#include "velkor.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

namespace velkor::test {

constexpr char kClassRoot[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr char kNetClass[] = "{4d36e972-e325-11ce-bfc1-08002be10318}";

// "{4d36e972-...}\\000N"
std::string DriverKey(int n);
std::string ClassKey(const std::string& driverKey);

// A wired adapter as a driver installs it: a device on the given bus, its
// class key with DeviceInstanceID and NetCfgInstanceId, and (unless
// netCfgInstanceId is empty) a matching IP Helper entry.
struct AdapterSpec {
    int number = 1;  // picks the driver key and the identifiers
    std::string enumerator = "PCI";
    std::string lowerRange = "ethernet";
    bool listedInAdapterTable = true;
};
struct AddedAdapter {
    DEVINST devInst;
    std::string driverKey;
    std::string classKey;
    std::string netCfgInstanceId;
    std::string deviceInstanceId;
};
AddedAdapter AddAdapter(const AdapterSpec& spec = {});

// A buffer-count property: the current value under keyword and its
// parameter description (max, min, step) below Ndi\Params.
void AddRangeProperty(const std::string& classKey, const std::string& keyword, const std::string& current,
                      const std::string& max, const std::string& min, const std::string& step);
// A jumbo property: the current value and the Enum subkey's value names.
void AddEnumProperty(const std::string& classKey, const std::string& keyword, const std::string& current,
                     const std::vector<std::string>& enumNames);

// Runs EnumNIC and returns every record, failing the test on an error status.
std::vector<NICInfo> Enumerate();
NICInfo Record(unsigned index);
windows_backend::NICParamKeywords Keywords(unsigned index);

// Fills memory with a pattern so a test can prove a call wrote nothing.
template <typename T>
void Poison(T& object) {
    std::memset(&object, 0xA5, sizeof object);
}
template <typename T>
bool IsPoisoned(const T& object) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&object);
    for (std::size_t i = 0; i < sizeof object; ++i)
        if (bytes[i] != 0xA5) return false;
    return true;
}

std::u16string Description(const NICInfo& info);

// Every test starts on an empty machine with no engine and no registry
// operator, and fails if it leaves a key, a device set, a module or an
// allocation behind.
class VelkorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static void DestroySingletons();
    static void DestroyRegistryOperator();
};

}  // namespace velkor::test
