// Every advanced-property keyword of a driver key on the stand-in machine:
// what is read from a description (the table shared with the Wine suite),
// how few calls the read takes, which changes the checker lets through and
// what they write.
#include <climits>
#include <optional>

#include "backends/windows/keywords/driver_keywords.h"
#include "backends/windows/RegistryKeys.h"
#include "machines/description.h"
#include "testing/support.h"
#include "testing/keyword_cases.h"

namespace velkor::test {
namespace {

using namespace windows_backend;

using keywords::Change;
using keywords::Checked;
using keywords::Choice;
using keywords::Current;
using keywords::Keyword;
using keywords::Refusal;
using keywords::Type;

// An empty entry.key puts the value on the driver key itself, where current values live; anything
// else is a path below it, such as the keyword's own key under Ndi\Params. The bytes are stored as
// given, so a text entry has to bring its own NUL if the case wants one.
void Write(const std::string& driverKeyPath, const velkor_test::KeywordEntry& entry) {
    const std::string path = entry.key.empty() ? driverKeyPath : driverKeyPath + "\\" + entry.key;
    standin::SetValue(path, entry.name, entry.type, std::vector<uint8_t>(entry.data.begin(), entry.data.end()));
}

// The status is checked with EXPECT, not ASSERT, so the list comes back even after a mismatch and
// the caller's own checks still run. Failures are reported at this line, which is why callers that
// loop add a SCOPED_TRACE.
std::vector<Keyword> Read(const std::string& driverKeyPath, LSTATUS expected = ERROR_SUCCESS) {
    std::vector<Keyword> read;
    EXPECT_EQ(keywords::ReadKeywords(driverKeyPath, read), expected);
    return read;
}

class KeywordsTest : public VelkorTest {};

TEST_F(KeywordsTest, EachDescriptionReadsAsTheAdvancedPropertiesPageShowsIt) {
    const std::vector<velkor_test::KeywordCase> cases = velkor_test::KeywordCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        // Every case gets a driver key of its own, from 100 upwards, so that values written for
        // one case cannot show up in the read of the next.
        const std::string path = keywords::DriverKeyPath(DriverKey(static_cast<int>(100 + i)));
        for (const velkor_test::KeywordEntry& entry : cases[i].entries) Write(path, entry);
        const std::vector<Keyword> read = Read(path);
        // This must be an ASSERT because read[0] is used right after it. A wrong count therefore
        // ends the whole test, and the cases after this one do not run.
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(velkor_test::Dump(read[0]), velkor_test::Dump(cases[i].expected));
    }
}

TEST_F(KeywordsTest, KeywordsComeInTheOrderOfNdiParamsWithoutTheSystemsOwnNames) {
    const std::string path = ClassKey(DriverKey(1));
    // NetCfgInstanceId and driverdesc are the two names that must be dropped. The second is in
    // lower case on purpose: the match with the system's names has to ignore letter case. The
    // other three must come back in the order they were created here, which is not alphabetical.
    for (const char* name : {"*SpeedDuplex", "NetCfgInstanceId", "*FlowControl", "driverdesc", "VlanID"})
        standin::SetString(path + "\\Ndi\\Params\\" + name, "type", "int");
    std::vector<std::string> names;
    for (const Keyword& keyword : Read(path)) names.push_back(keyword.name);
    EXPECT_EQ(names, (std::vector<std::string>{"*SpeedDuplex", "*FlowControl", "VlanID"}));

    // Two kinds of nothing are told apart. A driver key that exists without Ndi\Params is a
    // successful read of no keywords, while a driver key that does not exist gives
    // ERROR_FILE_NOT_FOUND.
    standin::CreateKey(ClassKey(DriverKey(2)));
    EXPECT_TRUE(Read(ClassKey(DriverKey(2))).empty()) << "a driver key without Ndi\\Params has no keywords";
    EXPECT_TRUE(Read(ClassKey(DriverKey(3)), ERROR_FILE_NOT_FOUND).empty());
}

// The read opens each key once and takes its values in one pass: a call per
// value, not an open, a query and a close for each one.
TEST_F(KeywordsTest, ReadingOpensEachKeyOnceAndAsksForNoValueByNameButTheCurrentOnes) {
    const std::string path = ClassKey(DriverKey(1));
    standin::SetString(path, "DriverDesc", "Test adapter");
    standin::SetString(path, "*FlowControl", "3");
    for (const char* name : {"ParamDesc", "default", "type"})
        standin::SetString(path + "\\Ndi\\Params\\*FlowControl", name, std::string(name) == "type" ? "enum" : "x");
    for (const char* value : {"0", "1", "2", "3"}) standin::SetString(path + "\\Ndi\\Params\\*FlowControl\\enum", value, "t");
    for (const char* name : {"ParamDesc", "default", "max", "min", "step", "type"})
        standin::SetString(path + "\\Ndi\\Params\\*ReceiveBuffers", name, std::string(name) == "type" ? "int" : "8");
    // Counting starts here, after the setup, so that the numbers below belong to the read alone.
    standin::machine().calls = {};

    ASSERT_EQ(Read(path).size(), 2u);
    const auto& log = standin::machine().calls.log;
    auto count = [&](std::string_view function) { return std::count(log.begin(), log.end(), function); };
    EXPECT_EQ(count("RegOpenKeyExA"), 5) << "driver key, Ndi\\Params, two keywords, one enum";
    EXPECT_EQ(count("RegCloseKey"), 5);
    // One less than the opens: the driver key is opened but its values are not enumerated, so its
    // sizes are not asked for.
    EXPECT_EQ(count("RegQueryInfoKeyA"), 4) << "Ndi\\Params, two keywords, one enum";
    // One call for each of the two keyword keys. A loop that ran until the system reported the end
    // would make a third, so the loop has to stop at the count it learned from RegQueryInfoKeyA.
    EXPECT_EQ(count("RegEnumKeyExA"), 2);
    // The three values of *FlowControl, the four of its enum key and the six of *ReceiveBuffers.
    EXPECT_EQ(count("RegEnumValueA"), 3 + 4 + 6) << "each value once, no call to learn that there are no more";
    // One query for each keyword. *FlowControl is found on the driver key and *ReceiveBuffers is
    // not, but finding that out also takes a call.
    EXPECT_EQ(count("RegQueryValueExA"), 2) << "only the current values, by name";
}

// The allowed values are 80, 88, 96 and so on up to 2048, which is itself on the step: 80 + 246 *
// 8. Steps count from the minimum, not from zero. Each call returns a fresh object, so a test may
// change its copy.
Keyword Receive() {
    return Keyword{.name = "*ReceiveBuffers", .type = Type::Int, .hasDefault = true, .defaultValue = "256",
                   .minimum = 80, .maximum = 2048, .step = 8};
}
// Bounds and step are plain numbers; base 16 only affects how text is read and written. The
// maximum is not on the step: counting from 0x10 by 0x10, the last allowed value is 0xFFF0. There
// is no default.
Keyword Hex() {
    return Keyword{.name = "IoBase", .type = Type::Dword, .minimum = 0x10, .maximum = 0xFFFF, .step = 0x10, .base = 16};
}
// The default is the value of a choice, "3", and not its text.
Keyword FlowControl() {
    return Keyword{.name = "*FlowControl", .type = Type::Enum, .hasDefault = true, .defaultValue = "3",
                   .choices = {Choice{"0", "Disabled"}, Choice{"1", "Tx Enabled"}, Choice{"2", "Rx Enabled"},
                               Choice{"3", "Rx & Tx Enabled"}}};
}
// Optional and without a default, so asking for "default" means removing the value instead of
// storing one.
Keyword Address() {
    return Keyword{.name = "NetworkAddress", .type = Type::Edit, .optional = true, .limitText = 12, .upperCase = true};
}

// For a refusal, written stays empty and is not compared. reasonHas is a piece the reason must
// contain; left empty it is found in any string, so such a case checks only the refusal and the
// keyword's name.
struct CheckCase {
    const char* label;
    Keyword keyword;
    std::string value;
    Refusal refusal;
    std::string written;  // accepted: what is stored
    const char* reasonHas = "";
};

TEST_F(KeywordsTest, ChangesAreCheckedAsThePageChecksThemAndWrittenAsTheDriverReadsThem) {
    // A signed 32-bit keyword shown in base 16. The step goes back to 1 because the bounds now
    // start at INT32_MIN and the cases test the sign, not the step. "-1" and "FFFFFFFF" are the
    // same 32 bits and must both be written as FFFFFFFF.
    Keyword signedHex = Hex();
    signedHex.type = Type::Long;
    signedHex.minimum = INT32_MIN;
    signedHex.maximum = INT32_MAX;
    signedHex.step = 1;
    Keyword ragged = Receive();
    ragged.maximum = 2044;  // not on the step: the last value is 2040
    // The minimum lies above the maximum, so no number can pass and the refusal is NoValueAllowed,
    // not OutOfRange.
    Keyword empty = Receive();
    empty.minimum = 10;
    empty.maximum = 5;
    // The text of choice 1 is the value of choice 0, and choices 0 and 2 share a text. Values are
    // matched before texts, so "0" picks choice 0; "off" matches no value and two texts, so it is
    // refused with both values named.
    Keyword ambiguous{.name = "Mode", .type = Type::Enum,
                      .choices = {Choice{"0", "Off"}, Choice{"1", "0"}, Choice{"2", "Off"}}};
    // The keyword claims room for 300 characters, but the library stops at 255, so the lower of
    // the two limits decides.
    Keyword freeText{.name = "Label", .type = Type::Edit, .limitText = 300};
    // Neither a default nor optional: "default" can be answered neither by storing nor by
    // removing.
    Keyword required{.name = "VlanID", .type = Type::Int, .minimum = 0, .maximum = 4094};
    // No type is set, only the text of one; the reason for the refusal has to quote that text.
    Keyword unknown{.name = "Slider", .typeText = "slider"};
    Keyword reserved{.name = "NetCfgInstanceId", .type = Type::Edit};
    Keyword noChoices{.name = "Mode", .type = Type::Enum};
    // Not what the reader makes, but a caller may make one.
    Keyword unbounded{.name = "Wide", .type = Type::Int, .minimum = INT64_MIN, .maximum = INT64_MAX, .step = 0};
    // From INT64_MIN in steps of INT64_MAX there are only three values: INT64_MIN, -1 and
    // 9223372036854775806. The distance from the minimum to 5 is more than an int64_t can hold, so
    // working it out in signed arithmetic would overflow.
    Keyword steep{.name = "Wide", .type = Type::Int, .minimum = INT64_MIN, .maximum = INT64_MAX, .step = INT64_MAX};

    // The closing parenthesis in some of the reasons matters: "nearest: 2040)" proves that no
    // second neighbour is offered. For 2047 the neighbours are 80 + 245 * 8 = 2040 and 2048, but
    // with a maximum of 2044 the upper one is out of range and only 2040 may be named.
    const CheckCase cases[] = {
        {"a number on the step", Receive(), "512", Refusal::None, "512"},
        {"both ends", Receive(), "80", Refusal::None, "80"},
        {"both ends", Receive(), "2048", Refusal::None, "2048"},
        {"a sign and leading zeros are still the number", Receive(), "+0512", Refusal::None, "512"},
        {"off the step from the minimum", Receive(), "84", Refusal::OffStep, "", "80 or 88"},
        {"off the step between two values", Receive(), "2047", Refusal::OffStep, "", "nearest: 2040 or 2048)"},
        {"off the step past the last value", ragged, "2043", Refusal::OffStep, "", "nearest: 2040)"},
        {"above the maximum", Receive(), "2056", Refusal::OutOfRange, "", "80..2048"},
        {"below the minimum", Receive(), "-8", Refusal::OutOfRange, ""},
        {"far beyond any number", Receive(), "99999999999999999999999", Refusal::OutOfRange, ""},
        {"not a number", Receive(), "5x", Refusal::NotANumber, ""},
        {"white space is not part of a number", Receive(), " 512", Refusal::NotANumber, ""},
        {"nothing", Receive(), "", Refusal::NotANumber, ""},
        {"hexadecimal is not decimal", Receive(), "0x200", Refusal::NotANumber, ""},
        {"the default", Receive(), "default", Refusal::None, "256"},
        {"base 16 takes hexadecimal digits and writes capitals", Hex(), "81a0", Refusal::None, "81A0"},
        {"base 16 takes a 0x prefix", Hex(), "0x20", Refusal::None, "20"},
        {"base 16 steps in hexadecimal", Hex(), "18", Refusal::OffStep, "", "0x10 or 0x20"},
        {"base 16 refuses other letters", Hex(), "1G", Refusal::NotANumber, "", "hexadecimal"},
        {"a negative number of a signed hexadecimal keyword is its 32 bits", signedHex, "-1", Refusal::None,
         "FFFFFFFF"},
        {"and those 32 bits are that number", signedHex, "FFFFFFFF", Refusal::None, "FFFFFFFF"},
        {"an empty range allows nothing", empty, "7", Refusal::NoValueAllowed, ""},
        {"a step of 0 is 1, and no bounds overflow the arithmetic", unbounded, "-5", Refusal::None, "-5"},
        {"no bounds overflow the arithmetic", steep, "5", Refusal::OffStep, "", "nearest: -1 or 9223372036854775806"},
        {"a choice by its value", FlowControl(), "2", Refusal::None, "2"},
        {"a choice by its text, letter case aside", FlowControl(), "rx & tx ENABLED", Refusal::None, "3"},
        {"no such choice", FlowControl(), "4", Refusal::NotAChoice, "", "0 (Disabled), 1 (Tx Enabled)"},
        {"a value before a text that reads the same", ambiguous, "0", Refusal::None, "0"},
        {"a text that names two choices", ambiguous, "off", Refusal::AmbiguousChoice, "", "values 0, 2"},
        {"an enum without choices", noChoices, "0", Refusal::NotAChoice, "", "no choices"},
        {"the default choice", FlowControl(), "default", Refusal::None, "3"},
        {"a text in capitals when the keyword says so", Address(), "02aa11bb22cc", Refusal::None, "02AA11BB22CC"},
        {"a text at its limit", Address(), std::string(12, 'a'), Refusal::None, std::string(12, 'A')},
        {"a text over its limit", Address(), std::string(13, 'a'), Refusal::TooLong, "", "12"},
        {"an empty text", Address(), "", Refusal::None, ""},
        {"a text with a NUL", Address(), std::string("ab\0cd", 5), Refusal::NotAText, ""},
        {"a limit above the library's own is the library's", freeText, std::string(255, 'x'), Refusal::None,
         std::string(255, 'x')},
        {"a limit above the library's own is the library's", freeText, std::string(256, 'x'), Refusal::TooLong,
         "", "255"},
        {"no default, not optional", required, "default", Refusal::NoDefault, ""},
        {"a type the page does not know", unknown, "1", Refusal::NotChangeable, "", "\"slider\""},
        {"a name the system keeps", reserved, "{x}", Refusal::NotChangeable, ""},
        {"the system's own name, asked for its default", reserved, "default", Refusal::NotChangeable, ""},
    };
    for (const CheckCase& c : cases) {
        // Some labels appear more than once, so the value is added to tell the cases apart, cut to
        // 40 characters because some values are 255 or longer.
        SCOPED_TRACE(std::string(c.label) + ": " + c.value.substr(0, 40));
        const Checked checked = keywords::Check(c.keyword, c.value);
        EXPECT_EQ(checked.refusal, c.refusal) << checked.reason;
        // Every accepted case in the table is a Store, including "default" on a keyword that has
        // one: it stores the default's text, such as "256". The one Remove is checked after the
        // loop.
        if (c.refusal == Refusal::None) {
            EXPECT_EQ(checked.change.action, Change::Action::Store);
            EXPECT_EQ(checked.change.text, c.written);
        } else {
            EXPECT_NE(checked.reason.find(c.reasonHas), std::string::npos) << checked.reason;
            // Holds for every refusal, whatever the case asks of the rest of the reason.
            EXPECT_NE(checked.reason.find(c.keyword.name), std::string::npos) << "the reason names the keyword";
        }
    }

    // Kept out of the table because the loop expects a Store from whatever is accepted.
    const Checked removal = keywords::Check(Address(), "default");
    EXPECT_TRUE(removal.ok());
    EXPECT_EQ(removal.change.action, Change::Action::Remove) << "an optional keyword without a default goes";
}

// CheckNumber must give what Check gives for the number's text in the keyword's own base, so 0x30
// on a base 16 keyword is written as "30" and not as "48". For an enum the number is a choice's
// value, and for a text keyword it becomes its digits.
TEST_F(KeywordsTest, ANumberIsCheckedAsItsTextWouldBe) {
    const struct {
        Keyword keyword;
        int64_t number;
        Refusal refusal;
        std::string written;
    } cases[] = {
        {Receive(), 1024, Refusal::None, "1024"},
        {Receive(), 1025, Refusal::OffStep, ""},
        {Receive(), int64_t{1} << 40, Refusal::OutOfRange, ""},
        {Hex(), 0x30, Refusal::None, "30"},
        {FlowControl(), 1, Refusal::None, "1"},
        {FlowControl(), 9, Refusal::NotAChoice, ""},
        {Address(), 1234, Refusal::None, "1234"},
    };
    // 1024 passes because 1024 - 80 = 944 is 118 steps of 8; 1025 is one past a step.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword.name + " " + std::to_string(c.number));
        const Checked checked = keywords::CheckNumber(c.keyword, c.number);
        EXPECT_EQ(checked.refusal, c.refusal) << checked.reason;
        if (checked.ok()) {
            EXPECT_EQ(checked.change.text, c.written);
        }
    }
}

TEST_F(KeywordsTest, AChangeIsInPlaceWhenTheDriverWouldReadTheSameValue) {
    // Makes a keyword look as if it had been read from the registry with this text. The number is
    // given by hand and not parsed from the text, so the test does not depend on the reader; enum
    // and text keywords leave it out.
    auto stored = [](Keyword keyword, std::string text, std::optional<int64_t> number = std::nullopt) {
        keyword.stored = true;
        keyword.storedText = std::move(text);
        keyword.hasNumber = number.has_value();
        keyword.currentNumber = number.value_or(0);
        return keyword;
    };
    const Change store512{Change::Action::Store, "512"};
    // What counts as the same depends on the type. Numbers compare by value, so "0512" equals
    // "512" and "ff" equals "FF"; a choice stored as "01" is choice "1"; texts must match to the
    // letter, case included. A default that merely shows is not in place, because nothing is
    // stored yet and the change still has to write it.
    const struct {
        const char* label;
        Keyword keyword;
        Change change;
        bool inPlace;
    } cases[] = {
        {"the same number", stored(Receive(), "512", 512), store512, true},
        {"the same number written otherwise", stored(Receive(), "0512", 512), store512, true},
        {"another number", stored(Receive(), "256", 256), store512, false},
        {"nothing stored, the default showing", Receive(), {Change::Action::Store, "256"}, false},
        {"hexadecimal in either case", stored(Hex(), "ff", 0xFF), {Change::Action::Store, "FF"}, true},
        {"a choice written with a leading zero", stored(FlowControl(), "01"), {Change::Action::Store, "1"}, true},
        {"a text differing in case", stored(Address(), "abc"), {Change::Action::Store, "ABC"}, false},
        {"a removal of nothing", Address(), {Change::Action::Remove, ""}, true},
        {"a removal of a value", stored(Address(), "ABC"), {Change::Action::Remove, ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(keywords::InPlace(c.keyword, c.change), c.inPlace);
    }
}

TEST_F(KeywordsTest, AStoreReplacesAValueOfAnyTypeWithTextAndARemovalDeletesIt) {
    const std::string path = ClassKey(DriverKey(1));
    // The value starts as a DWORD so that the store has to change its type as well as its data.
    standin::SetDword(path, "*ReceiveBuffers", 256);
    EXPECT_EQ(keywords::Apply(path, "*ReceiveBuffers", {Change::Action::Store, "512"}), ERROR_SUCCESS);
    const std::optional<standin::RegValue> written = standin::GetValue(path, "*ReceiveBuffers");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->type, static_cast<DWORD>(REG_SZ));
    // The terminating NUL belongs to the stored data: three digits make four bytes.
    EXPECT_EQ(written->data, (std::vector<uint8_t>{'5', '1', '2', 0}));

    standin::SetString(path, "NetworkAddress", "02AA11BB22CC");
    EXPECT_EQ(keywords::Apply(path, "NetworkAddress", {Change::Action::Remove, ""}), ERROR_SUCCESS);
    EXPECT_FALSE(standin::GetValue(path, "NetworkAddress").has_value());
    EXPECT_EQ(keywords::Apply(path, "NetworkAddress", {Change::Action::Remove, ""}), ERROR_SUCCESS)
        << "removing what is not there leaves the key as asked";

    // A missing key differs from a missing value: on a key that exists, removing an absent value
    // succeeds, but without the key both actions report ERROR_FILE_NOT_FOUND.
    const std::string missing = ClassKey(DriverKey(2));
    EXPECT_EQ(keywords::Apply(missing, "*ReceiveBuffers", {Change::Action::Store, "512"}), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(keywords::Apply(missing, "NetworkAddress", {Change::Action::Remove, ""}), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(standin::KeyExists(missing)) << "nothing creates a key";

    standin::machine().faults.denyRegistryWrites = true;
    EXPECT_EQ(keywords::Apply(path, "*ReceiveBuffers", {Change::Action::Store, "1024"}), ERROR_ACCESS_DENIED)
        << "the system's reason comes back";
    // A refused write leaves the earlier 512 as it was.
    EXPECT_EQ(standin::GetValue(path, "*ReceiveBuffers")->data, (std::vector<uint8_t>{'5', '1', '2', 0}));
}

TEST_F(KeywordsTest, AKeyIsReadWholeWhateverTheLengthsOfItsNamesAndData) {
    const std::string path = "SOFTWARE\\VelkorTest";
    // Name and data are both longer than a modest fixed buffer would hold, so the read has to size
    // its buffers by the key itself.
    const std::string longName(300, 'n');
    const std::string longData(5000, 'd');
    // Zero bytes inside the data must survive, which is why the expected string below is built
    // with an explicit length of 4.
    standin::SetValue(path, "binary", REG_BINARY, {0, 1, 0, 2});
    standin::SetString(path, longName, longData);
    // A text value without a single byte, not even a NUL. It must read as empty data and not be
    // skipped or padded.
    standin::SetValue(path, "empty", REG_SZ, {});
    standin::CreateKey(path + "\\" + std::string(200, 'k'));
    standin::CreateKey(path + "\\b");

    const registry::Key key = registry::Key::Open(HKEY_LOCAL_MACHINE, path);
    std::vector<registry::Value> values;
    DWORD subkeys = 0;
    // The same call also reports the number of subkeys, so a caller that goes on to list them
    // needs no second query.
    ASSERT_EQ(key.Values(values, &subkeys), ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 2u);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].name, "binary");
    EXPECT_EQ(values[0].type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(values[0].data, std::string("\0\1\0\2", 4));
    EXPECT_EQ(values[1].name, longName);
    // Data is returned as stored, with the NUL that SetString added: 5001 bytes. Cutting it off is
    // left to the caller.
    EXPECT_EQ(values[1].data, longData + std::string(1, '\0'));
    EXPECT_EQ(values[2].name, "empty");
    EXPECT_TRUE(values[2].data.empty());

    std::vector<std::string> names;
    ASSERT_EQ(key.SubkeyNames(names), ERROR_SUCCESS);
    // In order of creation again, with the long name before "b".
    EXPECT_EQ(names, (std::vector<std::string>{std::string(200, 'k'), "b"}));

    registry::Value one;
    EXPECT_EQ(key.Query(longName, one), ERROR_SUCCESS);
    EXPECT_EQ(one.data.size(), longData.size() + 1) << "a value larger than a first guess is read whole";
    EXPECT_EQ(key.Query("absent", one), ERROR_FILE_NOT_FOUND);

    // A key that failed to open is still an object that can be used: it keeps the status of the
    // failed open, and reads and further opens below it return that status instead of touching the
    // registry.
    const registry::Key missing = key.OpenSubkey("no\\such\\key");
    EXPECT_FALSE(missing.valid());
    EXPECT_EQ(missing.Values(values), ERROR_FILE_NOT_FOUND) << "every read answers why the key did not open";
    EXPECT_EQ(missing.OpenSubkey("deeper").status(), ERROR_FILE_NOT_FOUND);
}

// The demo machine's adapters carry the keywords a real driver of their kind
// offers, consistent with themselves: what the demo shows must be what a
// change of it would accept.
TEST_F(KeywordsTest, TheDemoMachinesKeywordsAreConsistentWithThemselves) {
    machines::LoadMachine(machines::DemoMachine());
    std::size_t adapters = 0;
    for (const standin::Device& device : standin::machine().devices) {
        // The test for a driver key has to come first, because the lines below dereference it.
        if (!device.driverKey || (device.enumerator != "PCI" && device.enumerator != "USB")) continue;
        SCOPED_TRACE(*device.driverKey);
        std::vector<Keyword> read = Read(keywords::DriverKeyPath(*device.driverKey));
        // An adapter without keywords is passed over and not counted. The minimum after the loop
        // keeps the test from passing when every adapter is skipped.
        if (read.empty()) continue;
        ++adapters;
        for (const Keyword& keyword : read) {
            SCOPED_TRACE(keyword.name);
            EXPECT_FALSE(keyword.displayName.empty());
            EXPECT_NE(keyword.type, Type::Unknown);
            // A keyword with neither could not be put back: "default" would be refused with
            // NoDefault.
            EXPECT_TRUE(keyword.hasDefault || keyword.optional);
            if (keyword.hasDefault) {
                EXPECT_TRUE(keywords::Check(keyword, keyword.defaultValue).ok()) << keyword.defaultValue;
            }
            // Without a current value there is nothing left to compare, but the default above has
            // been checked already.
            if (keyword.source == Current::None) continue;
            if (keyword.type == Type::Enum) {
                // A negative index would mean that the current value matches none of the choices.
                EXPECT_GE(keyword.currentChoice, 0) << keyword.current;
                EXPECT_GE(keyword.choices.size(), 2u);
            }
            const Checked current = keywords::Check(keyword, keyword.current);
            EXPECT_TRUE(current.ok()) << current.reason;
            // Only a stored value can be in place. A default that shows without being stored
            // passes Check, yet InPlace is false for it.
            if (current.ok() && keyword.stored) {
                EXPECT_TRUE(keywords::InPlace(keyword, current.change));
            }
        }
    }
    EXPECT_GE(adapters, 3u) << "the wired adapters have keywords";

    std::vector<std::string> names;
    // Looked up by name, so the first adapter may offer more keywords and in any order, but none
    // of these may be missing.
    for (const Keyword& keyword : Read(ClassKey(DriverKey(1)))) names.push_back(keyword.name);
    for (const char* wanted : {"*FlowControl", "*InterruptModeration", "*RSS", "*NumRssQueues", "*SpeedDuplex",
                               "*IPChecksumOffloadIPv4", "*TCPChecksumOffloadIPv6", "*LsoV2IPv4", "*LsoV2IPv6",
                               "*PriorityVLANTag", "VlanID", "*WakeOnMagicPacket", "NetworkAddress"})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
}

}  // namespace
}  // namespace velkor::test
