// Device scan, wireless test, property discovery, adapter-table match and
// disabled test, seen through EnumNIC and GetNICInfo.
#include <climits>

#include "testing/support.h"

namespace velkor::test {
namespace {

using namespace windows_backend;

using EnumerationTest = VelkorTest;

TEST_F(EnumerationTest, ScanAsksForPresentNetworkDevicesOfTheCurrentProfile) {
    // No device has been added: the request is made, and can be checked, on an empty machine.
    Enumerate();
    const auto& calls = standin::machine().calls.classDevs;
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].classGuid.has_value());
    const GUID& guid = *calls[0].classGuid;
    EXPECT_EQ(guid.Data1, 0x4D36E972u);
    EXPECT_EQ(guid.Data2, 0xE325u);
    EXPECT_EQ(guid.Data3, 0x11CEu);
    const uint8_t tail[8] = {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18};
    EXPECT_EQ(std::memcmp(guid.Data4, tail, 8), 0);
    EXPECT_TRUE(calls[0].enumeratorNull);
    EXPECT_EQ(calls[0].parent, nullptr);
    // DIGCF_PRESENT (0x02) and DIGCF_PROFILE (0x08) together.
    EXPECT_EQ(calls[0].flags, 0x0Au);
}

// A device that fails one of the conditions is left out of the list without failing the
// enumeration, which is why the dropped rows expect 0 records and not an error.
TEST_F(EnumerationTest, ScanKeepsOnlyPciAndUsbDevicesWithADriverKeyAndAReadableState) {
    struct Case {
        const char* what;
        std::optional<std::string> enumerator;
        std::optional<std::string> driverKey;
        bool stateReadable;
        bool kept;
        standin::PropertyFault enumeratorFault = standin::PropertyFault::None;
        standin::PropertyFault driverKeyFault = standin::PropertyFault::None;
    };
    const std::string key = DriverKey(7);
    // The enumerator must match whole and in upper case, so pci, PCIE and a name with a leading
    // blank are dropped. A driver key of 255 characters takes 256 bytes with its NUL and is kept;
    // one character more drops the device rather than cutting the key. The Grows rows let the size
    // be read and then fail the read itself.
    const Case cases[] = {
        {"PCI", "PCI", key, true, true},
        {"USB", "USB", key, true, true},
        {"lower case", "pci", key, true, false},
        {"mixed case", "Usb", key, true, false},
        {"longer name", "PCIE", key, true, false},
        {"leading blank", " PCI", key, true, false},
        {"other bus", "ROOT", key, true, false},
        {"no enumerator", std::nullopt, key, true, false},
        {"no driver key", "PCI", std::nullopt, true, false},
        {"empty driver key", "PCI", "", true, false},
        {"driver key of 255", "PCI", std::string(255, 'k'), true, true},
        {"driver key of 256", "PCI", std::string(256, 'k'), true, false},
        {"state unreadable", "PCI", key, false, false},
        {"enumerator unreadable once sized", "PCI", key, true, false, standin::PropertyFault::Grows},
        {"driver key unreadable once sized", "PCI", key, true, false, {}, standin::PropertyFault::Grows},
        {"enumerator of no bytes", "PCI", key, true, false, standin::PropertyFault::NoData},
        {"driver key of no bytes", "PCI", key, true, false, {}, standin::PropertyFault::NoData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Devices of earlier rows would otherwise stay in the machine and break the expected count
        // of 0 or 1.
        DestroySingletons();
        standin::Reset();
        standin::Device device;
        device.enumerator = c.enumerator;
        device.driverKey = c.driverKey;
        device.stateReadable = c.stateReadable;
        device.enumeratorFault = c.enumeratorFault;
        device.driverKeyFault = c.driverKeyFault;
        standin::AddDevice(device);
        const std::vector<NICInfo> records = Enumerate();
        ASSERT_EQ(records.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            // Shows that the longest key accepted, 255 characters, arrives uncut.
            EXPECT_EQ(std::string(records[0].DriverKey), *c.driverKey);
        }
    }
}

// The wireless words are compared with case, so WiFi and WIFI stay in the list while adapters 2
// and 3 leave it. The expected keys are 1, 4, 5 and 6, in scan order.
TEST_F(EnumerationTest, WirelessAdaptersLeaveTheNicListButKeepTheOrderOfTheOthers) {
    AddAdapter({.number = 1});
    AddAdapter({.number = 2, .lowerRange = "wifi,ethernet"});
    AddAdapter({.number = 3, .lowerRange = "ethernet,vwifi"});
    AddAdapter({.number = 4, .lowerRange = "WiFi"});
    AddAdapter({.number = 5, .lowerRange = "ETHERNET,WIFI"});
    // Without a LowerRange there is nothing to call the adapter wireless by, so it stays listed.
    auto noLowerRange = AddAdapter({.number = 6});
    standin::DeleteValue(noLowerRange.classKey + "\\Ndi\\Interfaces", "LowerRange");

    const std::vector<NICInfo> records = Enumerate();
    std::vector<std::string> keys;
    for (const NICInfo& info : records) keys.push_back(info.DriverKey);
    EXPECT_EQ(keys, (std::vector<std::string>{DriverKey(1), DriverKey(4), DriverKey(5), DriverKey(6)}));
}

TEST_F(EnumerationTest, RecordHoldsIdentifiersLinkDataAndZeroesEverythingElse) {
    auto adapter = AddAdapter({.number = 3});
    const NICInfo info = Enumerate().at(0);
    EXPECT_EQ(std::string(info.DriverKey), adapter.driverKey);
    EXPECT_EQ(std::string(info.DeviceInstanceID), adapter.deviceInstanceId);
    EXPECT_EQ(std::string(info.NetCfgInstanceId), adapter.netCfgInstanceId);
    EXPECT_EQ(std::string(info.MacAddress), "00-1B-21-0A-0B-03");
    EXPECT_EQ(Description(info), u"Test Ethernet Adapter");
    EXPECT_EQ(info.LinkSpeed, 1000);
    EXPECT_EQ(info.Connected, 1);
    EXPECT_EQ(info.Enabled, 1);
    // -1 marks a number that was not found; this adapter has none of the three properties.
    for (int32_t value : {info.JumboPacket, info.JumboEnableValue, info.JumboDisableValue, info.ReceiveBuffers,
                          info.ReceiveBuffersMax, info.ReceiveBuffersMin, info.ReceiveBuffersStep,
                          info.TransmitBuffers, info.TransmitBuffersMax, info.TransmitBuffersMin,
                          info.TransmitBuffersStep})
        EXPECT_EQ(value, -1);
    // Joined, the three keywords are empty only if each of them is.
    const NICParamKeywords keywords = Keywords(0);
    EXPECT_EQ(keywords.JumboKeyword + keywords.ReceiveBuffersKeyword + keywords.TransmitBuffersKeyword, "");

    // Text fields are zero after their NUL; padding and reserved bytes are zero.
    auto zeroAfterText = [](const char* field, std::size_t size) {
        // strnlen gives size when it meets no NUL, so length < size also proves that the text is
        // terminated. The bytes after it must be zero because other tests compare whole records
        // with memcmp, where leftovers would show as differences.
        const std::size_t length = strnlen(field, size);
        return length < size && std::all_of(field + length, field + size, [](char c) { return c == 0; });
    };
    EXPECT_TRUE(zeroAfterText(info.DriverKey, sizeof info.DriverKey));
    EXPECT_TRUE(zeroAfterText(info.DeviceInstanceID, sizeof info.DeviceInstanceID));
    EXPECT_TRUE(zeroAfterText(info.NetCfgInstanceId, sizeof info.NetCfgInstanceId));
    EXPECT_TRUE(zeroAfterText(info.MacAddress, sizeof info.MacAddress));
    const std::size_t units = Description(info).size();
    EXPECT_TRUE(std::all_of(info.Description + units, info.Description + 256, [](uint16_t u) { return u == 0; }));
    EXPECT_TRUE(std::all_of(info.Padding, info.Padding + 2, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(info.Reserved, info.Reserved + 512, [](uint8_t b) { return b == 0; }));
}

// The first Enum name is taken as the value that disables jumbo packets and the last as the one
// that enables them. For 30, 10, 20 that gives 30 and 20, where a choice by size would give 10 and
// 30.
TEST_F(EnumerationTest, JumboEnumValuesFollowEnumerationOrderNotNumbers) {
    auto adapter = AddAdapter();
    AddEnumProperty(adapter.classKey, "*JumboPacket", "10", {"30", "10", "20"});
    const NICInfo info = Enumerate().at(0);
    EXPECT_EQ(info.JumboPacket, 10);
    EXPECT_EQ(info.JumboDisableValue, 30);
    EXPECT_EQ(info.JumboEnableValue, 20);
    EXPECT_EQ(Keywords(0).JumboKeyword, "*JumboPacket");
}

// A candidate is accepted when it has both a current value and an Enum with names; the search then
// ends, and the keyword and the two values are filled in. The current value is stored as soon as
// it is read, before the Enum is looked at, so it can be set while the keyword stays empty.
TEST_F(EnumerationTest, JumboDiscoveryTriesCandidatesInListOrder) {
    struct Case {
        const char* what;
        std::function<void(const std::string& classKey)> arrange;
        int32_t current, disable, enable;
        const char* keyword;
    };
    // Numbers are read from the start of the text up to the first character that is no digit:
    // "9014 bytes" gives 9014 and "off" gives 0. A single Enum name is first and last at once,
    // hence three times 1514.
    const Case cases[] = {
        {"second candidate when the first is absent",
         [](const std::string& k) {
             // Both candidates are complete, so the order of the list decides. Had JumboPacket
             // been tried first, the row would read 1, 0, 1.
             AddEnumProperty(k, "MaxPacketSize", "1514", {"1514", "4088"});
             AddEnumProperty(k, "JumboPacket", "1", {"0", "1"});
         },
         1514, 1514, 4088, "MaxPacketSize"},
        {"value without Enum, no other candidate",
         [](const std::string& k) { standin::SetString(k, "*JumboPacket", "9014"); }, 9014, -1, -1, ""},
        {"rejected candidate's value stays when no later one is readable",
         [](const std::string& k) {
             // MaxPacketSize has an Enum key but no value of its own, so it is passed over and
             // cannot disturb the 9014 already stored.
             standin::SetString(k, "*JumboPacket", "9014");
             standin::CreateKey(k + "\\Ndi\\Params\\MaxPacketSize\\Enum");
         },
         9014, -1, -1, ""},
        {"later readable value overwrites a rejected one",
         [](const std::string& k) {
             // JumboPacket has no Enum either and is rejected too, but its value was readable and
             // replaces 9014 by 2.
             standin::SetString(k, "*JumboPacket", "9014");
             standin::SetString(k, "JumboPacket", "2");
         },
         2, -1, -1, ""},
        {"single Enum name gives equal numbers",
         [](const std::string& k) { AddEnumProperty(k, "*JumboPacket", "1514", {"1514"}); }, 1514, 1514, 1514,
         "*JumboPacket"},
        {"non-numeric Enum name gives 0",
         [](const std::string& k) { AddEnumProperty(k, "*JumboPacket", "off", {"off", "9014 bytes"}); }, 0, 0,
         9014, "*JumboPacket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DestroySingletons();
        standin::Reset();
        auto adapter = AddAdapter();
        c.arrange(adapter.classKey);
        const NICInfo info = Enumerate().at(0);
        EXPECT_EQ(info.JumboPacket, c.current);
        EXPECT_EQ(info.JumboDisableValue, c.disable);
        EXPECT_EQ(info.JumboEnableValue, c.enable);
        EXPECT_EQ(Keywords(0).JumboKeyword, c.keyword);
    }
}

// For each candidate the current value is read first, then max, min and step, and the reading
// stops at the first one missing. What was read by then stays in the record, but the keyword is
// set only when all four were found.
TEST_F(EnumerationTest, BufferRangesComeFromTheAcceptedCandidateOrStayPartial) {
    struct Case {
        const char* what;
        std::function<void(const std::string& classKey)> arrange;
        int32_t current, max, min, step;
        const char* keyword;
    };
    const Case cases[] = {
        {"complete description",
         [](const std::string& k) { AddRangeProperty(k, "*ReceiveBuffers", "512", "2048", "80", "8"); }, 512, 2048,
         80, 8, "*ReceiveBuffers"},
        {"step missing, no second candidate",
         [](const std::string& k) {
             // With step gone, max and min are already stored: 2048 and 80 stay, step is -1, and
             // the keyword remains empty.
             AddRangeProperty(k, "*ReceiveBuffers", "512", "2048", "80", "8");
             standin::DeleteValue(k + "\\Ndi\\Params\\*ReceiveBuffers", "step");
         },
         512, 2048, 80, -1, ""},
        {"min missing leaves only max",
         [](const std::string& k) {
             // step is still in the key with 8, yet comes out as -1, because the reading ends at
             // the missing min.
             AddRangeProperty(k, "*ReceiveBuffers", "512", "2048", "80", "8");
             standin::DeleteValue(k + "\\Ndi\\Params\\*ReceiveBuffers", "min");
         },
         512, 2048, -1, -1, ""},
        {"second candidate accepted after a partial first",
         [](const std::string& k) {
             // The partial first candidate leaves 512, 2048 and 80 behind; the complete second one
             // overwrites them all, so no record mixes the two.
             AddRangeProperty(k, "*ReceiveBuffers", "512", "2048", "80", "8");
             standin::DeleteValue(k + "\\Ndi\\Params\\*ReceiveBuffers", "step");
             AddRangeProperty(k, "RxBufferSize", "64", "256", "16", "4");
         },
         64, 256, 16, 4, "RxBufferSize"},
        {"first accepted, second not looked at",
         [](const std::string& k) {
             AddRangeProperty(k, "*ReceiveBuffers", "512", "2048", "80", "8");
             AddRangeProperty(k, "RxBufferSize", "64", "256", "16", "4");
         },
         512, 2048, 80, 8, "*ReceiveBuffers"},
        {"description without a current value",
         [](const std::string& k) {
             // Without a current value the candidate is skipped before its description is read, so
             // even max stays -1.
             AddRangeProperty(k, "*ReceiveBuffers", "512", "2048", "80", "8");
             standin::DeleteValue(k, "*ReceiveBuffers");
         },
         -1, -1, -1, -1, ""},
        {"numbers stored as REG_DWORD",
         [](const std::string& k) {
             // Strings and DWORDs may be mixed within one description.
             const std::string params = k + "\\Ndi\\Params\\*ReceiveBuffers";
             standin::SetDword(k, "*ReceiveBuffers", 512);
             standin::SetDword(params, "max", 4096);
             standin::SetString(params, "min", "80");
             // The DWORD 0xFFFFFFFF becomes -1 as a signed number. It looks like the mark for a
             // missing value, but it was read, so the candidate is accepted and the keyword set.
             standin::SetDword(params, "step", 0xFFFFFFFF);
         },
         512, 4096, 80, -1, "*ReceiveBuffers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DestroySingletons();
        standin::Reset();
        auto adapter = AddAdapter();
        c.arrange(adapter.classKey);
        const NICInfo info = Enumerate().at(0);
        EXPECT_EQ(info.ReceiveBuffers, c.current);
        EXPECT_EQ(info.ReceiveBuffersMax, c.max);
        EXPECT_EQ(info.ReceiveBuffersMin, c.min);
        EXPECT_EQ(info.ReceiveBuffersStep, c.step);
        EXPECT_EQ(Keywords(0).ReceiveBuffersKeyword, c.keyword);
        EXPECT_EQ(info.TransmitBuffers, -1) << "another property's fields were touched";
    }
}

// The receive fields must stay at -1: a mix-up of the two field groups, or of their keyword lists,
// would show there.
TEST_F(EnumerationTest, TransmitBuffersUseTheirOwnKeywordsAndFields) {
    auto adapter = AddAdapter();
    AddRangeProperty(adapter.classKey, "TxBufferSize", "256", "1024", "64", "64");
    const NICInfo info = Enumerate().at(0);
    EXPECT_EQ(info.TransmitBuffers, 256);
    EXPECT_EQ(info.TransmitBuffersMax, 1024);
    EXPECT_EQ(info.TransmitBuffersMin, 64);
    EXPECT_EQ(info.TransmitBuffersStep, 64);
    EXPECT_EQ(info.ReceiveBuffers, -1);
    EXPECT_EQ(Keywords(0).TransmitBuffersKeyword, "TxBufferSize");
}

// Strings 102 and 103 hold the candidate lists for the receive and the transmit buffers, separated
// by commas.
TEST_F(EnumerationTest, KeywordListsIgnoreEmptyEntriesAndMayBeEmpty) {
    auto adapter = AddAdapter();
    AddRangeProperty(adapter.classKey, "RxBufferSize", "64", "256", "16", "4");
    AddRangeProperty(adapter.classKey, "TxBufferSize", "64", "256", "16", "4");
    standin::machine().strings[102] = ",,RxBufferSize,,";
    // Commas alone make a list with no candidates, which is no error. The adapter does have a
    // complete TxBufferSize, so -1 shows that it was not looked for.
    standin::machine().strings[103] = ",,,";
    const NICInfo info = Enumerate().at(0);
    EXPECT_EQ(Keywords(0).ReceiveBuffersKeyword, "RxBufferSize");
    EXPECT_EQ(info.TransmitBuffers, -1);
    EXPECT_EQ(Keywords(0).TransmitBuffersKeyword, "");

    for (const standin::LoadStringCall& call : standin::machine().calls.loadStrings) {
        // The lists are resources of the library, so its own module must be named; a null instance
        // would mean the executable of the process.
        EXPECT_EQ(call.instance, standin::LibraryModule());
        EXPECT_EQ(call.bufferMax, 2048);
    }
}

// An adapter without a match in the table stays in the list, with its link fields left unread; all
// five records are expected.
TEST_F(EnumerationTest, AdapterTableMatchIsByteExact) {
    // Each record below has an entry that a looser comparison would take.
    AddAdapter({.number = 1, .listedInAdapterTable = false});
    auto otherCase = AddAdapter({.number = 2, .listedInAdapterTable = false});
    // Differs from the first entry added below only in the case of its last digit, a against A.
    standin::SetString(otherCase.classKey, "NetCfgInstanceId", "{00000000-0000-0000-0000-00000000000a}");
    auto noId = AddAdapter({.number = 3, .listedInAdapterTable = false});
    // Leaves the record with an empty id, which a comparison by prefix would match with every
    // entry.
    ASSERT_TRUE(standin::DeleteValue(noId.classKey, "NetCfgInstanceId"));
    auto prefixOfEntry = AddAdapter({.number = 4, .listedInAdapterTable = false});
    auto entryIsPrefix = AddAdapter({.number = 5, .listedInAdapterTable = false});
    // The entries in turn: the same id in other case, one that goes on with a 0 after the record's
    // id, and one that lacks the record's last character. The last two catch a prefix comparison
    // in either direction.
    for (const std::string& name : {std::string("{00000000-0000-0000-0000-00000000000A}"),
                                    prefixOfEntry.netCfgInstanceId + "0",
                                    entryIsPrefix.netCfgInstanceId.substr(0, entryIsPrefix.netCfgInstanceId.size() - 1)}) {
        standin::Adapter entry;
        entry.adapterName = name;
        standin::machine().adapters.push_back(entry);
    }

    const std::vector<NICInfo> records = Enumerate();
    ASSERT_EQ(records.size(), 5u);
    for (const NICInfo& info : records) {
        SCOPED_TRACE(info.DriverKey);
        EXPECT_EQ(Description(info), u"");
        EXPECT_STREQ(info.MacAddress, "");
        EXPECT_EQ(info.LinkSpeed, -1);
        EXPECT_EQ(info.Connected, 0);
    }
}

// Speeds come in bits per second and are stored in whole megabits, rounded down: 999,999 gives 0.
// 2,147,483,647 megabits is the largest that fits the field; one more gives -1, not a wrapped
// number.
TEST_F(EnumerationTest, LinkFieldsComeFromTheMatchingEntry) {
    struct Case {
        ULONG64 speed;
        // Up alone counts as connected; Down, Dormant and LowerLayerDown give 0. The speed has no
        // part in it, as the row with Up and -1 shows.
        IF_OPER_STATUS status;
        int32_t linkSpeed;
        uint8_t connected;
    };
    const Case cases[] = {
        {100000000ull, IfOperStatusUp, 100, 1},
        {10000000ull, IfOperStatusDown, 10, 0},
        {999999ull, IfOperStatusUp, 0, 1},
        {2147483647000000ull, IfOperStatusDormant, INT_MAX, 0},
        {2147483648000000ull, IfOperStatusUp, -1, 1},
        {~0ull, IfOperStatusLowerLayerDown, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        DestroySingletons();
        standin::Reset();
        AddAdapter();
        standin::machine().adapters[0].receiveLinkSpeed = c.speed;
        standin::machine().adapters[0].operStatus = c.status;
        const NICInfo info = Enumerate().at(0);
        EXPECT_EQ(info.LinkSpeed, c.linkSpeed);
        EXPECT_EQ(info.Connected, c.connected);
    }
}

// The field holds 255 units and a NUL. A cut that would part a surrogate pair moves one unit back:
// after 254 letters the pair would take units 255 and 256, so just the 254 letters stay. After 253
// letters it takes 254 and 255 and is kept.
TEST_F(EnumerationTest, MacIsAlwaysSixBytesAndDescriptionIsCutToFit) {
    const std::u16string a254(254, u'a'), a253(253, u'a');
    const std::u16string smiley = u"\U0001F600";  // D83D DE00
    const struct {
        const char* what;
        std::u16string description;
        std::u16string expected;
    } cases[] = {
        {"300 units", std::u16string(300, u'\u00e9'), std::u16string(255, u'\u00e9')},
        {"a pair across the cut goes whole", a254 + smiley + u"z", a254},
        {"a pair that ends at 255 stays", a253 + smiley + u"z", a253 + smiley},
        {"255 units and a pair", std::u16string(255, u'a') + smiley, std::u16string(255, u'a')},
        {"a lone high surrogate at the cut is the text's own", a254 + u"\xD83D" + u"z", a254 + u"\xD83D"},
        {"a pair that fits exactly", a253 + smiley, a253 + smiley},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DestroySingletons();
        standin::Reset();
        AddAdapter({.number = 1});
        standin::Adapter& entry = standin::machine().adapters[0];
        // Eight bytes with a stated length of 0: neither changes the result, which is made of the
        // first six.
        entry.physicalAddress = {0xDE, 0xAD, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04};
        entry.physicalAddressLength = 0;
        entry.description = c.description;
        // Another entry before it, so the match is not merely the first.
        standin::Adapter first;
        first.adapterName = "{other}";
        standin::machine().adapters.insert(standin::machine().adapters.begin(), first);

        const NICInfo info = Enumerate().at(0);
        EXPECT_STREQ(info.MacAddress, "DE-AD-BE-EF-01-02");
        EXPECT_EQ(Description(info), c.expected);
        // Checks the whole rest of the field, so a low surrogate left behind by the cut would be
        // found.
        EXPECT_TRUE(std::all_of(info.Description + c.expected.size(), std::end(info.Description),
                                [](uint16_t unit) { return unit == 0; }));
    }
}

// Entries of other interfaces, enough to outgrow the first 15,000-byte guess:
// each takes 448 bytes and its strings, as on Windows.
void FillAdapterTable() {
    // The fixed parts alone take 40 x 448 = 17,920 bytes, past the 15,000 of the first guess
    // before any string is counted.
    for (int i = 0; i < 40; ++i) {
        standin::Adapter other;
        other.adapterName = "{other-" + std::to_string(i) + "}";
        other.description = u"Some other interface with a long description";
        standin::machine().adapters.push_back(other);
    }
}

constexpr ULONG kAdapterFlags = 0x9F;  // prefixes and gateways; no unicast, anycast, multicast or DNS lists

// One fetch serves all records of an enumeration. It may take two calls, a guess that overflows
// and a retry with a larger size; the size that worked is the first guess of the next enumeration.
TEST_F(EnumerationTest, AdapterTableIsFetchedOncePerEnumerationStartingWithTheSizeThatLastWorked) {
    for (int n = 1; n <= 3; ++n) AddAdapter({.number = n});
    // Listed in the table in the opposite order to the scan.
    std::reverse(standin::machine().adapters.begin(), standin::machine().adapters.end());
    FillAdapterTable();
    // Bound to the machine's own list, so it follows the clearing further down and then shows the
    // second enumeration alone.
    const auto& calls = standin::machine().calls.adapters;

    std::vector<NICInfo> records = Enumerate();
    // Two calls for three adapters: the guess and its retry, not a query for each record.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].family, 0u);
    EXPECT_EQ(calls[0].flags, kAdapterFlags);
    EXPECT_TRUE(calls[0].reservedNull);
    EXPECT_FALSE(calls[0].bufferNull);
    EXPECT_EQ(calls[0].sizeIn, 15000u);
    EXPECT_EQ(calls[0].result, static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
    EXPECT_GT(calls[1].sizeIn, 15000u);
    EXPECT_EQ(calls[1].flags, kAdapterFlags);
    EXPECT_EQ(calls[1].result, 0u);
    const ULONG worked = calls[1].sizeIn;
    ASSERT_EQ(records.size(), 3u);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        // The table was reversed, so a match by position would give record 1 the address ending in
        // 03.
        EXPECT_EQ(records[n - 1].MacAddress, "00-1B-21-0A-0B-0" + std::to_string(n));
        EXPECT_EQ(records[n - 1].LinkSpeed, 1000);
    }

    standin::machine().calls.adapters.clear();
    const std::vector<NICInfo> again = Enumerate();
    ASSERT_EQ(calls.size(), 1u);
    // Starting again at 15,000 would overflow again and need a second call.
    EXPECT_EQ(calls[0].sizeIn, worked);
    EXPECT_EQ(calls[0].result, 0u);
    ASSERT_EQ(again.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&again[i], &records[i], sizeof(NICInfo)), 0) << i;
}

// The first enumeration finds no device and the second only a wireless one. The calls are not
// cleared in between, so the empty list at the end speaks for both.
TEST_F(EnumerationTest, AdapterTableIsNotFetchedWhenNoRecordNeedsIt) {
    Enumerate();
    AddAdapter({.number = 1, .lowerRange = "wifi"});
    EXPECT_EQ(Enumerate().size(), 0u);
    EXPECT_TRUE(standin::machine().calls.adapters.empty());
}

// A table that cannot be read does not fail the enumeration: the records are still built from the
// device and registry data. The call counts are for two records together; a query for each would
// double them. Only an overflow is tried again, any other error ends the fetch at once.
TEST_F(EnumerationTest, AdapterTableFailuresLeaveTheLinkFieldsUnread) {
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::size_t calls;  // the table is asked at most four times, whatever the number of records
    } faults[] = {
        {"keeps overflowing", [] { standin::machine().faults.adapterTable = standin::AdapterTableFault::AlwaysOverflow; }, 4},
        {"fails", [] { standin::machine().faults.adapterTable = standin::AdapterTableFault::Fail; }, 1},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.what);
        DestroySingletons();
        standin::Reset();
        AddAdapter({.number = 1});
        AddAdapter({.number = 2});
        FillAdapterTable();
        ASSERT_NE(GetNICConfiguration(), nullptr);
        fault.arrange();
        const std::vector<NICInfo> records = Enumerate();
        ASSERT_EQ(records.size(), 2u);
        for (const NICInfo& info : records) {
            EXPECT_EQ(info.LinkSpeed, -1);
            EXPECT_STREQ(info.MacAddress, "");
            EXPECT_EQ(info.Connected, 0);
            EXPECT_EQ(Description(info), u"");
        }
        // The id comes from the registry, not from the table, so it is there even for the second
        // record.
        EXPECT_STREQ(records[1].NetCfgInstanceId, "{00000000-0000-0000-0000-000000000002}") << "the record was still built";
        EXPECT_EQ(standin::machine().calls.adapters.size(), fault.calls);
        standin::machine().faults = {};
    }
}

// When the 15,000-byte guess cannot be allocated, the query is made with a null buffer and size 0.
// It overflows and reports the size needed, and the second call succeeds with a buffer of that
// size.
TEST_F(EnumerationTest, AdapterTableQueryGoesAheadWithoutTheFirstBuffer) {
    AddAdapter();
    // Makes the engine before the fault is set, so that just the enumeration runs under it.
    ASSERT_NE(GetNICConfiguration(), nullptr);
    standin::machine().faults.failAllocation = [](std::size_t bytes) { return bytes == 15000; };
    EXPECT_EQ(Enumerate().at(0).LinkSpeed, 1000);
    const auto& calls = standin::machine().calls.adapters;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].bufferNull);
    EXPECT_EQ(calls[0].sizeIn, 0u) << "a size offered without a buffer";
    EXPECT_EQ(calls[0].result, static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(calls[1].result, 0u);
}

// A device is disabled when the problem flag is set and the code is CM_PROB_DISABLED. Another
// code, such as 10 here, leaves it enabled, and a code without the flag is ignored.
TEST_F(EnumerationTest, OnlyTheDisabledProblemMarksADeviceDisabled) {
    struct Case {
        ULONG status;
        ULONG problem;
        uint8_t enabled;
    };
    const Case cases[] = {
        {0x0180200A | DN_HAS_PROBLEM, CM_PROB_DISABLED, 0},
        {0x0180200A | DN_HAS_PROBLEM, 10, 1},
        {0x0180200A, CM_PROB_DISABLED, 1},
        {0x0180200A, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        DestroySingletons();
        standin::Reset();
        auto adapter = AddAdapter();
        standin::GetDevice(adapter.devInst).status = c.status;
        standin::GetDevice(adapter.devInst).problem = c.problem;
        EXPECT_EQ(Enumerate().at(0).Enabled, c.enabled);
    }
}

// The device is set up as disabled, so a read that worked would give 0; the 1 comes from the
// failed read. The scan's own read has to succeed, or the device would not be listed at all.
TEST_F(EnumerationTest, StateUnreadableAfterTheScanCountsAsEnabled) {
    auto adapter = AddAdapter();
    // Call 1 is the scan's; the disabled test's read is the second.
    standin::machine().faults.failDevNodeStatusCall = 2;
    standin::GetDevice(adapter.devInst).status |= DN_HAS_PROBLEM;
    standin::GetDevice(adapter.devInst).problem = CM_PROB_DISABLED;
    EXPECT_EQ(Enumerate().at(0).Enabled, 1);
}

TEST_F(EnumerationTest, EachEnumerationReleasesTheSetItReplaces) {
    AddAdapter();
    for (int i = 0; i < 5; ++i) {
        Enumerate();
        // One set stays open after each scan. A count that grew with i would mean that the
        // replaced sets are not released.
        EXPECT_EQ(standin::machine().counters.liveDeviceSets, 1);
    }
    standin::machine().faults.classDevsFail = true;
    int count = 0;
    EXPECT_EQ(EnumNIC(&count), NIC_ERR_DEVICE_SCAN);
    // The failed scan opened no set of its own, and the one from the fifth enumeration is released
    // all the same.
    EXPECT_EQ(standin::machine().counters.liveDeviceSets, 0);
}

// Without memory for a buffer the scan cannot tell a device from no device,
// nor a record's link data from none: the enumeration fails as out of memory
// rather than report a smaller machine.
TEST_F(EnumerationTest, NoMemoryForABufferFailsTheEnumeration) {
    // The faults pick allocations by size. 4 bytes are the three letters of PCI and the NUL; a
    // limit of 440 lets small buffers through but stops both the 15,000-byte guess and the larger
    // retry.
    const struct {
        const char* what;
        std::function<bool(std::size_t)> fails;
    } faults[] = {
        {"a device property (\"PCI\" and its NUL)", [](std::size_t bytes) { return bytes == 4; }},
        {"any adapter-table buffer", [](std::size_t bytes) { return bytes > 440; }},
        {"every platform allocation", [](std::size_t) { return true; }},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.what);
        DestroySingletons();
        standin::Reset();
        AddAdapter({.number = 1});
        AddAdapter({.number = 2});
        FillAdapterTable();
        int count = 0;
        // A good enumeration comes first, so that there is a list of two records for the failing
        // one to drop.
        ASSERT_EQ(EnumNIC(&count), NIC_SUCCESS);
        ASSERT_EQ(count, 2);
        standin::machine().faults.failAllocation = fault.fails;
        // A value no enumeration here would give, to show that a failed call leaves the caller's
        // count untouched.
        count = 7;
        EXPECT_EQ(EnumNIC(&count), NIC_ERR_NO_MEMORY);
        EXPECT_EQ(count, 7);
        NICInfo info;
        EXPECT_EQ(GetNICInfo(0, &info), NIC_ERR_INDEX) << "no list is left behind";
        standin::machine().faults = {};
    }
}

}  // namespace
}  // namespace velkor::test
