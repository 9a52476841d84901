// The stand-in machine answers the Win32 protocols the library depends on the
// way Windows documents them: buffer-size negotiation, error codes, handle
// lifetimes. A stand-in that is kinder than Windows would hide the library's
// faults, so these pin down the unkind parts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/alloc.h"
#include "platform/standin/machine.h"
#include "resources/keywords.h"

namespace {

using namespace standin;

// Used in two roles: the scripting calls take it as it stands, and RegOpenKeyExA takes it below
// HKEY_LOCAL_MACHINE, so both must start from the same root for a test to find what it scripted.
constexpr char kKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\0001";
// Buffers are filled with this before a call, so a byte the call wrote can be told from one it
// left alone. It lies outside ASCII, so no text used here contains it. Checks cast to BYTE first:
// in a signed char 0xCD is -51, which would never equal 205.
constexpr BYTE kGuard = 0xCD;

// The machine is shared by the whole process, so the fixture resets it on both sides of a test;
// otherwise keys, devices, faults or open handles left by one test would show up in the next one's
// counters and lists.
class StandinTest : public ::testing::Test {
protected:
    // Recording has to be on for the tests that read machine().calls. The counters do not depend
    // on it, as the test that turns it off again shows.
    void SetUp() override {
        Reset();
        machine().recording = true;
    }
    // Recording is switched off by hand because Reset() leaves that switch as it is:
    // ResetForgetsEverything still finds calls logged after its own Reset().
    void TearDown() override {
        machine().recording = false;
        Reset();
    }

    // Opens a key that is expected to exist; the caller closes the handle. A failure is reported
    // with EXPECT, since a fatal gtest assertion cannot be used in a function that returns a
    // value, so the test then carries on with whatever key holds. The open is recorded like any
    // other and counts in tests that index keyOpens.
    HKEY Open(const char* path, REGSAM access = KEY_READ) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, access, &key), ERROR_SUCCESS) << path;
        return key;
    }
};

// ------------------------------------------------------------------ registry

TEST_F(StandinTest, EnumValueNeedsRoomForNameAndTerminator) {
    // bufferChars is the size told to the function, with the NUL counted in; the real buffer is
    // longer.
    struct Case {
        std::size_t nameLength;
        DWORD bufferChars;
        LSTATUS expected;
    };
    // A name of 255 characters and its NUL fill 256 exactly, while 256 characters would need 257.
    // The nameless default value still needs one character for its NUL.
    const Case cases[] = {
        {255, 256, ERROR_SUCCESS},
        {256, 256, ERROR_MORE_DATA},
        {300, 256, ERROR_MORE_DATA},
        {0, 1, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        // Starting from an empty machine leaves one value under the key, so index 0 is that value
        // and index 1 is already past the end.
        Reset();
        const std::string name(c.nameLength, 'N');
        SetDword(kKey, name, 0x01020304);
        HKEY key = Open(kKey);

        // Sixteen bytes beyond the size given to the function catch a write past the end without
        // touching memory the test does not own.
        std::vector<char> buffer(c.bufferChars + 16, static_cast<char>(kGuard));
        // This goes in as room including the NUL and comes out as length without it: for the first
        // case 256 goes in and 255 comes back.
        DWORD chars = c.bufferChars;
        DWORD type = 0;
        BYTE data[8] = {};
        DWORD dataBytes = sizeof(data);
        EXPECT_EQ(RegEnumValueA(key, 0, buffer.data(), &chars, nullptr, &type, data, &dataBytes), c.expected)
            << c.nameLength;
        for (std::size_t i = c.bufferChars; i < buffer.size(); ++i)
            ASSERT_EQ(static_cast<BYTE>(buffer[i]), kGuard) << "written past the name buffer at " << i;
        if (c.expected == ERROR_SUCCESS) {
            EXPECT_EQ(std::string(buffer.data(), c.nameLength), name);
            EXPECT_EQ(buffer[c.nameLength], '\0');
            EXPECT_EQ(chars, c.nameLength);
            EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
            EXPECT_EQ(dataBytes, 4u);
            // The DWORD 0x01020304 is stored low byte first, so the bytes read 04 03 02 01.
            EXPECT_EQ(data[0], 0x04);
            EXPECT_EQ(data[3], 0x01);
        } else {
            EXPECT_EQ(static_cast<BYTE>(buffer[0]), kGuard) << "a name that does not fit is not written at all";
        }
        // The first call may have replaced the count with the name's length, so the room has to be
        // stated again before the buffer is reused.
        chars = c.bufferChars;
        EXPECT_EQ(RegEnumValueA(key, 1, buffer.data(), &chars, nullptr, nullptr, nullptr, nullptr),
                  ERROR_NO_MORE_ITEMS);
        RegCloseKey(key);
    }
}

// Walks the usual protocol on one value: ask for the size, try a buffer that is too small, then
// one with room to spare.
TEST_F(StandinTest, QueryValueNegotiatesSizeAndCopiesRawBytes) {
    // Stored without a terminator, as a careless writer may leave a string:
    // the reader gets exactly these bytes and must cope.
    SetValue(kKey, "DriverDesc", REG_SZ, {'N', 'I', 'C'});
    // Unlike the value above, this one is stored with its NUL, which is why the size read back
    // further down is 8 for a text of 7 letters.
    SetString(kKey, "", "default");
    HKEY key = Open(kKey);

    DWORD type = 0, size = 0;
    // With no data buffer the call only reports type and size, and that counts as success, not as
    // ERROR_MORE_DATA.
    EXPECT_EQ(RegQueryValueExA(key, "DriverDesc", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

    BYTE small[2] = {kGuard, kGuard};
    // Two bytes for a value of three: the call must fail, raise size to the 3 it needs and copy
    // nothing, not even the part that would fit.
    size = 2;
    EXPECT_EQ(RegQueryValueExA(key, "DriverDesc", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(small[0], kGuard);

    // Two bytes more than the value needs, so that a NUL added behind the three stored bytes would
    // land on exact[3] and be noticed.
    BYTE exact[5] = {kGuard, kGuard, kGuard, kGuard, kGuard};
    size = sizeof(exact);
    EXPECT_EQ(RegQueryValueExA(key, "DriverDesc", nullptr, &type, exact, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(exact, "NIC", 3), 0);
    EXPECT_EQ(exact[3], kGuard) << "no terminator may be added";

    // A null name and an empty name must both reach the default value. The size is set again in
    // each round because the call before overwrote it with the value's length.
    for (const char* defaultName : {static_cast<const char*>(nullptr), ""}) {
        char text[16] = {};
        size = sizeof(text);
        EXPECT_EQ(RegQueryValueExA(key, defaultName, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
                  ERROR_SUCCESS);
        EXPECT_STREQ(text, "default");
        EXPECT_EQ(size, 8u);
    }
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// A lookup under another spelling must find the value, and a write under another spelling must
// change it in place: no second value, no new position, and the first spelling kept.
TEST_F(StandinTest, NamesIgnoreCaseAndRewritesKeepTheirPlace) {
    SetString("Software\\Vendor", "*JumboPacket", "1514");
    SetString("Software\\Vendor", "RxBufferSize", "256");
    // The path is spelled differently from the one scripted, so key names are matched without
    // regard to case as well as value names.
    HKEY key = Open("SOFTWARE\\vendor", KEY_READ | KEY_SET_VALUE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "*jumbopacket", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);

    const BYTE jumbo[] = "9014";
    // sizeof counts the NUL of the literal, so five bytes are stored for the four digits.
    EXPECT_EQ(RegSetValueExA(key, "*JUMBOPACKET", 0, REG_SZ, jumbo, sizeof(jumbo)), ERROR_SUCCESS);
    // The names come back in the order they were created, so a rewrite done as delete and add
    // would move *JumboPacket behind RxBufferSize and fail here.
    EXPECT_EQ(ValueNames("software\\VENDOR"), (std::vector<std::string>{"*JumboPacket", "RxBufferSize"}));
    EXPECT_EQ(GetValue("Software\\Vendor", "*JumboPacket")->data, std::vector<uint8_t>(jumbo, jumbo + sizeof(jumbo)));
    RegCloseKey(key);
}

TEST_F(StandinTest, OpenKeyNeverCreatesAndRecordsEveryAttempt) {
    CreateKey("SYSTEM\\Present");
    // Starts out as a non-null value, its own address, so that finding null afterwards proves the
    // failing call cleared it.
    HKEY key = reinterpret_cast<HKEY>(&key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Absent", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_FALSE(KeyExists("SYSTEM\\Absent"));

    HKEY parent = Open("SYSTEM", KEY_READ);
    HKEY child = nullptr;
    // A path can also be opened relative to another key's handle. The handle returned is a new one
    // and has to be closed on its own.
    EXPECT_EQ(RegOpenKeyExA(parent, "present", 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &child), ERROR_SUCCESS);
    EXPECT_NE(child, parent);
    // Only the two opens that succeeded count as open handles; the failed one raised nothing.
    EXPECT_EQ(machine().counters.openKeys, 2);

    // Failed attempts are recorded too, so three entries are expected: Absent, SYSTEM and present.
    // The path is kept as the caller passed it, which is why the last entry reads "present" and
    // not the full path.
    const auto& opens = machine().calls.keyOpens;
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[0].path, "SYSTEM\\Absent");
    EXPECT_EQ(opens[0].result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(opens[2].path, "present");
    EXPECT_EQ(opens[2].access, static_cast<REGSAM>(KEY_QUERY_VALUE | KEY_SET_VALUE));

    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
    // Closing the same handle twice must fail the second time and must not lower the counter
    // again, or the final count would end at -1.
    EXPECT_EQ(RegCloseKey(child), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);
    EXPECT_EQ(machine().counters.openKeys, 0);
}

TEST_F(StandinTest, WritesNeedWriteAccess) {
    // open and set are the results expected from the two calls in turn; set means nothing in a row
    // whose open is refused.
    struct Case {
        REGSAM access;
        bool denyWrites;
        bool failSetValue;
        LSTATUS open;
        LSTATUS set;
    };
    // Denied registry writes show at the open when write access is asked for (third row), and at
    // the write when only read access was asked for (fourth row). failSetValue lets the open
    // through and refuses just the write, as the last row shows for a handle that does hold the
    // right.
    const Case cases[] = {
        {KEY_READ | KEY_SET_VALUE, false, false, ERROR_SUCCESS, ERROR_SUCCESS},
        {KEY_READ, false, false, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
        {KEY_WRITE, true, false, ERROR_ACCESS_DENIED, 0},
        {KEY_READ, true, false, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
        {KEY_READ | KEY_SET_VALUE, false, true, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        Reset();
        CreateKey(kKey);
        machine().faults.denyRegistryWrites = c.denyWrites;
        machine().faults.failSetValue = c.failSetValue;
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, c.access, &key), c.open) << c.access;
        // There is no handle to write through or to close when the open was refused, so the rest
        // of the round is skipped.
        if (c.open != ERROR_SUCCESS) continue;
        const BYTE value[] = {1, 0, 0, 0};
        EXPECT_EQ(RegSetValueExA(key, "RxBufferSize", 0, REG_DWORD, value, sizeof(value)), c.set) << c.access;
        // A refused write must leave nothing behind: the value exists exactly when the write
        // reported success.
        EXPECT_EQ(GetValue(kKey, "RxBufferSize").has_value(), c.set == ERROR_SUCCESS);
        RegCloseKey(key);
    }
}

// What reading a tree of keys in few calls rests on: a key's counts and
// longest lengths (characters without the NUL, data in bytes), and subkey
// names that, like value names, need room for their NUL.
TEST_F(StandinTest, KeyInfoCountsAndMeasuresAndSubkeyNamesNeedRoomForTheirTerminator) {
    // The longest name and the largest data are measured separately: "ParamDesc" has 9 characters
    // against 8 in "Optional", and its text takes 12 bytes and a NUL against 4 for the DWORD.
    SetString(kKey, "ParamDesc", "Flow Control");
    SetDword(kKey, "Optional", 0);
    CreateKey(std::string(kKey) + "\\enum");
    CreateKey(std::string(kKey) + "\\" + std::string(255, 'k'));
    HKEY key = Open(kKey);
    DWORD subkeys = 0, longestSubkey = 0, values = 0, longestName = 0, largestData = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr, &values,
                               &longestName, &largestData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 2u);
    EXPECT_EQ(longestSubkey, 255u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(longestName, 9u);
    EXPECT_EQ(largestData, 13u) << "the text and its NUL";

    // Index 0 is "enum", whose 4 letters need room for 5, and index 1 is the name of 255 letters,
    // which needs 256. Index 2 is past the last subkey, so even a large buffer gets
    // ERROR_NO_MORE_ITEMS.
    const struct {
        DWORD index;
        DWORD bufferChars;
        LSTATUS expected;
    } cases[] = {{0, 5, ERROR_SUCCESS}, {0, 4, ERROR_MORE_DATA}, {1, 256, ERROR_SUCCESS}, {1, 255, ERROR_MORE_DATA},
                 {2, 256, ERROR_NO_MORE_ITEMS}};
    for (const auto& c : cases) {
        std::vector<char> buffer(c.bufferChars + 8, static_cast<char>(kGuard));
        DWORD chars = c.bufferChars;
        EXPECT_EQ(RegEnumKeyExA(key, c.index, buffer.data(), &chars, nullptr, nullptr, nullptr, nullptr), c.expected)
            << c.index << " " << c.bufferChars;
        for (std::size_t i = c.bufferChars; i < buffer.size(); ++i)
            ASSERT_EQ(static_cast<BYTE>(buffer[i]), kGuard) << "written past the name buffer at " << i;
        if (c.expected == ERROR_SUCCESS) {
            // As with value names, the count that comes back leaves out the NUL that the room had
            // to include.
            EXPECT_EQ(chars, c.index == 0 ? 4u : 255u);
        }
    }
    RegCloseKey(key);

    // KEY_READ includes the right to enumerate subkeys, but KEY_QUERY_VALUE alone does not. The
    // open therefore succeeds and the refusal comes only from the enumeration.
    HKEY valuesOnly = Open(kKey, KEY_QUERY_VALUE);
    DWORD chars = 16;
    char name[16];
    EXPECT_EQ(RegEnumKeyExA(valuesOnly, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(valuesOnly);
}

TEST_F(StandinTest, DeletingAValueNeedsWriteAccessAndAValue) {
    SetString(kKey, "NetworkAddress", "02AA11BB22CC");
    SetString(kKey, "VlanID", "0");
    HKEY reader = Open(kKey, KEY_READ);
    // The refused deletion must leave the value in place; the writer's deletion below relies on
    // still finding it.
    EXPECT_EQ(RegDeleteValueA(reader, "NetworkAddress"), ERROR_ACCESS_DENIED);
    RegCloseKey(reader);
    HKEY writer = Open(kKey, KEY_READ | KEY_SET_VALUE);
    // Deleting matches names without regard to case, so the second attempt, in the original
    // spelling, finds nothing left.
    EXPECT_EQ(RegDeleteValueA(writer, "networkaddress"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(writer, "NetworkAddress"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(writer);
    EXPECT_EQ(ValueNames(kKey), std::vector<std::string>{"VlanID"});
}

// A handle belongs to the key it was opened on, not to the path. OpenKey in state.h holds a weak
// reference for this, which expires once the key's node is gone.
TEST_F(StandinTest, HandleToDeletedKeyFailsCleanly) {
    SetString(kKey, "DriverDesc", "NIC");
    HKEY key = Open(kKey, KEY_READ | KEY_SET_VALUE);
    // Deletes an ancestor several levels up, so the open key goes away as part of the subtree and
    // not by its own name.
    ASSERT_TRUE(DeleteKey("SYSTEM\\CurrentControlSet"));
    // Puts a key back at the same path, so that a handle which looked its path up again would
    // wrongly succeed below.
    SetString(kKey, "DriverDesc", "a new key at the same path");

    DWORD size = 0;
    // Only failure is demanded here, not a particular error code.
    EXPECT_NE(RegQueryValueExA(key, "DriverDesc", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_NE(RegSetValueExA(key, "DriverDesc", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
    // The text has 26 characters and a NUL. Had the empty write through the old handle reached the
    // new key, the size would be 0.
    EXPECT_EQ(GetValue(kKey, "DriverDesc")->data.size(), 27u);
    // The handle itself stays open after its key is deleted, so it still has to be closed and
    // closing it succeeds.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// ------------------------------------------------------------------- devices

TEST_F(StandinTest, PropertyReadNeedsTwoCallsWithRoomForTheTerminator) {
    Device nic;
    nic.enumerator = "PCI";
    // An empty driver key is a property that exists with no text. That differs from a property
    // that is not set, which the end of this test produces with reset().
    nic.driverKey = "";
    const DEVINST id = AddDevice(nic);
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA data{};
    // The size field must be filled in before the enumeration call, which refuses a structure
    // whose size does not match.
    data.cbSize = sizeof(data);
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
    EXPECT_EQ(data.DevInst, id);

    DWORD required = 0;
    // The sizing call reports failure even though it did its job. Callers must look at
    // ERROR_INSUFFICIENT_BUFFER and the required size, here 3 letters and a NUL, instead of the
    // return value.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_ENUMERATOR_NAME, nullptr, nullptr, 0, &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(required, 4u);

    BYTE buffer[8];
    std::memset(buffer, kGuard, sizeof(buffer));
    // Three bytes would hold the letters but not the NUL, so the call fails and leaves the buffer
    // as it was.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_ENUMERATOR_NAME, nullptr, buffer, 3, &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(buffer[0], kGuard);

    DWORD type = 0;
    // Exactly four bytes are enough, and the guard at index 4 shows that nothing was written
    // behind them.
    EXPECT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_ENUMERATOR_NAME, &type, buffer, 4, &required));
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "PCI");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(buffer[4], kGuard);

    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_DRIVER, nullptr, nullptr, 0, &required));
    EXPECT_EQ(required, 1u) << "an empty string still needs its terminator";

    // The device is changed while the set is open, and the next read notices: the set fixes which
    // devices are listed, not what their properties hold.
    GetDevice(id).enumerator.reset();
    // A property the device lacks and a property code the machine has no answer for give the same
    // error, so a caller cannot tell them apart.
    for (DWORD property : {static_cast<DWORD>(SPDRP_ENUMERATOR_NAME), static_cast<DWORD>(0x7F)}) {
        EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &data, property, nullptr, buffer, sizeof(buffer), nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    }
    // Three reads of the enumerator name, one of the driver key and two in the loop make six.
    // Index 2 is therefore the read with exactly four bytes.
    ASSERT_EQ(machine().calls.properties.size(), 6u);
    EXPECT_TRUE(machine().calls.properties[0].bufferNull);
    EXPECT_EQ(machine().calls.properties[2].bufferSize, 4u);
    SetupDiDestroyDeviceInfoList(set);
}

// Stands for a property that is longer again whenever it is read. A caller that keeps retrying
// until the buffer is large enough would never finish, so it has to limit its attempts.
TEST_F(StandinTest, AGrowingPropertyCanBeSizedButNeverRead) {
    Device nic;
    nic.enumerator = "PCI";
    nic.driverKey = "{net}\\0001";
    nic.driverKeyFault = PropertyFault::Grows;
    AddDevice(nic);
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));

    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_DRIVER, nullptr, nullptr, 0, &required));
    // Ten characters in {net}\0001 and the NUL.
    EXPECT_EQ(required, 11u);
    BYTE buffer[64];
    std::memset(buffer, kGuard, sizeof(buffer));
    // The first size is exactly what the sizing call asked for and the second is far more than
    // that; both must be turned down with the buffer untouched.
    for (DWORD size : {11u, static_cast<DWORD>(sizeof(buffer))}) {
        EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_DRIVER, nullptr, buffer, size, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(buffer[0], kGuard);
    }
    // The other property reads as usual.
    EXPECT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_ENUMERATOR_NAME, nullptr, buffer, 4, nullptr));
    SetupDiDestroyDeviceInfoList(set);
}

// The set keeps the devices that were present when it was made, while the status call looks at the
// device as it is now. The two can therefore disagree about the same device.
TEST_F(StandinTest, DeviceSetIsASnapshotOfPresentDevices) {
    const DEVINST first = AddDevice({});
    Device absent;
    absent.present = false;
    AddDevice(absent);
    const DEVINST third = AddDevice({});
    // No device was given this number, and the scripting interface answers an unknown number by
    // throwing instead of returning an error code.
    EXPECT_THROW(GetDevice(third + 1), std::out_of_range);

    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    EXPECT_EQ(machine().counters.liveDeviceSets, 1);
    GetDevice(first).known = false;  // gone from the platform, still in the set

    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    // The absent device is left out without a gap: index 0 gives first, index 1 gives third, and
    // index 2 ends the loop.
    std::vector<DEVINST> listed;
    DWORD index = 0;
    while (SetupDiEnumDeviceInfo(set, index++, &data)) listed.push_back(data.DevInst);
    // The loop stops on any failure, so only the last error shows that it ended because the list
    // ran out.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(listed, (std::vector<DEVINST>{first, third}));

    ULONG status = 0, problem = 0;
    // The device is still listed in the set but can no longer be reached, a case the library has
    // to survive between listing a device and asking for its status.
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, first, 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, third, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(status, Device{}.status);

    // A structure size that is off by four bytes is refused, even though index 0 exists.
    data.cbSize = sizeof(data) - 4;
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));

    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    // The second destroy of the same set must fail and leave the counter at 0.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(machine().counters.liveDeviceSets, 0);

    // Failure is reported as INVALID_HANDLE_VALUE, which is not null, so a caller that tests for
    // null would go on with a bad handle.
    machine().faults.classDevsFail = true;
    EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
    EXPECT_EQ(machine().counters.liveDeviceSets, 0);
}

TEST_F(StandinTest, ClassInstallerDisablesAndEnablesWithInstalledParams) {
    const DEVINST id = AddDevice({});
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));

    // This call fails and changes nothing, but it still counts as the first class installer call
    // for the numbered fault further down.
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &data)) << "no parameters installed yet";
    EXPECT_FALSE(IsDisabled(GetDevice(id)));

    // Installs the parameters for the device and then runs the installer on them. The installer is
    // not called when installing the parameters fails, so the lambda returns true only if both
    // steps worked.
    auto change = [&](DWORD stateChange) {
        SP_PROPCHANGE_PARAMS params{};
        // The header's cbSize covers the header alone, whereas the size passed to the install call
        // covers the whole parameter structure.
        params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
        params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
        params.StateChange = stateChange;
        params.Scope = DICS_FLAG_GLOBAL;
        return SetupDiSetClassInstallParamsA(set, &data, &params.ClassInstallHeader, sizeof(params)) &&
               SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &data);
    };
    EXPECT_TRUE(change(DICS_DISABLE));
    EXPECT_TRUE(IsDisabled(GetDevice(id)));
    EXPECT_EQ(GetDevice(id).problem, static_cast<ULONG>(CM_PROB_DISABLED));
    EXPECT_TRUE(change(DICS_ENABLE));
    EXPECT_FALSE(IsDisabled(GetDevice(id)));
    // Enabling has to clear the problem flag as well, or the device would go on reporting a
    // problem it no longer has.
    EXPECT_EQ(GetDevice(id).status & DN_HAS_PROBLEM, 0u);

    // Only installing parameters adds to this list, so the bare installer call at the top left no
    // entry.
    ASSERT_EQ(machine().calls.classInstallParams.size(), 2u);
    EXPECT_EQ(machine().calls.classInstallParams[0].params.StateChange, static_cast<DWORD>(DICS_DISABLE));
    EXPECT_EQ(machine().calls.classInstallParams[0].devInst, id);

    machine().faults.failCallClassInstallerCall = 4;  // the next call: three were made
    // The parameters are installed but the installer call fails, and the device must stay enabled.
    EXPECT_FALSE(change(DICS_DISABLE));
    EXPECT_FALSE(IsDisabled(GetDevice(id)));
    SetupDiDestroyDeviceInfoList(set);
}

// ----------------------------------------------------------------- IP Helper

TEST_F(StandinTest, AdapterTableNegotiatesSizeAndStaysInsideTheBuffer) {
    // With no adapters scripted the answer is ERROR_NO_DATA, not a size of zero to allocate.
    ULONG size = 0;
    EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size), static_cast<ULONG>(ERROR_NO_DATA));

    Adapter first;
    first.adapterName = "{11111111-2222-3333-4444-555555555555}";
    first.description = u"Wired NIC";
    // Eight bytes are scripted although the entry later reports a length of 6, so a reader must go
    // by the length and not by the bytes it finds in the array.
    first.physicalAddress = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E, 0x77, 0x88};
    Adapter second;
    second.adapterName = "{B}";
    second.operStatus = IfOperStatusDown;
    second.receiveLinkSpeed = 100000000ull;
    machine().adapters = {first, second};

    size = 0;
    EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size), static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
    // Kept apart because size is overwritten by the calls that follow. It must be at least 959:
    // two entries of 448, then 39 bytes for the first name, 20 for its description and 4 for
    // "{B}", each with its NUL.
    const ULONG needed = size;
    // Each entry takes the 448 bytes of the Windows x64 layout, then its strings.
    EXPECT_GE(needed, 2 * 448u + first.adapterName.size() + 1 + sizeof(u"Wired NIC") + 4);

    constexpr std::size_t kGuardBytes = 64;
    // Storage made of 64-bit words gives the table the alignment its pointers and 64-bit fields
    // need. The extra word makes up for the division rounding down, so at least 64 guard bytes
    // follow the table.
    std::vector<uint64_t> storage((needed + kGuardBytes) / sizeof(uint64_t) + 1);
    auto* bytes = reinterpret_cast<BYTE*>(storage.data());
    std::memset(bytes, kGuard, storage.size() * sizeof(uint64_t));
    auto* table = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(bytes);

    // One byte short must be refused as a whole, with the full size reported again so that the
    // caller can retry.
    size = needed - 1;
    EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, table, &size), static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, needed);
    EXPECT_EQ(bytes[0], kGuard) << "a buffer that is too small stays untouched";

    // The size reported is enough as it stands, and nothing may be written past it; the loop below
    // checks the guard bytes from there to the end of the storage.
    size = needed;
    ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr, table, &size),
              static_cast<ULONG>(ERROR_SUCCESS));
    for (std::size_t i = needed; i < storage.size() * sizeof(uint64_t); ++i)
        ASSERT_EQ(bytes[i], kGuard) << "written past the size given at " << i;

    const IP_ADAPTER_ADDRESSES* entry = table;
    EXPECT_EQ(entry->Length, 448u);
    // The strings lie in the caller's buffer too, the first one directly behind its entry, so they
    // stay valid only as long as that buffer.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(entry->AdapterName), bytes + 448);
    // Neither adapter was given an index in this test; they come out as 1 and 2 in table order.
    EXPECT_EQ(entry->IfIndex, 1u);
    EXPECT_STREQ(entry->AdapterName, first.adapterName.c_str());
    EXPECT_EQ(std::u16string(entry->Description), first.description);
    EXPECT_EQ(std::memcmp(entry->PhysicalAddress, first.physicalAddress.data(), 8), 0);
    EXPECT_EQ(entry->PhysicalAddressLength, 6u);
    // Entries are reached through Next and never by stepping the pointer, because strings lie
    // between them: the second can start no earlier than byte 507, that is 448 + 39 + 20.
    entry = entry->Next;
    ASSERT_NE(entry, nullptr);
    EXPECT_GE(reinterpret_cast<const BYTE*>(entry), bytes);
    EXPECT_LE(reinterpret_cast<const BYTE*>(entry + 1), bytes + needed);
    EXPECT_GE(static_cast<std::size_t>(reinterpret_cast<const BYTE*>(entry) - bytes),
              448 + first.adapterName.size() + 1 + (first.description.size() + 1) * 2)
        << "the second entry overlaps the first one's room or strings";
    EXPECT_EQ(entry->IfIndex, 2u);
    EXPECT_STREQ(entry->AdapterName, "{B}");
    EXPECT_EQ(std::u16string(entry->Description), u"");
    EXPECT_EQ(entry->OperStatus, IfOperStatusDown);
    EXPECT_EQ(entry->ReceiveLinkSpeed, 100000000ull);
    EXPECT_EQ(entry->Next, nullptr);

    struct Case {
        AdapterTableFault fault;
        ULONG expected;
    };
    // The first fault claims the buffer is too small although it was just large enough, which
    // would keep a caller without a retry limit going round. The second fails outright.
    for (const Case& c : {Case{AdapterTableFault::AlwaysOverflow, ERROR_BUFFER_OVERFLOW},
                          Case{AdapterTableFault::Fail, ERROR_NOT_ENOUGH_MEMORY}}) {
        machine().faults.adapterTable = c.fault;
        size = needed;
        EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, table, &size), c.expected);
    }
    // The last fault is still set, so this answer also shows that a missing size pointer is
    // noticed before the fault applies.
    EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, table, nullptr), static_cast<ULONG>(ERROR_INVALID_PARAMETER));
    // Two sizing calls, the short buffer, the successful read, two faults and the null size
    // pointer make seven. Index 3 is therefore the successful read.
    EXPECT_EQ(machine().calls.adapters.size(), 7u);
    EXPECT_EQ(machine().calls.adapters[3].result, static_cast<ULONG>(ERROR_SUCCESS));
    EXPECT_EQ(machine().calls.adapters[3].flags, static_cast<ULONG>(GAA_FLAG_INCLUDE_PREFIX));
}

// ------------------------------------------------------- strings and modules

TEST_F(StandinTest, LoadStringTruncatesAndAnswersOnlyForTheLibrary) {
    machine().strings[200] = "Receive";
    machine().strings[201] = "";
    struct Case {
        HINSTANCE instance;
        UINT id;
        int bufferMax;
        int expected;
        const char* text;  // null: buffer left untouched
    };
    // "Receive" has 7 letters, so 8 is an exact fit and 5 leaves room for 4 letters and the NUL.
    // With room for 1 only the NUL is written, and with 0 nothing at all. An empty string counts
    // like a missing one: 0 comes back and the buffer is left alone.
    const Case cases[] = {
        {LibraryModule(), 200, 16, 7, "Receive"},
        {LibraryModule(), 200, 8, 7, "Receive"},
        {LibraryModule(), 200, 5, 4, "Rece"},
        {LibraryModule(), 200, 1, 0, ""},
        {LibraryModule(), 200, 0, 0, nullptr},
        {LibraryModule(), 201, 16, 0, nullptr},
        {LibraryModule(), 999, 16, 0, nullptr},
        {nullptr, 200, 16, 0, nullptr},
        {reinterpret_cast<HINSTANCE>(DesktopWindow()), 200, 16, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Larger than the biggest bufferMax in the table, so at least eight guard bytes remain
        // behind the part the call may use.
        char buffer[24];
        std::memset(buffer, kGuard, sizeof(buffer));
        EXPECT_EQ(LoadStringA(c.instance, c.id, buffer, c.bufferMax), c.expected) << c.id << "/" << c.bufferMax;
        if (c.text) {
            EXPECT_STREQ(buffer, c.text);
        } else {
            EXPECT_EQ(static_cast<BYTE>(buffer[0]), kGuard);
        }
        for (int i = c.bufferMax; i < static_cast<int>(sizeof(buffer)); ++i)
            ASSERT_EQ(static_cast<BYTE>(buffer[i]), kGuard) << "written past bufferMax at " << i;
    }
    char buffer[64];
    // No test scripted this string: the machine starts out with the library's own texts, and this
    // one must match the header's. The buffer has to hold the whole text, or the truncated copy
    // would fail the comparison.
    const int copied = LoadStringA(LibraryModule(), IDS_JUMBO_KEYWORDS, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, IDS_JUMBO_KEYWORDS_TEXT);
    EXPECT_EQ(copied, static_cast<int>(std::strlen(IDS_JUMBO_KEYWORDS_TEXT)));
}

TEST_F(StandinTest, DevmgrLoadsOnlyFromTheSystemDirectory) {
    // The rows below keep pointers into this string, so it has to outlive them.
    const std::string path = SystemDirectory() + "\\devmgr.dll";
    struct Case {
        DevmgrMode mode;
        const char* name;
        bool loads;
        bool hasEntry;
    };
    // The full path is compared without regard to case. The bare file name must not load even
    // though the module is there, so a library that drops the directory is caught.
    const Case cases[] = {
        {DevmgrMode::Present, path.c_str(), true, true},
        {DevmgrMode::Present, "c:\\WINDOWS\\System32\\DEVMGR.DLL", true, true},
        {DevmgrMode::Present, "devmgr.dll", false, false},
        {DevmgrMode::NoEntry, path.c_str(), true, false},
        {DevmgrMode::Absent, path.c_str(), false, false},
    };
    for (const Case& c : cases) {
        Reset();
        // Set after Reset(), which would put the mode back to Present.
        machine().devmgr = c.mode;
        HMODULE first = LoadLibraryA(c.name);
        // Loading twice yields two handles that are freed one by one, which lets the checks below
        // free the first while the second is still loaded.
        HMODULE second = LoadLibraryA(c.name);
        EXPECT_EQ(first != nullptr, c.loads) << c.name;
        EXPECT_EQ(machine().counters.loadedModules, c.loads ? 2 : 0);
        if (!c.loads) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
            continue;
        }
        FARPROC entry = GetProcAddress(first, "DeviceProperties_RunDLLA");
        EXPECT_EQ(entry != nullptr, c.hasEntry);
        if (entry) {
            using RunDll = void (*)(HWND, HINSTANCE, LPSTR, int);
            // A writable array, because the entry point takes a non-const LPSTR.
            char commandLine[] = "/DeviceID PCI\\VEN_8086";
            // FARPROC says nothing about the parameters, so the pointer is cast back to the real
            // signature before the call. The window, command line and show command passed here
            // must turn up in the record.
            reinterpret_cast<RunDll>(reinterpret_cast<void (*)()>(entry))(DesktopWindow(), nullptr, commandLine,
                                                                          SW_SHOW);
            ASSERT_EQ(machine().calls.propertySheets.size(), 1u);
            EXPECT_EQ(machine().calls.propertySheets[0].commandLine, commandLine);
            EXPECT_EQ(machine().calls.propertySheets[0].window, DesktopWindow());
            EXPECT_EQ(machine().calls.propertySheets[0].showCommand, SW_SHOW);
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
        }
        EXPECT_TRUE(FreeLibrary(first));
        // The first handle is dead after one FreeLibrary: freeing it again fails and looking up
        // the entry finds nothing, while the second handle can still be freed.
        EXPECT_FALSE(FreeLibrary(first));
        EXPECT_EQ(GetProcAddress(first, "DeviceProperties_RunDLLA"), nullptr);
        EXPECT_TRUE(FreeLibrary(second));
        EXPECT_EQ(machine().counters.loadedModules, 0);
        // moduleLoads and moduleFrees are running totals, unlike loadedModules, which goes back to
        // 0.
        EXPECT_EQ(machine().counters.moduleLoads, 2u);
        EXPECT_EQ(machine().counters.moduleFrees, 2u);
    }
}

TEST_F(StandinTest, SystemDirectoryReportsTheSizeItNeeds) {
    const UINT length = static_cast<UINT>(SystemDirectory().size());
    char buffer[MAX_PATH];
    std::memset(buffer, kGuard, sizeof(buffer));
    // A buffer of exactly the path's length has no room for the NUL. The answer then is the size
    // needed with the NUL, while success returns the length without it, so a result at or above
    // the buffer size means failure.
    EXPECT_EQ(GetSystemDirectoryA(buffer, length), length + 1);
    EXPECT_EQ(static_cast<BYTE>(buffer[0]), kGuard);
    EXPECT_EQ(GetSystemDirectoryA(buffer, length + 1), length);
    EXPECT_EQ(std::string(buffer), SystemDirectory());
}

// ----------------------------------------------------------- whole machine

TEST_F(StandinTest, AllocationFailsOnRequestAndIsCounted) {
    // Refuses one exact size, so the allocation of 16 bytes below still goes through.
    machine().faults.failAllocation = [](std::size_t bytes) { return bytes == 2100; };
    EXPECT_EQ(velkor::platform::AllocateNoThrow(2100), nullptr);
    void* block = velkor::platform::AllocateNoThrow(16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(machine().counters.liveAllocations, 1);

    // An exception from the test's own predicate must not escape through the allocator; it counts
    // as not refusing. The return type is spelled out because a body that only throws would be
    // taken as returning void.
    machine().faults.failAllocation = [](std::size_t) -> bool { throw 1; };
    void* another = velkor::platform::AllocateNoThrow(8);
    EXPECT_NE(another, nullptr);
    velkor::platform::Release(block);
    velkor::platform::Release(another);
    velkor::platform::Release(nullptr);
    EXPECT_EQ(machine().counters.liveAllocations, 0);
    // The refused request of 2100 bytes counts here along with those of 16 and 8, but it never
    // raised liveAllocations. Releasing null lowers nothing either.
    EXPECT_EQ(machine().counters.allocations, 3u);
}

TEST_F(StandinTest, WithoutRecordingNothingIsKeptAndTheNthCallStillFails) {
    machine().recording = false;
    const DEVINST id = AddDevice({});
    SetString(kKey, "DriverDesc", "NIC");
    // Faults are numbered by call since the reset, counted over both rounds. The third lookup is
    // the first one of the second round, and the second write is that round's only one.
    machine().faults.failEnumDeviceInfoCall = 3;
    machine().faults.failSetValueCall = 2;
    const std::string value = "1";
    for (int round = 0; round < 2; ++round) {
        HKEY key = Open(kKey, KEY_SET_VALUE);
        const LSTATUS wrote = RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), 2);
        EXPECT_EQ(wrote, round == 1 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS) << "write " << round + 1;
        RegCloseKey(key);
        HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT);
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof data;
        EXPECT_EQ(SetupDiEnumDeviceInfo(set, 0, &data), round == 0) << "lookup " << 2 * round + 1;
        // The same lookup made again at once succeeds, so a numbered fault hits a single call and
        // does not stick.
        EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
        SetupDiDestroyDeviceInfoList(set);
        ULONG status = 0;
        ULONG problem = 0;
        EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, id, 0), CR_SUCCESS);
    }
    // Calls are counted even with recording off, and the numbered faults depend on that: two
    // lookups in two rounds make 4, the failed one included.
    const Counters& counters = machine().counters;
    EXPECT_EQ(counters.enumDeviceInfoCalls, 4u);
    EXPECT_EQ(counters.setValueCalls, 2u);
    EXPECT_EQ(counters.devNodeStatusCalls, 2u);
    // A reference, not a copy, so the same name shows the new entries once recording is on again.
    const Calls& calls = machine().calls;
    EXPECT_TRUE(calls.log.empty() && calls.keyOpens.empty() && calls.classDevs.empty() && calls.properties.empty());

    // Turned on, the same calls are recorded again.
    machine().recording = true;
    // Only this open and its close may appear: what happened while recording was off is not added
    // afterwards.
    HKEY key = Open(kKey);
    RegCloseKey(key);
    EXPECT_EQ(calls.log, (std::vector<std::string_view>{"RegOpenKeyExA", "RegCloseKey"}));
    ASSERT_EQ(calls.keyOpens.size(), 1u);
    EXPECT_EQ(calls.keyOpens[0].path, kKey);
}

// Changes as many parts of the machine as it can, resets, and then checks both that the defaults
// are back and that handles from before the reset no longer work.
TEST_F(StandinTest, ResetForgetsEverything) {
    SetString(kKey, "DriverDesc", "NIC");
    HKEY key = Open(kKey);
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT);
    HMODULE devmgr = LoadLibraryA((SystemDirectory() + "\\devmgr.dll").c_str());
    machine().faults.denyRegistryWrites = true;
    machine().devmgr = DevmgrMode::Absent;
    // Emptied on purpose: Reset() must bring the three standard strings back, not just leave the
    // table as it finds it.
    machine().strings.clear();
    const DEVINST before = AddDevice({});

    Reset();
    const Counters& counters = machine().counters;
    EXPECT_EQ(counters.openKeys, 0);
    EXPECT_EQ(counters.liveDeviceSets, 0);
    EXPECT_EQ(counters.loadedModules, 0);
    EXPECT_EQ(counters.moduleLoads, 0u);
    EXPECT_TRUE(machine().calls.log.empty());
    EXPECT_TRUE(machine().calls.keyOpens.empty());
    EXPECT_TRUE(machine().devices.empty());
    EXPECT_FALSE(machine().faults.denyRegistryWrites);
    EXPECT_EQ(machine().devmgr, DevmgrMode::Present);
    EXPECT_EQ(machine().strings.size(), 3u);
    EXPECT_FALSE(KeyExists(kKey));
    // The device's number from before the reset is unknown now, so looking it up throws.
    EXPECT_THROW(GetDevice(before), std::out_of_range);

    // Handles from before the reset are dead, and closing them late leaves
    // the fresh counters alone.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_FALSE(FreeLibrary(devmgr));
    // Still 0 and not -1: a late close that went through would have lowered the new counters below
    // zero.
    EXPECT_EQ(counters.openKeys, 0);
    EXPECT_EQ(counters.liveDeviceSets, 0);
    EXPECT_EQ(counters.loadedModules, 0);
    // Calls that fail are logged too. The scripting calls made since the reset, KeyExists and
    // GetDevice, are missing from the list because only the Win32 functions log themselves.
    EXPECT_EQ(machine().calls.log,
              (std::vector<std::string_view>{"RegCloseKey", "SetupDiDestroyDeviceInfoList", "FreeLibrary"}));
}

}  // namespace
