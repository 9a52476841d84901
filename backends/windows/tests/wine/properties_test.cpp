// VelkorProperties.dll on Wine, loaded from beside the program as a host
// loads it, over the test-only setupapi.dll and cfgmgr32.dll the discovery
// tests use (the devices are described under this process's key) and Wine's
// own registry: the driver key holds the same keywords as the native suite's
// stand-in (testing/property_cases.h), and what the companion wrote is read
// back with the raw registry API. Wine's IP Helper table does not list the
// test's adapters, so their connection names come from the registry, as a
// disabled adapter's do on Windows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// support.h first: winsock2.h has to come before windows.h.
#include "support.h"
#include "fake_setupapi/fake_devices.h"
#include "testing/property_cases.h"
#include "velkor_properties.h"

namespace {

using velkor_test::OwnedKey;
using velkor_test::Resolve;
using velkor_test::WriteString;

constexpr char kCompanion[] = "VelkorProperties.dll";
constexpr char kNetworkClass[] = "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

// The companion as a host sees it: every call looked up by name.
struct Companion {
    // A constructor cannot use the fatal ASSERT macros, so a failed load is recorded with
    // ADD_FAILURE and leaves module and the function pointers null. The fixture's SetUp then stops
    // on the null module before anything is called through them.
    Companion() {
        // The full path pins the copy beside the test program, instead of leaving the choice to
        // the DLL search order.
        module = LoadLibraryW((velkor_test::ProgramFolder() + L"VelkorProperties.dll").c_str());
        if (module == nullptr) {
            ADD_FAILURE() << "LoadLibraryW(VelkorProperties.dll beside the test program) failed, error "
                          << GetLastError();
            return;
        }
        Resolve(module, "velkor_adapter_count", adapter_count, kCompanion);
        Resolve(module, "velkor_adapter_get", adapter_get, kCompanion);
        Resolve(module, "velkor_property_count", property_count, kCompanion);
        Resolve(module, "velkor_property_read_all", property_read_all, kCompanion);
        Resolve(module, "velkor_property_get", property_get, kCompanion);
        Resolve(module, "velkor_property_choice", property_choice, kCompanion);
        Resolve(module, "velkor_property_find", property_find, kCompanion);
        Resolve(module, "velkor_property_check", property_check, kCompanion);
        Resolve(module, "velkor_property_set", property_set, kCompanion);
        Resolve(module, "velkor_property_set_number", property_set_number, kCompanion);
        Resolve(module, "velkor_property_errno", property_errno, kCompanion);
        Resolve(module, "velkor_property_reason", property_reason, kCompanion);
    }
    ~Companion() {
        if (module != nullptr) FreeLibrary(module);
    }

    HMODULE module = nullptr;
    // These signatures are written out here and not taken from velkor_properties.h, so a change to
    // the interface has to be repeated in this list.
    int (*adapter_count)(unsigned*) = nullptr;
    int (*adapter_get)(unsigned, VelkorAdapter*) = nullptr;
    int (*property_count)(const char*, unsigned*) = nullptr;
    int (*property_read_all)() = nullptr;
    int (*property_get)(const char*, unsigned, VelkorProperty*) = nullptr;
    int (*property_choice)(const char*, unsigned, unsigned, VelkorChoice*) = nullptr;
    int (*property_find)(const char*, const char*, unsigned*) = nullptr;
    int (*property_check)(const char*, const char*, const char*, int*) = nullptr;
    int (*property_set)(const char*, const char*, const char*) = nullptr;
    int (*property_set_number)(const char*, const char*, int64_t) = nullptr;
    int (*property_errno)() = nullptr;
    const char* (*property_reason)() = nullptr;
};

// One companion serves the whole suite, while each test describes its devices and driver key
// afresh. SetUp calls adapter_count only after the registry is filled, so the list the test works
// on is made from its own devices. TearDown takes the keys away again, along with parent keys that
// were not there before.
class Properties : public testing::Test {
protected:
    static void SetUpTestSuite() { companion_ = new Companion(); }
    static void TearDownTestSuite() {
        delete companion_;
        companion_ = nullptr;
    }

    void SetUp() override {
        // Both questions have to be asked before Add and connection_ create keys below these
        // parents; afterwards the answer would be yes in either case, and TearDown would leave the
        // parents behind.
        classExisted_ = velkor_test::KeyExists(std::string(velkor_test::kClassRoot) + velkor_test::kNetClass);
        networkExisted_ = velkor_test::KeyExists(kNetworkClass);
        ASSERT_NE(calls_.module, nullptr);
        // Checked before any device is described: with another setupapi loaded, the companion
        // would not list the devices this fixture writes.
        ASSERT_TRUE(velkor_test::TestOnlyDeviceSetupLoaded("velkor_properties_tests.exe"));
        ASSERT_TRUE(root_->created());
        classPath_ = Add("PCI", "ethernet", id_);
        for (const velkor_test::KeywordEntry& entry : velkor_test::PropertyDriverKey()) {
            // An empty key stands for the driver key itself; otherwise the entry goes into the
            // named subkey below it.
            const std::string path = entry.key.empty() ? classPath_ : classPath_ + "\\" + entry.key;
            velkor_test::WriteValue(path, entry.name, entry.type, entry.data.data(),
                                    static_cast<DWORD>(entry.data.size()));
        }
        WriteString(classPath_, "DriverDesc", "Intel(R) Ethernet Connection (7) I219-LM");
        // The connection name is stored under the adapter's id, the same text that Add wrote as
        // NetCfgInstanceId. That shared id is what joins the driver key to its name.
        connection_ = std::make_unique<OwnedKey>(std::string(kNetworkClass) + "\\" + id_);
        WriteString(connection_->path() + "\\Connection", "Name", velkor_test::kPropertyConnectionName);
        // Neither a wireless adapter nor one on another bus is listed.
        Add("PCI", "wifi,ethernet", "{5E1F0C0D-0000-4000-8000-000000000002}");
        Add("ROOT", "ethernet", "{5E1F0C0D-0000-4000-8000-000000000003}");
        unsigned count = 0;
        ASSERT_EQ(calls_.adapter_count(&count), NIC_SUCCESS) << calls_.property_reason();
        // Three devices are described and one may be listed. The tests rely on this when they take
        // index 0 for the wired adapter and index 1 for past the end.
        ASSERT_EQ(count, 1u);
    }

    void TearDown() override {
        // The keys are released by hand because the parents are cleaned up below, and the members'
        // own destructors would run only after TearDown. The device keys and driver keys therefore
        // go first, the parents last.
        classKeys_.clear();
        connection_.reset();
        root_.reset();
        if (!networkExisted_) velkor_test::DeleteTree(kNetworkClass);
        velkor_test::RemoveFakeDeviceParents(classExisted_);
    }

    // The next device of the scan, its class key below a driver key of this
    // process's own.
    std::string Add(const char* enumerator, const char* lowerRange, const std::string& netCfgInstanceId) {
        // Devices are numbered from 0 in the order of the calls, and the number goes into both the
        // device path and the driver key. In process 42 the first call makes a driver key that
        // ends in VelkorProperties-42-0; the process id keeps parallel runs apart.
        const DWORD index = devices_++;
        const std::string driver = std::string(velkor_test::kNetClass) + "\\VelkorProperties-" +
                                   std::to_string(GetCurrentProcessId()) + "-" + std::to_string(index);
        const std::string device = velkor_fake::DevicePath(GetCurrentProcessId(), index);
        WriteString(device, "Enumerator", enumerator);
        // Driver holds the path relative to the class root; the full path of the same key is put
        // together two lines below. The two have to agree, or the device would point at a key
        // without its values.
        WriteString(device, "Driver", driver);
        const std::string classPath = std::string(velkor_test::kClassRoot) + driver;
        // Owned from here on, so the values written below it go away with it. The order matters
        // too: the first element is the wired adapter's key, which the refusal test drops.
        classKeys_.push_back(std::make_unique<OwnedKey>(classPath));
        WriteString(classPath, "NetCfgInstanceId", netCfgInstanceId);
        WriteString(classPath + "\\Ndi\\Interfaces", "LowerRange", lowerRange);
        return classPath;
    }

    // Reads with the raw registry helper and not through the companion, so a mistake in the
    // companion's own reading cannot hide one in its writing. Any failed read gives "(none)", the
    // text the change test expects for a value that has been removed.
    std::string Stored(const std::string& keyword) {
        const velkor_test::RawValue value = velkor_test::ReadValue(classPath_, keyword);
        if (value.result != ERROR_SUCCESS) return "(none)";
        EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ)) << keyword;
        return std::string(reinterpret_cast<const char*>(value.data.data()));
    }

    VelkorProperty Property(const char* name) {
        VelkorProperty property{};
        // The caller fills in the structure's size before passing it, as the tests do for
        // VelkorAdapter and VelkorChoice too.
        property.size = sizeof property;
        unsigned index = 0;
        EXPECT_EQ(calls_.property_find(id_.c_str(), name, &index), NIC_SUCCESS) << name;
        EXPECT_EQ(calls_.property_get(id_.c_str(), index, &property), NIC_SUCCESS) << name;
        return property;
    }

    static Companion* companion_;
    // Bound when the fixture object is built, which googletest does after SetUpTestSuite, so
    // companion_ already points to an object.
    Companion& calls_ = *companion_;
    const std::string id_ = "{5E1F0C0D-0000-4000-8000-000000000001}";
    std::unique_ptr<OwnedKey> root_ = std::make_unique<OwnedKey>(velkor_fake::ProcessRootPath(GetCurrentProcessId()));
    std::vector<std::unique_ptr<OwnedKey>> classKeys_;
    std::unique_ptr<OwnedKey> connection_;
    std::string classPath_;
    // True means that TearDown leaves the parent key in place, which is the harmless answer as
    // long as SetUp has not looked.
    bool classExisted_ = true;
    bool networkExisted_ = true;
    DWORD devices_ = 0;
};

Companion* Properties::companion_ = nullptr;

TEST_F(Properties, TheListNamesTheWiredAdapterByItsIdAndConnectionName) {
    VelkorAdapter adapter;
    // The fill makes sure that the fields checked below were written by the call. The size is set
    // afterwards because the memset would overwrite it.
    std::memset(&adapter, 0xA5, sizeof adapter);
    adapter.size = sizeof adapter;
    ASSERT_EQ(calls_.adapter_get(0, &adapter), NIC_SUCCESS);
    EXPECT_EQ(adapter.id, id_);
    EXPECT_STREQ(adapter.name, velkor_test::kPropertyConnectionName);
    EXPECT_STREQ(adapter.description, "Intel(R) Ethernet Connection (7) I219-LM");
    EXPECT_EQ(adapter.properties, 0u) << "not read yet";
    EXPECT_EQ(calls_.adapter_get(1, &adapter), NIC_ERR_INDEX);
}

TEST_F(Properties, EachKeywordIsAPropertyOfTheKindItsTypeSays) {
    const std::vector<velkor_test::PropertyExpectation> expected = velkor_test::ExpectedProperties();
    // Has to precede adapter_get: the test above shows the count of properties at 0 until they
    // have been read.
    ASSERT_EQ(calls_.property_read_all(), NIC_SUCCESS);
    VelkorAdapter adapter{};
    adapter.size = sizeof adapter;
    ASSERT_EQ(calls_.adapter_get(0, &adapter), NIC_SUCCESS);
    // Fatal because the count is the loop's bound for indexing expected; the comparison is by
    // position, so the order counts as well.
    ASSERT_EQ(adapter.properties, expected.size());
    for (unsigned i = 0; i < adapter.properties; ++i) {
        VelkorProperty p{};
        p.size = sizeof p;
        ASSERT_EQ(calls_.property_get(id_.c_str(), i, &p), NIC_SUCCESS);
        EXPECT_EQ(velkor_test::Shown(p), velkor_test::Shown(expected[i]));
    }
    unsigned index = 0;
    ASSERT_EQ(calls_.property_find(id_.c_str(), "Flow Control", &index), NIC_SUCCESS);
    std::vector<std::string> choices;
    for (unsigned i = 0; i < 4; ++i) {
        VelkorChoice choice{};
        choice.size = sizeof choice;
        ASSERT_EQ(calls_.property_choice(id_.c_str(), index, i, &choice), NIC_SUCCESS);
        // Value, text and a star for the selected choice make one string: value 1 with text X
        // becomes "1=X*" when selected and "1=X" when not.
        choices.push_back(std::string(choice.value) + "=" + choice.text + (choice.selected ? "*" : ""));
    }
    EXPECT_EQ(choices, velkor_test::ExpectedFlowControlChoices());
}

TEST_F(Properties, ChangesAreWrittenAsTheDriverReadsThem) {
    // The changes run one after the other on the same driver key, so each starts from what the
    // previous ones left. A null stored means that the value must be gone from the registry, and
    // the property then reports an empty current value.
    for (const velkor_test::PropertyChange& change : velkor_test::PropertyChanges()) {
        ASSERT_EQ(calls_.property_set(id_.c_str(), change.name, change.value), NIC_SUCCESS)
            << change.name << " " << change.value << ": " << calls_.property_reason();
        EXPECT_EQ(Stored(change.keyword), change.stored ? change.stored : "(none)") << change.name;
        EXPECT_STREQ(Property(change.keyword).current, change.stored ? change.stored : "");
    }
    ASSERT_EQ(calls_.property_set_number(id_.c_str(), "*FlowControl", 1), NIC_SUCCESS);
    // The number arrives as an integer but is stored as text; Stored also checks that the type is
    // REG_SZ.
    EXPECT_EQ(Stored("*FlowControl"), "1");

    // Starts at -1 so that the 1 below must have been written by the call.
    int changes = -1;
    ASSERT_EQ(calls_.property_check(id_.c_str(), "*ReceiveBuffers", "512", &changes), NIC_SUCCESS);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Stored("*ReceiveBuffers"), "256") << "a check writes nothing";
}

TEST_F(Properties, RefusalsAnswerTheirStatusAndSayWhy) {
    for (const velkor_test::PropertyRefusal& c : velkor_test::PropertyRefusals()) {
        EXPECT_EQ(calls_.property_set(id_.c_str(), c.name, c.value), c.status) << c.name << " " << c.value;
        EXPECT_NE(std::string(calls_.property_reason()).find(c.reason), std::string::npos)
            << c.name << " " << c.value << ": " << calls_.property_reason();
        // A refusal is the companion's own decision about the input, so no system error goes with
        // it. The missing driver key at the end of the test is the opposite case and carries a
        // Windows error code.
        EXPECT_EQ(calls_.property_errno(), 0);
    }
    EXPECT_EQ(Stored("*ReceiveBuffers"), "256");
    // An adapter whose driver key went away since the list was made.
    classKeys_.front().reset();
    unsigned count = 0;
    EXPECT_EQ(calls_.property_count(id_.c_str(), &count), NIC_ERR_INDEX);
    EXPECT_EQ(calls_.property_errno(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
