// The registry operator against Wine's real registry, 64-bit view, below a key
// this test creates and removes: HKLM\Software\VelkorTest-<pid>.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "backends/windows/RegOperotor.h"
#include "support.h"

namespace {

using namespace velkor::windows_backend;
using velkor_test::OwnedKey;

// The process id keeps two runs at the same time from sharing, and deleting, each other's key.
std::string TestKeyPath() { return "Software\\VelkorTest-" + std::to_string(GetCurrentProcessId()); }

class RegistryOperator : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(key_.created());
        ASSERT_NE(registry_, nullptr);
    }

    void Write(const std::string& name, DWORD type, const void* data, std::size_t bytes) {
        velkor_test::WriteValue(path_, name, type, data, static_cast<DWORD>(bytes));
    }

    // Must stay declared before key_: members are initialised in the order of their declaration,
    // and key_ is built from this path.
    const std::string path_ = TestKeyPath();
    OwnedKey key_{path_};
    CRegOperotor* registry_ = GetRegOperotor();
};

// The limit is 255 characters, and a longer name does not get skipped but ends the list: in the
// second case "d" is lost along with the 256-character name before it. The result tells whether
// the list holds anything, hence false when the first name is already too long.
TEST_F(RegistryOperator, ValueNamesEndAtTheFirstNameLongerThan255Characters) {
    const struct {
        const char* label;
        std::vector<std::string> stored;    // written in this order
        std::vector<std::string> expected;  // enumerated
        bool result;
    } cases[] = {
        {"names of 1 and 255 characters", {"a", std::string(255, 'b')}, {"a", std::string(255, 'b')}, true},
        {"a 256-character name ends the list",
         {"a", std::string(255, 'b'), std::string(256, 'c'), "d"},
         {"a", std::string(255, 'b')},
         true},
        {"a 300-character first name leaves nothing", {std::string(300, 'a'), "b"}, {}, false},
    };
    // In these cases the order of writing is also alphabetical, so the expected lists hold for an
    // enumeration in either order.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        const std::string sub = path_ + "\\names";
        for (const std::string& name : entry.stored) velkor_test::WriteString(sub, name, "x");
        std::vector<std::string> names;
        EXPECT_EQ(registry_->EnumValueNames(HKEY_LOCAL_MACHINE, sub, names), entry.result);
        EXPECT_EQ(names, entry.expected);
        // The cases share one subkey, so names left from one would turn up in the next.
        ASSERT_TRUE(velkor_test::DeleteTree(sub));
    }
}

TEST_F(RegistryOperator, ValueNamesOfAnEmptyKeyCountWhatTheListAlreadyHeld) {
    std::vector<std::string> names;
    EXPECT_FALSE(registry_->EnumValueNames(HKEY_LOCAL_MACHINE, path_, names));
    EXPECT_TRUE(names.empty());

    // The same empty key now gives true: the names are added to the caller's list, and the result
    // looks at the whole list and not at what this call found.
    names = {"kept"};
    EXPECT_TRUE(registry_->EnumValueNames(HKEY_LOCAL_MACHINE, path_, names));
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

// Type and bytes are chosen separately, so a case can store text without its NUL or a REG_DWORD
// that is not four bytes long.
struct StoredValue {
    const char* label;
    DWORD type;
    std::string bytes;  // exactly what is stored, NULs included
};

TEST_F(RegistryOperator, StringQueryTakesAnyTypeUpToTheFirstNulWhenItFits) {
    // The longest text that fits next to its terminator. One character more fails whether or not a
    // NUL is stored with it, so the limit concerns the text and not the stored size. Literals with
    // a NUL inside are given an explicit length below, because std::string would otherwise stop at
    // the first one.
    const std::string s255(255, 's');
    const struct {
        StoredValue value;
        bool result;
        std::string text;
    } cases[] = {
        {{"REG_SZ of 255 characters", REG_SZ, s255 + '\0'}, true, s255},
        {{"REG_SZ of 256 characters", REG_SZ, std::string(256, 's') + '\0'}, false, {}},
        {{"REG_SZ of 300 characters", REG_SZ, std::string(300, 's') + '\0'}, false, {}},
        {{"REG_SZ of 255 characters stored without NUL", REG_SZ, s255}, true, s255},
        {{"REG_SZ of 256 characters stored without NUL", REG_SZ, std::string(256, 's')}, false, {}},
        {{"empty REG_SZ", REG_SZ, std::string(1, '\0')}, true, ""},
        {{"REG_SZ without data", REG_SZ, ""}, true, ""},
        {{"REG_EXPAND_SZ, not expanded", REG_EXPAND_SZ, std::string("%SystemRoot%\0", 13)}, true, "%SystemRoot%"},
        {{"REG_MULTI_SZ gives its first string", REG_MULTI_SZ, std::string("one\0two\0\0", 9)}, true, "one"},
        {{"REG_DWORD read as bytes", REG_DWORD, std::string("42\0\0", 4)}, true, "42"},
        {{"REG_BINARY with a NUL", REG_BINARY, std::string("7\0zz", 4)}, true, "7"},
        {{"REG_BINARY of 256 bytes without NUL", REG_BINARY, std::string(256, '\x01')}, false, {}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.value.label);
        Write("value", entry.value.type, entry.value.bytes.data(), entry.value.bytes.size());
        char destination[kRegistryTextBytes];
        // The fill serves both outcomes: after a success the NUL must have come from the query,
        // even where none was stored, and after a failure the whole buffer must still be '#'.
        std::memset(destination, '#', sizeof destination);
        ASSERT_EQ(registry_->QueryStringValue(HKEY_LOCAL_MACHINE, path_, "value", destination), entry.result);
        if (entry.result) {
            // Fatal because the next line reads up to a NUL and would run off the buffer without
            // one.
            ASSERT_NE(std::memchr(destination, '\0', sizeof destination), nullptr);
            EXPECT_EQ(std::string(destination), entry.text);
        } else {
            EXPECT_EQ(std::string(destination, sizeof destination), std::string(sizeof destination, '#'))
                << "destination written on failure";
        }
    }
    char destination[kRegistryTextBytes] = "untouched";
    EXPECT_FALSE(registry_->QueryStringValue(HKEY_LOCAL_MACHINE, path_, "absent", destination));
    EXPECT_STREQ(destination, "untouched");
}

TEST_F(RegistryOperator, IntegerQueryReadsAFourByteDwordAsItsNumberAndOtherDataAsText) {
    // The bytes 00 02 00 00 show the rule: as a REG_DWORD they are the little-endian number 0x200,
    // or 512, while as REG_BINARY they are text that ends at its first byte and give 0. Text is
    // read up to the first character that is no digit, and numbers outside the range of int stop
    // at INT_MAX or INT_MIN.
    const struct {
        StoredValue value;
        int number;
    } cases[] = {
        {{"plain number", REG_SZ, std::string("9014\0", 5)}, 9014},
        {{"blanks, sign and trailing text", REG_SZ, std::string(" \t-17kB\0", 8)}, -17},
        {{"no digits", REG_SZ, std::string("auto\0", 5)}, 0},
        {{"empty", REG_SZ, std::string(1, '\0')}, 0},
        {{"above INT_MAX", REG_SZ, std::string("99999999999\0", 12)}, INT_MAX},
        {{"below INT_MIN", REG_SZ, std::string("-99999999999\0", 13)}, INT_MIN},
        {{"REG_DWORD 512", REG_DWORD, std::string("\x00\x02\x00\x00", 4)}, 512},
        {{"REG_DWORD 0xFFFFFFFF is -1", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4)}, -1},
        {{"REG_DWORD of 3 bytes is text", REG_DWORD, std::string("42\0", 3)}, 42},
        {{"REG_BINARY of 4 bytes is text", REG_BINARY, std::string("\x00\x02\x00\x00", 4)}, 0},
        {{"REG_SZ of digits", REG_SZ, std::string("512\0", 4)}, 512},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.value.label);
        Write("number", entry.value.type, entry.value.bytes.data(), entry.value.bytes.size());
        // Differs from all the expected numbers, so a query that reports success without storing a
        // result is caught, above all where 0 is expected.
        int number = 12345;
        ASSERT_TRUE(registry_->QueryIntValue(HKEY_LOCAL_MACHINE, path_, "number", &number));
        EXPECT_EQ(number, entry.number);
    }
    // 300 digits and the NUL make 301 bytes. Unlike the eleven digits above, which are held to
    // INT_MAX, this text is over the length limit, so the query fails and leaves number alone.
    Write("long", REG_SZ, std::string(300, '1').c_str(), 301);
    int number = 12345;
    EXPECT_FALSE(registry_->QueryIntValue(HKEY_LOCAL_MACHINE, path_, "long", &number));
    EXPECT_FALSE(registry_->QueryIntValue(HKEY_LOCAL_MACHINE, path_, "absent", &number));
    EXPECT_EQ(number, 12345);
}

TEST_F(RegistryOperator, SetStoresRegSzWithItsNulAndReplacesAnyType) {
    const DWORD old = 7;
    // Stored as a REG_DWORD first, so that SetStringValue has to change the type as well as the
    // data.
    Write("replaced", REG_DWORD, &old, sizeof old);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"replaced", "9014"},
        {"empty", ""},
        {"long", std::string(300, 'x')},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(registry_->SetStringValue(HKEY_LOCAL_MACHINE, path_, entry.name, entry.text));
        // Read back raw, because the operator's own query would hide the type and the NUL and
        // could not return the 300-character text. The stored size includes the terminator: five
        // bytes for "9014", one for the empty string.
        const velkor_test::RawValue stored = velkor_test::ReadValue(path_, entry.name);
        ASSERT_EQ(stored.result, ERROR_SUCCESS);
        EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(std::string(stored.data.begin(), stored.data.end()), entry.text + '\0');
    }
}

TEST_F(RegistryOperator, NoOperationCreatesAMissingKey) {
    // Two levels are missing, and the last check looks at the upper one, so a call that created
    // just part of the path is noticed too.
    const std::string missing = path_ + "\\missing\\deeper";
    std::vector<std::string> names;
    char text[kRegistryTextBytes] = "untouched";
    int number = 12345;
    EXPECT_FALSE(registry_->EnumValueNames(HKEY_LOCAL_MACHINE, missing, names));
    EXPECT_FALSE(registry_->QueryStringValue(HKEY_LOCAL_MACHINE, missing, "v", text));
    EXPECT_FALSE(registry_->QueryIntValue(HKEY_LOCAL_MACHINE, missing, "v", &number));
    EXPECT_FALSE(registry_->SetStringValue(HKEY_LOCAL_MACHINE, missing, "v", "1"));
    EXPECT_TRUE(names.empty());
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(number, 12345);
    EXPECT_FALSE(velkor_test::KeyExists(path_ + "\\missing"));
}

TEST_F(RegistryOperator, WorksInThe64BitViewOnly) {
    // The same path in the 32-bit view (Software\Wow6432Node) is another key.
    OwnedKey view32(path_, KEY_WOW64_32KEY);
    // The key has to exist in the 32-bit view as well; otherwise the checks below would show a
    // missing key instead of a missing value.
    ASSERT_TRUE(view32.created());
    velkor_test::WriteValue(path_, "only32", REG_SZ, "32", 3, KEY_WOW64_32KEY);
    char text[kRegistryTextBytes] = {};
    EXPECT_FALSE(registry_->QueryStringValue(HKEY_LOCAL_MACHINE, path_, "only32", text));

    // Now the other direction: a value written by the operator must be visible in the 64-bit view
    // and absent from the 32-bit one.
    ASSERT_TRUE(registry_->SetStringValue(HKEY_LOCAL_MACHINE, path_, "only64", "64"));
    EXPECT_EQ(velkor_test::ReadValue(path_, "only64").result, ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key),
              ERROR_SUCCESS);
    // Null output pointers ask only whether the value exists, and the exact error code tells an
    // absent value from other failures.
    EXPECT_EQ(RegQueryValueExA(key, "only64", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

}  // namespace
