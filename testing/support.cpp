#include "testing/support.h"

#include "alloc.h"
#include "testing/singletons.h"

namespace velkor::test {

std::string DriverKey(int n) {
    char text[64];
    // Zero-padded to four digits, as Windows names driver keys: 1 gives "\0001".
    std::snprintf(text, sizeof text, "%s\\%04d", kNetClass, n);
    return text;
}

std::string ClassKey(const std::string& driverKey) { return kClassRoot + driverKey; }

AddedAdapter AddAdapter(const AdapterSpec& spec) {
    AddedAdapter added;
    added.driverKey = DriverKey(spec.number);
    added.classKey = ClassKey(added.driverKey);
    char id[64];
    // The number fills the last twelve digits, so adapters with different numbers get different
    // identifiers.
    std::snprintf(id, sizeof id, "{00000000-0000-0000-0000-%012d}", spec.number);
    added.netCfgInstanceId = id;
    std::snprintf(id, sizeof id, "PCI\\VEN_8086&DEV_10D3\\%d", spec.number);
    added.deviceInstanceId = id;

    standin::Device device;
    device.enumerator = spec.enumerator;
    device.driverKey = added.driverKey;
    added.devInst = standin::AddDevice(device);

    standin::SetString(added.classKey, "DeviceInstanceID", added.deviceInstanceId);
    standin::SetString(added.classKey, "NetCfgInstanceId", added.netCfgInstanceId);
    standin::SetString(added.classKey + "\\Ndi\\Interfaces", "LowerRange", spec.lowerRange);
    // The table entry is tied to the class key by the same NetCfgInstanceId; without it the
    // adapter exists as a device and in the registry alone.
    if (spec.listedInAdapterTable) {
        standin::Adapter adapter;
        adapter.adapterName = added.netCfgInstanceId;
        adapter.description = u"Test Ethernet Adapter";
        // The number becomes the last byte, so addresses repeat once numbers differ by 256.
        adapter.physicalAddress = {0x00, 0x1B, 0x21, 0x0A, 0x0B, static_cast<BYTE>(spec.number)};
        standin::machine().adapters.push_back(adapter);
    }
    return added;
}

void AddRangeProperty(const std::string& classKey, const std::string& keyword, const std::string& current,
                      const std::string& max, const std::string& min, const std::string& step) {
    standin::SetString(classKey, keyword, current);
    const std::string params = classKey + "\\Ndi\\Params\\" + keyword;
    standin::SetString(params, "max", max);
    standin::SetString(params, "min", min);
    standin::SetString(params, "step", step);
}

void AddEnumProperty(const std::string& classKey, const std::string& keyword, const std::string& current,
                     const std::vector<std::string>& enumNames) {
    standin::SetString(classKey, keyword, current);
    const std::string enumKey = classKey + "\\Ndi\\Params\\" + keyword + "\\Enum";
    // Created explicitly so that the subkey exists even when enumNames is empty.
    standin::CreateKey(enumKey);
    for (const std::string& name : enumNames) standin::SetString(enumKey, name, "Value " + name);
}

std::vector<NICInfo> Enumerate() {
    // If EnumNIC fails without writing a count, -1 keeps the loop from running.
    int count = -1;
    const int status = EnumNIC(&count);
    EXPECT_EQ(status, NIC_SUCCESS);
    std::vector<NICInfo> records;
    for (int i = 0; i < count; ++i) records.push_back(Record(static_cast<unsigned>(i)));
    return records;
}

NICInfo Record(unsigned index) {
    NICInfo info;
    // Bytes the call does not write keep the pattern, so a test can tell them from real zeros.
    Poison(info);
    EXPECT_EQ(GetNICInfo(index, &info), NIC_SUCCESS) << "index " << index;
    return info;
}

windows_backend::NICParamKeywords Keywords(unsigned index) {
    windows_backend::NICParamKeywords keywords;
    EXPECT_NE(g_pNICConfiguration, nullptr);
    // EXPECT_NE records a failure but does not return, so the pointer is tested again before use.
    if (g_pNICConfiguration != nullptr) {
        EXPECT_EQ(g_pNICConfiguration->GetParamKeywords(index, keywords), NIC_SUCCESS);
    }
    return keywords;
}

std::u16string Description(const NICInfo& info) {
    std::u16string text;
    // Ends at the first zero unit, or at the end of the array if there is none.
    for (uint16_t unit : info.Description) {
        if (unit == 0) break;
        text.push_back(static_cast<char16_t>(unit));
    }
    return text;
}

void VelkorTest::DestroySingletons() { velkor::test::DestroySingletons(); }

void VelkorTest::DestroyRegistryOperator() { velkor::test::DestroyRegistryOperator(); }

void VelkorTest::SetUp() {
    // Comes before the reset, so that what old singletons release is counted on the old machine.
    DestroySingletons();
    standin::Reset();
    // The tests read what the library asked of the machine.
    standin::machine().recording = true;
    DllMain(standin::LibraryModule(), DLL_PROCESS_ATTACH, nullptr);
}

void VelkorTest::TearDown() {
    // Injected faults are cleared first, so they cannot disturb the cleanup that follows.
    standin::machine().faults = standin::Faults{};
    // Must precede the checks: until the singletons are gone, what they hold would count as left
    // behind.
    DestroySingletons();
    const standin::Counters& counters = standin::machine().counters;
    EXPECT_EQ(counters.openKeys, 0) << "a registry key was left open";
    EXPECT_EQ(counters.liveDeviceSets, 0) << "a device information set outlived the engine";
    EXPECT_EQ(counters.loadedModules, 0) << "a module was left loaded";
    EXPECT_EQ(counters.liveAllocations, 0) << "a platform allocation was not released";
}

}  // namespace velkor::test
