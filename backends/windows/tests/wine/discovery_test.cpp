// The engine's discovery path end to end, on Wine. Wine's setupapi lists no
// network adapters, so this program runs with the test-only setupapi.dll and
// cfgmgr32.dll beside it (fake_setupapi/), swapped in by a per-program
// DllOverrides entry. The devices are described under this process's key;
// everything else is real: the class keys written here, Velkor.dll's string
// table, and GetAdaptersAddresses with Wine's own interfaces.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support.h"
#include "system_devmgr.h"

#include <iphlpapi.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include "fake_devmgr/fake_devmgr.h"
#include "fake_setupapi/fake_devices.h"


namespace {

using velkor_test::OwnedKey;
using velkor_test::WriteDword;
using velkor_test::WriteString;

using velkor_test::kClassRoot;
using velkor_test::kNetClass;
constexpr char kNoAdapter[] = "{00000000-0000-0000-0000-000000000000}";

// One of Wine's interfaces as GetAdaptersAddresses reports it.
struct Interface {
    std::string name;
    std::wstring description;
    BYTE mac[6] = {};
    bool up = false;
    ULONG64 receiveSpeed = 0;
};

std::vector<Interface> WineInterfaces() {
    std::vector<Interface> interfaces;
    ULONG size = 0;
    if (GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_INCLUDE_GATEWAYS, nullptr, nullptr,
                             &size) != ERROR_BUFFER_OVERFLOW)
        return interfaces;
    std::vector<BYTE> buffer(size);
    auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_INCLUDE_GATEWAYS, nullptr, first,
                             &size) != ERROR_SUCCESS)
        return interfaces;
    for (const IP_ADAPTER_ADDRESSES* entry = first; entry != nullptr; entry = entry->Next) {
        Interface item;
        item.name = entry->AdapterName;
        item.description = entry->Description != nullptr ? entry->Description : L"";
        std::memcpy(item.mac, entry->PhysicalAddress, sizeof item.mac);
        item.up = entry->OperStatus == IfOperStatusUp;
        item.receiveSpeed = entry->ReceiveLinkSpeed;
        interfaces.push_back(item);
    }
    return interfaces;
}

std::string MacText(const BYTE (&mac)[6]) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

std::wstring DescriptionOf(const NICInfo& info) {
    std::wstring text;
    for (std::size_t i = 0; i < 256 && info.Description[i] != 0; ++i) text.push_back(static_cast<wchar_t>(info.Description[i]));
    return text;
}

// The record's promises that hold for every adapter: texts end in a NUL with
// only zeros after it, and the spare bytes are zero.
void ExpectCleanRecord(const NICInfo& info) {
    const struct {
        const char* name;
        const char* field;
    } texts[] = {{"DriverKey", info.DriverKey},
                 {"DeviceInstanceID", info.DeviceInstanceID},
                 {"NetCfgInstanceId", info.NetCfgInstanceId},
                 {"MacAddress", info.MacAddress}};
    for (const auto& text : texts) {
        const std::size_t length = strnlen(text.field, 256);
        ASSERT_LT(length, 256u) << text.name << " has no NUL";
        for (std::size_t i = length; i < 256; ++i) ASSERT_EQ(text.field[i], 0) << text.name << " byte " << i;
    }
    const std::size_t description = DescriptionOf(info).size();
    ASSERT_LT(description, 256u);
    for (std::size_t i = description; i < 256; ++i) ASSERT_EQ(info.Description[i], 0) << "Description unit " << i;
    EXPECT_EQ(info.Padding[0] | info.Padding[1], 0);
    for (BYTE b : info.Reserved) ASSERT_EQ(b, 0) << "Reserved";
}

// What one scripted device looks like to the fake and in its class key: a
// working wired PCI adapter unless a setter says otherwise.
struct Device {
    const char* enumerator = "PCI";  // null: the property is missing
    std::size_t driverLength = 0;    // pad the driver key to this many characters
    bool emptyDriver = false;        // SPDRP_DRIVER reads as an empty text
    DWORD status = DN_DRIVER_LOADED | DN_STARTED;
    DWORD problem = 0;
    DWORD cmResult = CR_SUCCESS;
    const char* lowerRange = nullptr;  // Ndi\Interfaces LowerRange; null: absent
    std::string deviceId = "PCI\\VEN_8086&DEV_10D3&SUBSYS_00008086&REV_00\\3&11583659&0&C8";
    std::string netCfgInstanceId = kNoAdapter;
    bool properties = false;  // the advanced properties of WriteProperties

    Device& Enumerator(const char* name) { enumerator = name; return *this; }
    Device& DriverLength(std::size_t length) { driverLength = length; return *this; }
    Device& EmptyDriver() { emptyDriver = true; return *this; }
    Device& Status(DWORD flags, DWORD number) { status = flags; problem = number; return *this; }
    Device& StatusFails(DWORD result) { cmResult = result; return *this; }
    Device& LowerRange(const char* range) { lowerRange = range; return *this; }
    Device& DeviceId(std::string id) { deviceId = std::move(id); return *this; }
    Device& OnInterface(std::string name) { netCfgInstanceId = std::move(name); return *this; }
    Device& WithProperties() { properties = true; return *this; }
};

class Discovery : public testing::Test {
protected:
    // Loaded once for the suite, as a host would: each test's scan replaces
    // the list the one before left.
    static void SetUpTestSuite() {
        // A run that died while the test-only devmgr.dll was in the system
        // folder would otherwise open the sheet where it must fail.
        velkor_test::RemoveLeftoverDevmgr();
        module_ = new velkor_test::VelkorModule();
    }
    static void TearDownTestSuite() {
        delete module_;
        module_ = nullptr;
    }

    void SetUp() override {
        classExisted_ = velkor_test::KeyExists(std::string(kClassRoot) + kNetClass);
        ASSERT_NE(velkor_.handle(), nullptr);
        ASSERT_TRUE(velkor_test::TestOnlyDeviceSetupLoaded("velkor_discovery_tests.exe"));
        ASSERT_TRUE(root_->created());
    }

    void TearDown() override {
        classKeys_.clear();
        root_.reset();
        velkor_test::RemoveFakeDeviceParents(classExisted_);
        EXPECT_FALSE(velkor_test::KeyExists(velkor_fake::ProcessRootPath(GetCurrentProcessId())));
    }

    static std::string ClassPath(const std::string& driver) { return kClassRoot + driver; }
    std::string DevicePath(DWORD index) const { return velkor_fake::DevicePath(GetCurrentProcessId(), index); }

    // A driver key of this process's own below the net class; padded to
    // length characters when that is given.
    std::string FreshDriverKey(DWORD index, std::size_t length = 0) const {
        std::string key = std::string(kNetClass) + "\\VelkorTest-" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(index);
        if (key.size() < length) key.append(length - key.size(), 'x');
        return key;
    }

    // Adds the next device of the scan; returns its driver key.
    std::string Add(const Device& device) {
        const DWORD index = devices_++;
        const std::string driver = FreshDriverKey(index, device.driverLength);
        const std::string path = DevicePath(index);
        if (device.enumerator != nullptr) WriteString(path, "Enumerator", device.enumerator);
        WriteString(path, "Driver", device.emptyDriver ? std::string() : driver);
        WriteDword(path, "Status", device.status);
        WriteDword(path, "Problem", device.problem);
        WriteDword(path, "CMResult", device.cmResult);

        // Wine's A registry functions take paths of up to MAX_PATH
        // characters, too few for a class key named by such a long driver
        // key; the scan decides on the driver key's length alone.
        if (device.driverLength > 0) return driver;
        const std::string classPath = ClassPath(driver);
        classKeys_.push_back(std::make_unique<OwnedKey>(classPath));
        WriteString(classPath, "DeviceInstanceID", device.deviceId);
        WriteString(classPath, "NetCfgInstanceId", device.netCfgInstanceId);
        if (device.lowerRange != nullptr) WriteString(classPath + "\\Ndi\\Interfaces", "LowerRange", device.lowerRange);
        if (device.properties) WriteProperties(classPath);
        return driver;
    }

    // Jumbo packets under the first keyword of string 101, receive buffers
    // under the first of 102, transmit buffers under the second of 103 (the
    // first has a current value but no description, so it is passed over).
    static void WriteProperties(const std::string& classPath) {
        const std::string params = classPath + "\\Ndi\\Params\\";
        WriteString(classPath, "*JumboPacket", "1514");
        for (const char* size : {"1514", "4088", "9014"})
            WriteString(params + "*JumboPacket\\Enum", size, std::string(size) + " Bytes");
        WriteString(classPath, "*ReceiveBuffers", "512");
        WriteString(params + "*ReceiveBuffers", "max", "2048");
        WriteString(params + "*ReceiveBuffers", "min", "80");
        WriteString(params + "*ReceiveBuffers", "step", "8");
        WriteString(classPath, "*TransmitBuffers", "999");
        WriteString(classPath, "TxBufferSize", "256");
        WriteString(params + "TxBufferSize", "max", "4096");
        WriteString(params + "TxBufferSize", "min", "80");
        WriteString(params + "TxBufferSize", "step", "8");
    }

    int Enumerate() {
        int count = INT_MIN;
        EXPECT_EQ(velkor_.EnumNIC(&count), NIC_SUCCESS);
        return count;
    }

    NICInfo Record(unsigned int index) {
        NICInfo info;
        std::memset(&info, 0xA5, sizeof info);
        EXPECT_EQ(velkor_.GetNICInfo(index, &info), NIC_SUCCESS) << "index " << index;
        return info;
    }

    std::string StateChanges(DWORD device) {
        const velkor_test::RawValue value = velkor_test::ReadValue(DevicePath(device), "StateChanges");
        if (value.result != ERROR_SUCCESS) return std::string();
        return std::string(reinterpret_cast<const char*>(value.data.data()));
    }

    static velkor_test::VelkorModule* module_;
    velkor_test::VelkorModule& velkor_ = *module_;
    std::unique_ptr<OwnedKey> root_ = std::make_unique<OwnedKey>(velkor_fake::ProcessRootPath(GetCurrentProcessId()));
    std::vector<std::unique_ptr<OwnedKey>> classKeys_;
    bool classExisted_ = true;
    DWORD devices_ = 0;
};

velkor_test::VelkorModule* Discovery::module_ = nullptr;

TEST_F(Discovery, ListedAdaptersCarryTheirClassKeyAndTheirInterfacesLinkData) {
    const std::vector<Interface> interfaces = WineInterfaces();
    ASSERT_FALSE(interfaces.empty()) << "Wine reports no network interface at all";

    // One PCI adapter for each of Wine's interfaces (the first with advanced
    // properties), one for no interface, and one whose NetCfgInstanceId
    // differs from an interface's name in letter case only: the match is
    // exact, so that one gets no link data either.
    std::vector<std::string> drivers;
    for (const Interface& item : interfaces) {
        Device device = Device().OnInterface(item.name);
        if (drivers.empty()) device.WithProperties();
        drivers.push_back(Add(device));
    }
    std::vector<std::string> unmatched = {Add(Device())};
    std::string lowered = interfaces.front().name;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered != interfaces.front().name) unmatched.push_back(Add(Device().OnInterface(lowered)));

    ASSERT_EQ(Enumerate(), static_cast<int>(interfaces.size() + unmatched.size()));
    EXPECT_EQ(velkor_test::ReadValue(velkor_fake::ProcessRootPath(GetCurrentProcessId()), "ClassDevsFlags").data,
              (std::vector<BYTE>{DIGCF_PRESENT | DIGCF_PROFILE, 0, 0, 0}));

    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        const Interface& item = interfaces[i];
        SCOPED_TRACE(item.name);
        const NICInfo info = Record(static_cast<unsigned int>(i));
        ExpectCleanRecord(info);
        EXPECT_STREQ(info.DriverKey, drivers[i].c_str());
        EXPECT_STREQ(info.DeviceInstanceID, "PCI\\VEN_8086&DEV_10D3&SUBSYS_00008086&REV_00\\3&11583659&0&C8");
        EXPECT_STREQ(info.NetCfgInstanceId, item.name.c_str());
        EXPECT_EQ(info.MacAddress, MacText(item.mac));
        EXPECT_EQ(info.Connected, item.up ? 1 : 0);
        const ULONG64 megabits = item.receiveSpeed / 1000000u;
        EXPECT_EQ(info.LinkSpeed, megabits > INT_MAX ? -1 : static_cast<int32_t>(megabits));
        EXPECT_EQ(DescriptionOf(info), item.description.substr(0, 255));
        EXPECT_EQ(info.Enabled, 1);
    }

    const NICInfo first = Record(0);
    const int32_t properties[] = {first.JumboPacket,        first.JumboDisableValue,  first.JumboEnableValue,
                                  first.ReceiveBuffers,     first.ReceiveBuffersMax,  first.ReceiveBuffersMin,
                                  first.ReceiveBuffersStep, first.TransmitBuffers,    first.TransmitBuffersMax,
                                  first.TransmitBuffersMin, first.TransmitBuffersStep};
    EXPECT_EQ(std::vector<int32_t>(std::begin(properties), std::end(properties)),
              (std::vector<int32_t>{1514, 1514, 9014, 512, 2048, 80, 8, 256, 4096, 80, 8}));

    for (std::size_t i = 0; i < unmatched.size(); ++i) {
        SCOPED_TRACE(unmatched[i]);
        const NICInfo info = Record(static_cast<unsigned int>(interfaces.size() + i));
        ExpectCleanRecord(info);
        EXPECT_STREQ(info.DriverKey, unmatched[i].c_str());
        EXPECT_STREQ(info.MacAddress, "");
        EXPECT_EQ(info.Description[0], 0);
        EXPECT_EQ(info.Connected, 0);
        EXPECT_EQ(info.Enabled, 1);
        // Nothing read stays -1.
        for (int32_t field : {info.JumboPacket, info.JumboEnableValue, info.JumboDisableValue, info.ReceiveBuffers,
                              info.ReceiveBuffersMax, info.ReceiveBuffersMin, info.ReceiveBuffersStep,
                              info.TransmitBuffers, info.TransmitBuffersMax, info.TransmitBuffersMin,
                              info.TransmitBuffersStep, info.LinkSpeed})
            EXPECT_EQ(field, -1);
    }
}

TEST_F(Discovery, OnlyWorkingWiredPciAndUsbAdaptersAreListed) {
    constexpr DWORD kStarted = DN_DRIVER_LOADED | DN_STARTED;
    constexpr DWORD kProblem = DN_DRIVER_LOADED | DN_HAS_PROBLEM;
    const struct {
        const char* label;
        Device device;
        bool listed;
        bool enabled;
    } cases[] = {
        {"PCI", Device(), true, true},
        {"USB", Device().Enumerator("USB"), true, true},
        {"ROOT enumerator", Device().Enumerator("ROOT"), false, false},
        {"lower-case pci", Device().Enumerator("pci"), false, false},
        {"no enumerator name", Device().Enumerator(nullptr), false, false},
        {"devnode status fails", Device().StatusFails(CR_NO_SUCH_DEVNODE), false, false},
        {"empty driver key", Device().EmptyDriver(), false, false},
        {"255-character driver key", Device().DriverLength(255), true, true},
        {"256-character driver key", Device().DriverLength(256), false, false},
        {"wireless USB", Device().Enumerator("USB").LowerRange("ethernet,wifi"), false, false},
        {"wired LowerRange", Device().LowerRange("ethernet"), true, true},
        {"WiFi is not wifi", Device().LowerRange("ethernet,WiFi"), true, true},
        {"disabled (problem 22)", Device().Status(kProblem, CM_PROB_DISABLED), true, false},
        {"another problem", Device().Status(kProblem, CM_PROB_FAILED_START), true, true},
        {"problem 22 without the flag", Device().Status(kStarted, CM_PROB_DISABLED), true, true},
    };
    struct Expected {
        const char* label;
        std::string driver;
        bool enabled;
    };
    std::vector<Expected> expected;
    for (const auto& entry : cases) {
        const std::string driver = Add(entry.device);
        if (entry.listed) expected.push_back({entry.label, driver, entry.enabled});
    }

    ASSERT_EQ(Enumerate(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        const NICInfo info = Record(static_cast<unsigned int>(i));
        EXPECT_EQ(info.DriverKey, expected[i].driver);
        EXPECT_EQ(info.Enabled, expected[i].enabled ? 1 : 0);
    }
    NICInfo info;
    EXPECT_EQ(velkor_.GetNICInfo(static_cast<unsigned int>(expected.size()), &info), NIC_ERR_INDEX);
}

TEST_F(Discovery, SettersWriteUnderTheDiscoveredKeywordWithinTheRange) {
    const std::string classPath = ClassPath(Add(Device().WithProperties()));
    Add(Device());  // offers none of the three properties
    ASSERT_EQ(Enumerate(), 2);

    enum Setter { kJumbo, kReceive, kTransmit };
    const struct {
        Setter setter;
        unsigned int index;
        int value;
        int status;
        const char* valueName;  // where the write must land
        const char* stored;     // what that value holds afterwards
    } steps[] = {
        {kJumbo, 0, 1, NIC_SUCCESS, "*JumboPacket", "9014"},
        {kJumbo, 0, 0, NIC_SUCCESS, "*JumboPacket", "1514"},
        {kJumbo, 0, 2, NIC_SUCCESS, "*JumboPacket", "9014"},
        {kReceive, 0, 80, NIC_SUCCESS, "*ReceiveBuffers", "80"},
        {kReceive, 0, 2048, NIC_SUCCESS, "*ReceiveBuffers", "2048"},
        {kReceive, 0, 79, NIC_ERR_PARAM, "*ReceiveBuffers", "2048"},
        {kReceive, 0, 2049, NIC_ERR_PARAM, "*ReceiveBuffers", "2048"},
        {kTransmit, 0, 4096, NIC_SUCCESS, "TxBufferSize", "4096"},
        {kTransmit, 0, -1, NIC_ERR_PARAM, "TxBufferSize", "4096"},
        {kTransmit, 0, 100, NIC_SUCCESS, "*TransmitBuffers", "999"},  // the passed-over keyword is never written
        {kJumbo, 1, 1, NIC_ERR_UNSUPPORTED, nullptr, nullptr},
        {kReceive, 1, 100, NIC_ERR_UNSUPPORTED, nullptr, nullptr},
        {kTransmit, 1, 100, NIC_ERR_UNSUPPORTED, nullptr, nullptr},
        {kJumbo, 2, 1, NIC_ERR_INDEX, nullptr, nullptr},
        {kReceive, 2, 100, NIC_ERR_INDEX, nullptr, nullptr},
        {kTransmit, 2, 100, NIC_ERR_INDEX, nullptr, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "setter " << step.setter << " index " << step.index << " value "
                                        << step.value);
        const int status = step.setter == kJumbo     ? velkor_.EnableJumboPacket(step.index, static_cast<unsigned char>(step.value))
                           : step.setter == kReceive ? velkor_.SetReceiveBuf(step.index, step.value)
                                                     : velkor_.SetTransmitBuf(step.index, step.value);
        EXPECT_EQ(status, step.status);
        if (step.valueName == nullptr) continue;
        const velkor_test::RawValue value = velkor_test::ReadValue(classPath, step.valueName);
        ASSERT_EQ(value.result, ERROR_SUCCESS);
        EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(std::string(value.data.begin(), value.data.end()), std::string(step.stored) + '\0');
    }

    // The record is a snapshot: the writes show after the next scan.
    EXPECT_EQ(Record(0).ReceiveBuffers, 512);
    ASSERT_EQ(Enumerate(), 2);
    const NICInfo after = Record(0);
    EXPECT_EQ(after.JumboPacket, 9014);
    EXPECT_EQ(after.ReceiveBuffers, 2048);
    EXPECT_EQ(after.TransmitBuffers, 100);
}

TEST_F(Discovery, ResetDisablesThenEnablesTheAdaptersOwnDevice) {
    // A wireless adapter first in the scan: NIC 0 is device 1.
    Add(Device().LowerRange("ethernet,wifi"));
    Add(Device());
    ASSERT_EQ(Enumerate(), 1);

    const struct {
        const char* label;
        DWORD refused;  // the change the class installer refuses; 0: none
        int status;
        const char* calls;
        bool enabledAfter;
    } cases[] = {
        {"both steps succeed", 0, NIC_SUCCESS, "disable global 0;enable global 0;", true},
        {"refused disable stops there", DICS_DISABLE, NIC_ERR_RESTART, "disable global 0;", true},
        {"refused enable leaves it disabled", DICS_ENABLE, NIC_ERR_RESTART, "disable global 0;enable global 0;", false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        WriteString(DevicePath(1), "StateChanges", "");
        WriteDword(DevicePath(1), "FailStateChange", entry.refused);
        EXPECT_EQ(velkor_.ResetNIC(0), entry.status);
        EXPECT_EQ(StateChanges(1), entry.calls);
        EXPECT_EQ(StateChanges(0), "");
        ASSERT_EQ(Enumerate(), 1);
        EXPECT_EQ(Record(0).Enabled, entry.enabledAfter ? 1 : 0);
    }

    WriteString(DevicePath(1), "StateChanges", "");
    EXPECT_EQ(velkor_.ResetNIC(1), NIC_ERR_INDEX);
    EXPECT_EQ(StateChanges(1), "");
}

TEST_F(Discovery, FailedScanLeavesTheListEmpty) {
    Add(Device());
    ASSERT_EQ(Enumerate(), 1);

    const std::string root = velkor_fake::ProcessRootPath(GetCurrentProcessId());
    WriteDword(root, "FailClassDevs", 1);
    int count = 77;
    EXPECT_EQ(velkor_.EnumNIC(&count), NIC_ERR_DEVICE_SCAN);
    EXPECT_EQ(count, 77);
    NICInfo info;
    EXPECT_EQ(velkor_.GetNICInfo(0, &info), NIC_ERR_INDEX);
    EXPECT_EQ(velkor_.ResetNIC(0), NIC_ERR_INDEX);
    EXPECT_EQ(StateChanges(0), "");

    WriteDword(root, "FailClassDevs", 0);
    EXPECT_EQ(Enumerate(), 1);
}

TEST_F(Discovery, PropertySheetWantsAPlainDeviceIdAndTheSystemsDevmgr) {
    Add(Device().DeviceId("PCI\\VEN_8086&DEV_10D3 /extra"));
    Add(Device());
    ASSERT_EQ(Enumerate(), 2);
    EXPECT_EQ(velkor_.ShowNICPropDialog(nullptr, 0), NIC_ERR_PROP_DIALOG);

    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::wstring devmgr = std::wstring(system, length) + L"\\devmgr.dll";
    if (GetFileAttributesW(devmgr.c_str()) != INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "this Wine has devmgr.dll: the sheet would open";
    // The build puts the test-only devmgr.dll beside this program; the
    // library must pass it over.
    ASSERT_NE(GetFileAttributesW((velkor_test::ProgramFolder() + L"devmgr.dll").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(velkor_.ShowNICPropDialog(nullptr, 1), NIC_ERR_PROP_DIALOG);
}

// What the test-only devmgr.dll recorded of its latest call.
struct SheetCall {
    DWORD calls = 0;
    std::uint64_t window = 0;
    std::uint64_t instance = 0;
    std::string commandLine;
    DWORD showCommand = 0;
    std::string module;
};

template <typename Number>
Number NumberOf(const velkor_test::RawValue& value) {
    Number number = 0;
    if (value.result == ERROR_SUCCESS && value.data.size() == sizeof number)
        std::memcpy(&number, value.data.data(), sizeof number);
    return number;
}

std::string TextOf(const velkor_test::RawValue& value) {
    if (value.result != ERROR_SUCCESS) return "<absent>";
    const char* text = reinterpret_cast<const char*>(value.data.data());
    return std::string(text, strnlen(text, value.data.size()));
}

SheetCall RecordedSheetCall() {
    const std::string root = velkor_fake::ProcessRootPath(GetCurrentProcessId());
    SheetCall call;
    call.calls = NumberOf<DWORD>(velkor_test::ReadValue(root, velkor_fake::kSheetCalls));
    call.window = NumberOf<std::uint64_t>(velkor_test::ReadValue(root, velkor_fake::kSheetWindow));
    call.instance = NumberOf<std::uint64_t>(velkor_test::ReadValue(root, velkor_fake::kSheetInstance));
    call.commandLine = TextOf(velkor_test::ReadValue(root, velkor_fake::kSheetCommandLine));
    call.showCommand = NumberOf<DWORD>(velkor_test::ReadValue(root, velkor_fake::kSheetShowCommand));
    call.module = TextOf(velkor_test::ReadValue(root, velkor_fake::kSheetModule));
    return call;
}

TEST_F(Discovery, PropertySheetRunsTheSystemsDevmgrForTheAdaptersDevice) {
    velkor_test::InstalledDevmgr devmgr;
    if (devmgr.foreign()) GTEST_SKIP() << "the system folder holds a devmgr.dll that is not the test-only one";
    ASSERT_TRUE(devmgr.installed());

    const std::string pciId = Device().deviceId;
    const std::string usbId = "USB\\VID_0B95&PID_1790\\0000000002B4";
    Add(Device());
    Add(Device().Enumerator("USB").DeviceId(usbId));
    Add(Device().DeviceId("PCI\\VEN_8086&DEV_10D3 /extra"));
    Add(Device().DeviceId("PCI\\VEN_8086&DEV_10D3\t/extra"));
    Add(Device().DeviceId("PCI\\VEN_8086&DEV_10D3\"/extra"));
    ASSERT_EQ(Enumerate(), 5);

    const HMODULE velkorModule = GetModuleHandleW(velkor_.path().c_str());
    ASSERT_NE(velkorModule, nullptr);
    // Made up, with bits above the low 32: the handle must arrive as given,
    // not through a narrower type.
    const HWND madeUp = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x00007FF612345678ull));
    const struct {
        const char* label;
        HWND parent;
        unsigned int index;
        int status;
        HWND window;            // what the sheet is given; for a status of success only
        const std::string* id;  // the device ID it is given
    } cases[] = {
        {"no parent: the desktop", nullptr, 0, NIC_SUCCESS, GetDesktopWindow(), &pciId},
        {"a parent passes unchanged", madeUp, 1, NIC_SUCCESS, madeUp, &usbId},
        {"blank in the ID", nullptr, 2, NIC_ERR_PROP_DIALOG, nullptr, nullptr},
        {"tab in the ID", madeUp, 3, NIC_ERR_PROP_DIALOG, nullptr, nullptr},
        {"quote in the ID", nullptr, 4, NIC_ERR_PROP_DIALOG, nullptr, nullptr},
        {"index past the list", nullptr, 5, NIC_ERR_INDEX, nullptr, nullptr},
    };
    const std::string root = velkor_fake::ProcessRootPath(GetCurrentProcessId());
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        WriteDword(root, velkor_fake::kSheetCalls, 0);
        EXPECT_EQ(velkor_.ShowNICPropDialog(entry.parent, entry.index), entry.status);
        const SheetCall call = RecordedSheetCall();
        EXPECT_EQ(GetModuleHandleW(devmgr.path().c_str()), nullptr) << "devmgr.dll is still loaded";
        if (entry.status != NIC_SUCCESS) {
            EXPECT_EQ(call.calls, 0u) << "devmgr.dll was called";
            continue;
        }
        ASSERT_EQ(call.calls, 1u);
        EXPECT_EQ(call.window, reinterpret_cast<std::uintptr_t>(entry.window));
        EXPECT_EQ(call.instance, reinterpret_cast<std::uintptr_t>(velkorModule));
        EXPECT_EQ(call.commandLine, "/DeviceID " + *entry.id);
        EXPECT_EQ(call.showCommand, static_cast<DWORD>(SW_SHOW));
        EXPECT_EQ(CompareStringOrdinal(velkor_test::Widen(call.module).c_str(), -1, devmgr.path().c_str(), -1, TRUE),
                  CSTR_EQUAL)
            << call.module;
    }
}

}  // namespace
