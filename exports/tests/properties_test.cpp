// The calls of velkor_properties.h over the stand-in machine: the keyword
// layer's adapters and keywords as a host sees them, the list kept apart
// from EnumNIC's, the structs versioned by size, every refusal with its
// status and reason, and the demo machine's keywords.
#include <climits>
#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "machines/description.h"
#include "testing/property_cases.h"
#include "testing/support.h"
#include "velkor_properties.h"
#include "velkor_status.h"

namespace velkor::test {
namespace {

// Each adapter has a key here named by its NetCfgInstanceId, and its Connection subkey holds the
// connection's name in "Name". The trailing backslash lets the tests append the id directly.
constexpr char kConnections[] =
    "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";

// The strings are copied out of the VelkorAdapter, so they outlive the struct they were read into
// and compare by content.
struct Listed {
    std::string id, name, description;
};

// velkor_adapter_count scans the machine again, so calling this is how a test refreshes the
// property list. When the scan fails, count keeps its 0 and the result is empty.
std::vector<Listed> Adapters() {
    unsigned count = 0;
    EXPECT_EQ(velkor_adapter_count(&count), NIC_SUCCESS) << velkor_property_reason();
    std::vector<Listed> adapters;
    for (unsigned i = 0; i < count; ++i) {
        VelkorAdapter adapter{};
        // The library reads size to learn how many bytes it may fill, so it has to be set before
        // the call; the zeroed struct claims no room at all.
        adapter.size = sizeof adapter;
        EXPECT_EQ(velkor_adapter_get(i, &adapter), NIC_SUCCESS);
        adapters.push_back({adapter.id, adapter.name, adapter.description});
    }
    return adapters;
}

// Looks up the index by name, then reads the property at that index. ASSERT macros cannot be used
// in a function that returns a value, so a failed lookup marks the test as failed and the test
// goes on.
VelkorProperty Property(const std::string& adapter, const std::string& name) {
    VelkorProperty property{};
    property.size = sizeof property;
    unsigned index = 0;
    EXPECT_EQ(velkor_property_find(adapter.c_str(), name.c_str(), &index), NIC_SUCCESS) << name;
    EXPECT_EQ(velkor_property_get(adapter.c_str(), index, &property), NIC_SUCCESS) << name;
    return property;
}

// This is the value the library reports, whereas Stored reads the registry behind its back; a test
// that compares both sees whether a change reached each of them.
std::string Current(const std::string& adapter, const std::string& name) { return Property(adapter, name).current; }

std::string Stored(const AddedAdapter& adapter, const std::string& keyword) {
    const std::optional<standin::RegValue> value = standin::GetValue(adapter.classKey, keyword);
    if (!value) return "(none)";
    // Reads up to the first NUL, so the value must be text stored with its terminator. A missing
    // value has already become "(none)", which keeps it apart from an empty one.
    return std::string(reinterpret_cast<const char*>(value->data.data()));
}

// An adapter whose driver key describes a keyword of each kind, as the
// Wine suite's does (testing/property_cases.h).
class PropertiesTest : public VelkorTest {
protected:
    // The order matters: the adapter must exist before its keys can be written, and the list is
    // scanned last, because the calls that take an id refuse an adapter the list does not hold.
    void SetUp() override {
        VelkorTest::SetUp();
        nic = AddAdapter({.number = 1});
        standin::SetString(kConnections + nic.netCfgInstanceId + "\\Connection", "Name",
                           velkor_test::kPropertyConnectionName);
        for (const velkor_test::KeywordEntry& entry : velkor_test::PropertyDriverKey()) {
            // An empty key stands for the driver key itself; otherwise the entry goes into the
            // subkey it names.
            const std::string key = entry.key.empty() ? nic.classKey : nic.classKey + "\\" + entry.key;
            // The bytes are stored raw under the entry's own type, so a terminating NUL is there
            // only if the entry has one.
            standin::SetValue(key, entry.name, entry.type, std::vector<uint8_t>(entry.data.begin(), entry.data.end()));
        }
        ASSERT_EQ(Adapters().size(), 1u);
        id = nic.netCfgInstanceId;
    }

    // nic is the adapter from the machine's side, with its device and registry path; id is the
    // name by which the library's calls take the same adapter.
    AddedAdapter nic;
    std::string id;
};

TEST_F(PropertiesTest, TheListNamesAdaptersByTheirIdsAndConnectionNames) {
    // Left out of the IP Helper table, this adapter has no FriendlyName to offer, so the two
    // registry values set next must supply its name and description.
    const AddedAdapter disabled = AddAdapter({.number = 2, .listedInAdapterTable = false});
    standin::SetString(kConnections + disabled.netCfgInstanceId + "\\Connection", "Name", "Ethernet 3");
    standin::SetString(disabled.classKey, "DriverDesc", "Realtek USB GbE Family Controller");
    // "ethernet" is in this range too, yet the adapter must stay out of the list.
    AddAdapter({.number = 3, .lowerRange = "wifi,ethernet"});
    // A second adapter under the first's id, which no call could tell apart.
    standin::SetString(AddAdapter({.number = 5}).classKey, "NetCfgInstanceId", nic.netCfgInstanceId);
    standin::Device virtualAdapter;
    virtualAdapter.enumerator = "ROOT";
    virtualAdapter.driverKey = DriverKey(4);
    standin::AddDevice(virtualAdapter);

    // Five devices are on the machine and two remain: number 3, number 5 and the ROOT device drop
    // out.
    const std::vector<Listed> adapters = Adapters();
    ASSERT_EQ(adapters.size(), 2u) << "wired PCI and USB adapters, as EnumNIC lists them, one an id";
    EXPECT_EQ(adapters[0].id, nic.netCfgInstanceId);
    EXPECT_EQ(adapters[0].name, "Ethernet 2") << "the IP Helper table's FriendlyName";
    EXPECT_EQ(adapters[0].description, "Test Ethernet Adapter");
    // Not in the table (disabled): the registry's names.
    EXPECT_EQ(adapters[1].id, disabled.netCfgInstanceId);
    EXPECT_EQ(adapters[1].name, "Ethernet 3");
    EXPECT_EQ(adapters[1].description, "Realtek USB GbE Family Controller");
}

// The two lists never move each other: a setter's index still names the
// adapter of its EnumNIC after a rescan of the property list.
TEST_F(PropertiesTest, TheListLeavesEnumNICsListAndIndexesAlone) {
    const AddedAdapter second = AddAdapter({.number = 2});
    AddRangeProperty(second.classKey, "*ReceiveBuffers", "512", "1024", "64", "8");
    ASSERT_EQ(Enumerate().size(), 2u);
    // With the first adapter gone, the second moves to index 0 of the property list, while
    // EnumNIC's list still has it at index 1. The setter below must go by the latter.
    standin::GetDevice(nic.devInst).present = false;
    ASSERT_EQ(Adapters().size(), 1u);
    // 640 is a value the range allows: 64 + 72 * 8, below the maximum of 1024.
    ASSERT_EQ(SetReceiveBuf(1, 640), NIC_SUCCESS);
    EXPECT_EQ(Stored(second, "*ReceiveBuffers"), "640");
    // A write that went to the absent adapter would show here.
    EXPECT_EQ(Stored(nic, "*ReceiveBuffers"), "256");
}

TEST_F(PropertiesTest, EachKeywordIsAPropertyOfTheKindItsTypeSays) {
    const std::vector<velkor_test::PropertyExpectation> expected = velkor_test::ExpectedProperties();
    unsigned count = 0;
    ASSERT_EQ(velkor_property_count(id.c_str(), &count), NIC_SUCCESS);
    ASSERT_EQ(count, expected.size());
    VelkorAdapter adapter{};
    adapter.size = sizeof adapter;
    ASSERT_EQ(velkor_adapter_get(0, &adapter), NIC_SUCCESS);
    // The count in the adapter's own record must agree with the one velkor_property_count gave.
    EXPECT_EQ(adapter.properties, expected.size());
    for (unsigned i = 0; i < count; ++i) {
        VelkorProperty p{};
        p.size = sizeof p;
        ASSERT_EQ(velkor_property_get(id.c_str(), i, &p), NIC_SUCCESS);
        // Both sides go through Shown, so a mismatch prints the two properties in the same form.
        EXPECT_EQ(velkor_test::Shown(p), velkor_test::Shown(expected[i]));
        EXPECT_STREQ(p.lastingKey, "") << "the driver key keeps it";
        EXPECT_STREQ(p.group, "");
    }
    EXPECT_STREQ(Property(id, "*ReceiveBuffers").defaultValue, "256");
    EXPECT_EQ(Property(id, "NetworkAddress").upperCase, 1);
    EXPECT_STREQ(Property(id, "NetworkAddress").defaultValue, "") << "an optional keyword's default is its removal";

    unsigned index = 0;
    ASSERT_EQ(velkor_property_find(id.c_str(), "*FlowControl", &index), NIC_SUCCESS);
    // Each choice is written as value=text, with a star after the selected one, so that one
    // comparison checks order, wording and selection.
    std::vector<std::string> choices;
    for (unsigned i = 0; i < 4; ++i) {
        VelkorChoice choice{};
        choice.size = sizeof choice;
        ASSERT_EQ(velkor_property_choice(id.c_str(), index, i, &choice), NIC_SUCCESS);
        choices.push_back(std::string(choice.value) + "=" + choice.text + (choice.selected ? "*" : ""));
    }
    EXPECT_EQ(choices, velkor_test::ExpectedFlowControlChoices());
    // The four choices have indexes 0 to 3, so 4 is the first one past the end.
    VelkorChoice past{};
    past.size = sizeof past;
    EXPECT_EQ(velkor_property_choice(id.c_str(), index, 4, &past), NIC_ERR_INDEX);
}

TEST_F(PropertiesTest, ChangesAreTakenByKeywordOrDisplayNameAndByValueOrText) {
    // The changes run in order on one adapter, each on top of what the earlier ones stored. A null
    // stored means that the change removes the value: the registry then has none, and the library
    // reports an empty current value.
    for (const velkor_test::PropertyChange& change : velkor_test::PropertyChanges()) {
        ASSERT_EQ(velkor_property_set(id.c_str(), change.name, change.value), NIC_SUCCESS)
            << change.name << " " << change.value << ": " << velkor_property_reason();
        EXPECT_EQ(Stored(nic, change.keyword), change.stored ? change.stored : "(none)") << change.name;
        EXPECT_EQ(Current(id, change.keyword), change.stored ? change.stored : "")
            << "the snapshot holds what was written";
    }
    ASSERT_EQ(velkor_property_set_number(id.c_str(), "*FlowControl", 1), NIC_SUCCESS);
    EXPECT_EQ(Stored(nic, "*FlowControl"), "1") << "a number is a choice's value";
    EXPECT_STREQ(velkor_property_reason(), "");
}

TEST_F(PropertiesTest, ACheckWritesNothingAndSaysWhetherASetWould) {
    // -1 is neither of the two answers, so the checks below prove that changes was filled in.
    // Asking for 512 over the stored 256 gives 1, and asking for 256 itself gives 0.
    int changes = -1;
    ASSERT_EQ(velkor_property_check(id.c_str(), "*ReceiveBuffers", "512", &changes), NIC_SUCCESS);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Stored(nic, "*ReceiveBuffers"), "256");
    ASSERT_EQ(velkor_property_check(id.c_str(), "*ReceiveBuffers", "256", &changes), NIC_SUCCESS);
    EXPECT_EQ(changes, 0);
    // changes may be null when the caller only wants to know whether the value would be taken.
    ASSERT_EQ(velkor_property_check(id.c_str(), "*FlowControl", "Rx & Tx Enabled", nullptr), NIC_SUCCESS);

    // A value in place is not written again.
    standin::machine().faults.failSetValue = true;
    // Every write fails now, so success is possible only if none was tried.
    EXPECT_EQ(velkor_property_set(id.c_str(), "*ReceiveBuffers", "256"), NIC_SUCCESS);
}

TEST_F(PropertiesTest, RefusalsAnswerTheirStatusAndSayWhy) {
    for (const velkor_test::PropertyRefusal& c : velkor_test::PropertyRefusals()) {
        // The check must refuse with the same status as the set and leave this -1 alone.
        int changes = -1;
        EXPECT_EQ(velkor_property_set(id.c_str(), c.name, c.value), c.status) << c.name << " " << c.value;
        // The table's reason is searched for as a part of the message, not compared with the whole
        // of it.
        EXPECT_NE(std::string(velkor_property_reason()).find(c.reason), std::string::npos)
            << c.name << " " << c.value << ": " << velkor_property_reason();
        EXPECT_EQ(velkor_property_errno(), 0) << "the library's own refusal";
        EXPECT_EQ(velkor_property_check(id.c_str(), c.name, c.value, &changes), c.status) << c.name;
        EXPECT_EQ(changes, -1) << "a refused check says nothing of changes";
    }
    EXPECT_EQ(Stored(nic, "*ReceiveBuffers"), "256");
    EXPECT_EQ(velkor_property_set("{no such adapter}", "*ReceiveBuffers", "512"), NIC_ERR_INDEX);
    // Each tuple has one null argument. The casts make that null a const char*, because a braced
    // list in a range-for needs all its elements to deduce to the same type.
    for (const auto& [adapter, name, value] : {std::tuple{id.c_str(), "*ReceiveBuffers", (const char*)nullptr},
                                               std::tuple{id.c_str(), (const char*)nullptr, "512"},
                                               std::tuple{(const char*)nullptr, "*ReceiveBuffers", "512"}})
        EXPECT_EQ(velkor_property_set(adapter, name, value), NIC_ERR_PARAM);
}

// The system's refusal of a write: the record's properties answer their
// setters' codes, every other NIC_ERR_SET_PROPERTY, with the system's error.
TEST_F(PropertiesTest, ARefusedWriteAnswersItsPropertysCodeAndTheSystemsError) {
    // 512 differs from the stored 256, so the call gets as far as the write that is denied; a
    // value already in place would succeed without one.
    standin::machine().faults.denyRegistryWrites = true;
    EXPECT_EQ(velkor_property_set(id.c_str(), "*ReceiveBuffers", "512"), NIC_ERR_SET_RXBUF);
    EXPECT_EQ(velkor_property_errno(), ERROR_ACCESS_DENIED);
    EXPECT_STREQ(velkor_property_reason(),
                 "the registry refused to store *ReceiveBuffers: access is denied (changing an adapter needs an "
                 "administrator)");
    EXPECT_EQ(velkor_property_set(id.c_str(), "*FlowControl", "0"), NIC_ERR_SET_PROPERTY);
    EXPECT_EQ(velkor_property_errno(), ERROR_ACCESS_DENIED);
    EXPECT_STREQ(velkor_status_name(NIC_ERR_SET_PROPERTY), "NIC_ERR_SET_PROPERTY");
    EXPECT_STREQ(velkor_status_message(NIC_ERR_SET_PROPERTY), "the system refused to store the property's new value");
    // The next call forgets why the last failed.
    unsigned count = 0;
    ASSERT_EQ(velkor_property_count(id.c_str(), &count), NIC_SUCCESS);
    EXPECT_EQ(velkor_property_errno(), 0);
    EXPECT_STREQ(velkor_property_reason(), "");
}

TEST_F(PropertiesTest, StructsAreFilledAsFarAsTheirSizeSaysAndLeftAloneOnFailure) {
    VelkorProperty property;
    Poison(property);
    // The size ends just before displayName, so the fields ahead of it, kind and name among them,
    // are filled and displayName is the first one left out.
    property.size = offsetof(VelkorProperty, displayName);
    ASSERT_EQ(velkor_property_get(id.c_str(), 0, &property), NIC_SUCCESS);
    // The size field belongs to the caller: it comes back as it was set, not as the library's own
    // full size.
    EXPECT_EQ(property.size, offsetof(VelkorProperty, displayName));
    EXPECT_EQ(property.kind, VELKOR_PROPERTY_CHOICE);
    EXPECT_STREQ(property.name, "*FlowControl");
    const auto* bytes = reinterpret_cast<const unsigned char*>(&property);
    for (std::size_t i = offsetof(VelkorProperty, displayName); i < sizeof property; ++i)
        ASSERT_EQ(bytes[i], 0xA5) << "byte " << i << " is past the size given";

    VelkorAdapter adapter;
    Poison(adapter);
    adapter.size = sizeof adapter;
    EXPECT_EQ(velkor_adapter_get(1, &adapter), NIC_ERR_INDEX);
    // The call needed a real size, so the poison pattern is put back into that field before
    // IsPoisoned looks at the whole struct.
    adapter.size = 0xA5A5A5A5;
    EXPECT_TRUE(IsPoisoned(adapter));
    Poison(property);
    property.size = sizeof property;
    EXPECT_EQ(velkor_property_get(id.c_str(), UINT_MAX, &property), NIC_ERR_INDEX);
    property.size = 0xA5A5A5A5;
    EXPECT_TRUE(IsPoisoned(property));
    property.size = offsetof(VelkorProperty, kind);  // no room for its first field
    EXPECT_EQ(velkor_property_get(id.c_str(), 0, &property), NIC_ERR_PARAM);
    EXPECT_EQ(velkor_adapter_get(0, nullptr), NIC_ERR_PARAM);
    EXPECT_EQ(velkor_adapter_count(nullptr), NIC_ERR_PARAM);
    EXPECT_EQ(velkor_property_count(id.c_str(), nullptr), NIC_ERR_PARAM);
}

TEST_F(PropertiesTest, AnAdapterGoneSinceTheListIsNoLongerThere) {
    // The key goes after SetUp's scan, so the list still names the adapter and the calls below
    // have to find out for themselves that it is gone.
    standin::DeleteKey(nic.classKey);
    unsigned count = 0;
    EXPECT_EQ(velkor_property_count(id.c_str(), &count), NIC_ERR_INDEX);
    EXPECT_EQ(velkor_property_set(id.c_str(), "*ReceiveBuffers", "512"), NIC_ERR_INDEX);
    // One vanished adapter does not fail the call that reads them all.
    EXPECT_EQ(velkor_property_read_all(), NIC_SUCCESS) << "the others are read";
}

TEST_F(PropertiesTest, AScanThatFailsEmptiesTheList) {
    standin::machine().faults.classDevsFail = true;
    // 7 is not a count this machine could give, so finding it again shows that a failed scan
    // writes nothing.
    unsigned count = 7;
    EXPECT_EQ(velkor_adapter_count(&count), NIC_ERR_DEVICE_SCAN);
    EXPECT_EQ(count, 7u);
    EXPECT_NE(std::string(velkor_property_reason()), "");
    // The adapter and its key are still on the machine: NIC_ERR_INDEX comes from the emptied list,
    // as a failed scan does not fall back on the earlier one.
    EXPECT_EQ(velkor_property_count(id.c_str(), &count), NIC_ERR_INDEX);
}

// The demo machine's adapters show every keyword their drivers describe.
TEST(DemoMachineProperties, EveryKeywordOfEveryWiredAdapter) {
    // No fixture prepares this test, so it loads its own machine here and resets it at the end for
    // whatever runs next.
    machines::LoadMachine(machines::DemoMachine());
    const std::vector<Listed> adapters = Adapters();
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].name, "Ethernet");
    EXPECT_EQ(adapters[0].description, "Intel(R) Ethernet Connection (7) I219-LM");
    EXPECT_EQ(adapters[1].name, "Ethernet 2");
    EXPECT_EQ(adapters[2].name, "Ethernet 3");
    // Has every adapter's keywords read before the loop below takes the number of properties from
    // each record.
    ASSERT_EQ(velkor_property_read_all(), NIC_SUCCESS);
    std::vector<unsigned> counts;
    for (unsigned i = 0; i < adapters.size(); ++i) {
        VelkorAdapter adapter{};
        adapter.size = sizeof adapter;
        ASSERT_EQ(velkor_adapter_get(i, &adapter), NIC_SUCCESS);
        counts.push_back(adapter.properties);
    }
    // One number per adapter in list order, the Intel one first.
    EXPECT_EQ(counts, (std::vector<unsigned>{28, 11, 18}));
    const std::string intel = adapters[0].id;
    // One property of each kind, all on the same adapter.
    EXPECT_EQ(Property(intel, "VLAN ID").kind, VELKOR_PROPERTY_NUMBER);
    EXPECT_EQ(Property(intel, "Speed & Duplex").kind, VELKOR_PROPERTY_CHOICE);
    EXPECT_EQ(Property(intel, "ManageabilityHostName").kind, VELKOR_PROPERTY_TEXT);
    EXPECT_EQ(Current(intel, "*JumboPacket"), "1514");
    standin::Reset();
}

}  // namespace
}  // namespace velkor::test
