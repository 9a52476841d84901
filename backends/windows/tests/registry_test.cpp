#include <climits>

#include "testing/support.h"

namespace velkor::test {
namespace {

using namespace windows_backend;

constexpr char kKey[] = "SOFTWARE\\VelkorTest";
// Compared for equality with the mask of the last open, so asking for more or fewer rights than
// these fails a test even when the call itself works.
constexpr REGSAM kRead = 0x20119;
constexpr REGSAM kWrite = 0x20106;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
// Bytes gives the characters alone, Sz adds the NUL: Sz("256") is four bytes and Sz("") is a
// single zero.
std::vector<uint8_t> Sz(const std::string& text) {
    std::vector<uint8_t> bytes = Bytes(text);
    bytes.push_back(0);
    return bytes;
}

class RegistryTest : public VelkorTest {
protected:
    // Dereferences the pointer without a check, so it can be used only while allocation works; the
    // creation test calls GetRegOperotor directly instead.
    CRegOperotor& reg() { return *GetRegOperotor(); }
    // Needs at least one logged open, because back() on an empty log is undefined.
    const standin::KeyOpen& LastOpen() { return standin::machine().calls.keyOpens.back(); }
};

struct StringCase {
    const char* what;
    DWORD type;
    std::vector<uint8_t> data;
    bool ok;
    std::string text;
};

TEST_F(RegistryTest, QueryStringValueCopiesUpToTheFirstZeroAndRefusesWhatDoesNotFit) {
    // 255 characters are the most that pass, with or without a stored NUL, since the copy needs
    // room for one. With 256 the call fails and does not cut the text short.
    const std::string s255(255, 'x'), s256(256, 'y'), s300(300, 'z');
    // The registry type plays no part here: DWORD, binary and multi-string data are all read as
    // bytes up to the first zero, so a multi-string yields only its first string.
    const StringCase cases[] = {
        {"plain text", REG_SZ, Sz("hello"), true, "hello"},
        {"255 characters and NUL", REG_SZ, Sz(s255), true, s255},
        {"255 characters, no NUL", REG_SZ, Bytes(s255), true, s255},
        {"256 characters, no NUL", REG_SZ, Bytes(s256), false, ""},
        {"256 characters and NUL", REG_SZ, Sz(s256), false, ""},
        {"300 characters", REG_SZ, Sz(s300), false, ""},
        {"only the NUL", REG_SZ, Sz(""), true, ""},
        {"no data at all", REG_SZ, {}, true, ""},
        {"DWORD bytes", REG_DWORD, {'1', '2', 0, 0}, true, "12"},
        {"binary with a zero inside", REG_BINARY, {'a', 'b', 0, 'c'}, true, "ab"},
        {"multi-string", REG_MULTI_SZ, {'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0}, true, "one"},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.what);
        standin::SetValue(kKey, "value", c.type, c.data);
        char destination[kRegistryTextBytes];
        // Fills the buffer with a known byte, 0xA5, so that any write can be seen afterwards.
        // After "hello" bytes 0 to 5 are used, and everything from byte 6 on must still hold the
        // pattern.
        Poison(destination);
        EXPECT_EQ(reg().QueryStringValue(HKEY_LOCAL_MACHINE, kKey, "value", destination), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::string(destination), c.text);
            EXPECT_TRUE(std::all_of(destination + c.text.size() + 1, destination + sizeof destination,
                                    [](char ch) { return static_cast<unsigned char>(ch) == 0xA5; }))
                << "wrote past the text's NUL";
        } else {
            EXPECT_TRUE(IsPoisoned(destination));
        }
        EXPECT_EQ(LastOpen().access, kRead);
    }
}

TEST_F(RegistryTest, QueryStringValueFailsWithoutWritingForMissingValuesKeysAndDestinations) {
    standin::SetString(kKey, "present", "x");
    char destination[kRegistryTextBytes];
    Poison(destination);
    EXPECT_FALSE(reg().QueryStringValue(HKEY_LOCAL_MACHINE, kKey, "absent", destination));
    EXPECT_FALSE(reg().QueryStringValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nowhere", "present", destination));
    EXPECT_TRUE(IsPoisoned(destination));
    EXPECT_FALSE(standin::KeyExists("SOFTWARE\\Nowhere")) << "a read created the key";

    // A null destination has to be refused before the registry is touched, so the number of opens
    // must not grow.
    const std::size_t opens = standin::machine().calls.keyOpens.size();
    EXPECT_FALSE(reg().QueryStringValue(HKEY_LOCAL_MACHINE, kKey, "present", nullptr));
    EXPECT_EQ(standin::machine().calls.keyOpens.size(), opens) << "opened a key for a null destination";
}

TEST_F(RegistryTest, QueryIntValueConvertsLikeTheWindowsRuntimeAtoi) {
    // Leading white space and one sign are skipped, then digits are read up to the first other
    // character; no digits give 0 and still count as success. Numbers beyond int stop at INT_MAX
    // or INT_MIN instead of wrapping.
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"512", 512},         {" 12abc", 12},       {"", 0},
        {"abc", 0},           {"-40", -40},         {"+7", 7},
        {"\t\n\v\f\r 9", 9},  {"- 5", 0},           {"0x10", 0},
        {"007", 7},           {"2147483647", INT_MAX}, {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX}, {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN},
        {"-99999999999999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        standin::SetString(kKey, "n", c.text);
        int value = -1;
        EXPECT_TRUE(reg().QueryIntValue(HKEY_LOCAL_MACHINE, kKey, "n", &value));
        EXPECT_EQ(value, c.expected);
    }

    int untouched = -1;
    EXPECT_FALSE(reg().QueryIntValue(HKEY_LOCAL_MACHINE, kKey, "missing", &untouched));
    EXPECT_EQ(untouched, -1);
    // 300 digits do not fit the text limit, so the call fails, whereas the 20 digits above were
    // read and held at INT_MAX.
    standin::SetString(kKey, "long", std::string(300, '1'));
    EXPECT_FALSE(reg().QueryIntValue(HKEY_LOCAL_MACHINE, kKey, "long", &untouched));
    EXPECT_EQ(untouched, -1);
}

TEST_F(RegistryTest, QueryIntValueReadsAFourByteDwordAsItsNumberAndAnythingElseAsText) {
    // Only a REG_DWORD of exactly four bytes is taken as a number, lowest byte first: 00 02 00 00
    // is 0x200, or 512. The bytes '1', '2', 0, 0 are therefore 0x3231 and not 12. Other sizes and
    // types go through the text: the four-byte binary starts with a zero, reads as empty and gives
    // 0.
    const struct {
        const char* what;
        DWORD type;
        std::vector<uint8_t> data;
        bool ok;
        int expected;
    } cases[] = {
        {"DWORD 512", REG_DWORD, {0x00, 0x02, 0x00, 0x00}, true, 512},
        {"DWORD 0xFFFFFFFF", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, true, -1},
        {"DWORD 0x80000000", REG_DWORD, {0x00, 0x00, 0x00, 0x80}, true, INT_MIN},
        {"DWORD of text bytes", REG_DWORD, {'1', '2', 0, 0}, true, 0x3231},
        {"3-byte DWORD read as text", REG_DWORD, {'4', '2', 0}, true, 42},
        {"5-byte DWORD read as text", REG_DWORD, {'7', 0, 0, 0, 0}, true, 7},
        {"4-byte binary read as text", REG_BINARY, {0x00, 0x02, 0x00, 0x00}, true, 0},
        {"QWORD read as text", REG_QWORD, {'9', 0, 0, 0, 0, 0, 0, 0}, true, 9},
        {"REG_SZ unchanged", REG_SZ, Sz("512"), true, 512},
        {"REG_SZ of four bytes", REG_SZ, Sz("-40"), true, -40},
        {"256 bytes without a zero", REG_DWORD, Bytes(std::string(256, '1')), false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin::SetValue(kKey, "n", c.type, c.data);
        // The starting -1 is also the right answer for 0xFFFFFFFF, so there only the returned bool
        // tells success from failure.
        int value = -1;
        EXPECT_EQ(reg().QueryIntValue(HKEY_LOCAL_MACHINE, kKey, "n", &value), c.ok);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(LastOpen().access, kRead);
    }
}

TEST_F(RegistryTest, EnumValueNamesAppendsInEnumerationOrderAndStopsAtANameTooLong) {
    std::vector<std::string> names;
    EXPECT_FALSE(reg().EnumValueNames(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nowhere", names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(standin::KeyExists("SOFTWARE\\Nowhere"));

    const std::string longest(255, 'n');
    standin::SetString(kKey, "30", "");
    standin::SetDword(kKey, "10", 1);
    standin::SetString(kKey, longest, "");
    // One character over the longest name accepted. The enumeration ends here, so "after" is not
    // listed, yet the call still returns true with the names found before it.
    standin::SetString(kKey, std::string(256, 'm'), "");
    standin::SetString(kKey, "after", "");
    names = {"kept"};
    EXPECT_TRUE(reg().EnumValueNames(HKEY_LOCAL_MACHINE, kKey, names));
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "30", "10", longest}));
    EXPECT_EQ(LastOpen().access, kRead);
}

TEST_F(RegistryTest, EnumValueNamesOnAKeyWithoutValuesReportsWhetherTheListHoldsAnything) {
    standin::CreateKey(kKey);
    std::vector<std::string> names;
    EXPECT_FALSE(reg().EnumValueNames(HKEY_LOCAL_MACHINE, kKey, names));
    // The result says whether the list holds anything, not whether this key added something. A
    // caller who wants to know the latter has to pass an empty list.
    names = {"earlier"};
    EXPECT_TRUE(reg().EnumValueNames(HKEY_LOCAL_MACHINE, kKey, names));
    EXPECT_EQ(names, std::vector<std::string>{"earlier"});
}

TEST_F(RegistryTest, SetStringValueWritesRegSzWithItsNulAndReplacesOtherTypes) {
    // Starts as a DWORD, so the store must replace the type too and not just the data.
    standin::SetDword(kKey, "*ReceiveBuffers", 512);
    EXPECT_TRUE(reg().SetStringValue(HKEY_LOCAL_MACHINE, kKey, "*ReceiveBuffers", "256"));
    EXPECT_EQ(LastOpen().access, kWrite);
    const auto stored = standin::GetValue(kKey, "*ReceiveBuffers");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(stored->data, Sz("256"));

    char text[kRegistryTextBytes] = {};
    EXPECT_TRUE(reg().QueryStringValue(HKEY_LOCAL_MACHINE, kKey, "*ReceiveBuffers", text));
    EXPECT_STREQ(text, "256");
}

TEST_F(RegistryTest, SetStringValueFailsWithoutCreatingAMissingKeyOrOnDeniedAccess) {
    EXPECT_FALSE(reg().SetStringValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nowhere", "v", "1"));
    EXPECT_FALSE(standin::KeyExists("SOFTWARE\\Nowhere"));

    standin::CreateKey(kKey);
    standin::machine().faults.denyRegistryWrites = true;
    EXPECT_FALSE(reg().SetStringValue(HKEY_LOCAL_MACHINE, kKey, "v", "1"));
    // The denial is lifted first, so that the next failure comes from setting the value and not
    // from opening the key.
    standin::machine().faults = {};
    standin::machine().faults.failSetValue = true;
    EXPECT_FALSE(reg().SetStringValue(HKEY_LOCAL_MACHINE, kKey, "v", "1"));
    EXPECT_FALSE(standin::GetValue(kKey, "v").has_value());
}

TEST_F(RegistryTest, OperatorCreationFailureIsRetriedOnTheNextCall) {
    standin::machine().faults.failAllocation = [](std::size_t) { return true; };
    EXPECT_EQ(GetRegOperotor(), nullptr);
    // A failed creation must leave the global pointer null, or later calls would not try again.
    // Once creation succeeds, further calls return the same object.
    EXPECT_EQ(g_pRegOperotor, nullptr);
    standin::machine().faults.failAllocation = nullptr;
    CRegOperotor* created = GetRegOperotor();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(GetRegOperotor(), created);
}

}  // namespace
}  // namespace velkor::test
