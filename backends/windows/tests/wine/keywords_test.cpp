// The keyword layer against Wine's real registry, 64-bit view, below a key
// this test creates and removes (HKLM\Software\VelkorKeywords-<pid>): the
// descriptions the native suite reads from the stand-in, read here from the
// registry itself; a checked change written and read back with the raw API.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backends/windows/keywords/driver_keywords.h"
#include "backends/windows/RegistryKeys.h"
#include "support.h"
#include "testing/keyword_cases.h"

namespace {

using velkor::windows_backend::keywords::Change;
using velkor::windows_backend::keywords::Keyword;
using velkor_test::OwnedKey;

std::string TestKeyPath() { return "Software\\VelkorKeywords-" + std::to_string(GetCurrentProcessId()); }

class Keywords : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(key_.created()); }

    void Write(const std::string& driverKeyPath, const velkor_test::KeywordEntry& entry) {
        const std::string path = entry.key.empty() ? driverKeyPath : driverKeyPath + "\\" + entry.key;
        velkor_test::WriteValue(path, entry.name, entry.type, entry.data.data(), static_cast<DWORD>(entry.data.size()));
    }

    std::vector<Keyword> Read(const std::string& driverKeyPath) {
        std::vector<Keyword> read;
        EXPECT_EQ(velkor::windows_backend::keywords::ReadKeywords(driverKeyPath, read), ERROR_SUCCESS);
        return read;
    }

    const std::string path_ = TestKeyPath();
    OwnedKey key_{path_};
};

TEST_F(Keywords, EachDescriptionReadsFromTheRegistryAsFromTheStandIn) {
    const std::vector<velkor_test::KeywordCase> cases = velkor_test::KeywordCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        const std::string driver = path_ + "\\" + std::to_string(i);
        velkor_test::WriteValue(driver, "DriverDesc", REG_SZ, "x", 2);
        for (const velkor_test::KeywordEntry& entry : cases[i].entries) Write(driver, entry);
        const std::vector<Keyword> read = Read(driver);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(velkor_test::Dump(read[0]), velkor_test::Dump(cases[i].expected));
    }
}

TEST_F(Keywords, TheSystemsOwnNamesAreNoKeywordsAndAKeyWithoutNdiParamsHasNone) {
    for (const char* name : {"*FlowControl", "NetCfgInstanceId", "VlanID", "*IfType"})
        velkor_test::WriteString(path_ + "\\Ndi\\Params\\" + name, "type", "int");
    std::vector<std::string> names;
    for (const Keyword& keyword : Read(path_)) names.push_back(keyword.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"*FlowControl", "VlanID"}));

    velkor_test::WriteString(path_ + "\\bare", "DriverDesc", "x");
    EXPECT_TRUE(Read(path_ + "\\bare").empty());
    std::vector<Keyword> none;
    EXPECT_EQ(velkor::windows_backend::keywords::ReadKeywords(path_ + "\\missing", none), ERROR_FILE_NOT_FOUND);
}

TEST_F(Keywords, ACheckedChangeIsStoredAsTextAndADefaultlessOptionalOneRemoved) {
    velkor_test::WriteDword(path_, "*ReceiveBuffers", 256);
    const std::string rx = path_ + "\\Ndi\\Params\\*ReceiveBuffers";
    for (const auto& [name, text] : {std::pair{"default", "256"}, {"max", "2048"}, {"min", "80"}, {"step", "8"},
                                     {"type", "int"}})
        velkor_test::WriteString(rx, name, text);
    velkor_test::WriteString(path_, "NetworkAddress", "02AA11BB22CC");
    const std::string mac = path_ + "\\Ndi\\Params\\NetworkAddress";
    for (const auto& [name, text] : {std::pair{"LimitText", "12"}, {"Optional", "1"}, {"type", "edit"},
                                     {"UpperCase", "1"}})
        velkor_test::WriteString(mac, name, text);

    std::vector<Keyword> read = Read(path_);
    ASSERT_EQ(read.size(), 2u);
    const Keyword& address = read[0].name == "NetworkAddress" ? read[0] : read[1];
    const Keyword& receive = read[0].name == "NetworkAddress" ? read[1] : read[0];
    EXPECT_EQ(receive.currentNumber, 256) << "read from the REG_DWORD";

    const velkor::windows_backend::keywords::Checked bigger = velkor::windows_backend::keywords::Check(receive, "1024");
    ASSERT_TRUE(bigger.ok()) << bigger.reason;
    EXPECT_FALSE(velkor::windows_backend::keywords::InPlace(receive, bigger.change));
    ASSERT_EQ(velkor::windows_backend::keywords::Apply(path_, receive.name, bigger.change), ERROR_SUCCESS);
    const velkor_test::RawValue stored = velkor_test::ReadValue(path_, "*ReceiveBuffers");
    ASSERT_EQ(stored.result, ERROR_SUCCESS);
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ)) << "the REG_DWORD became text";
    EXPECT_EQ(std::string(stored.data.begin(), stored.data.end()), std::string("1024", 5));

    const velkor::windows_backend::keywords::Checked reset = velkor::windows_backend::keywords::Check(address, "default");
    ASSERT_TRUE(reset.ok());
    ASSERT_EQ(reset.change.action, Change::Action::Remove);
    ASSERT_EQ(velkor::windows_backend::keywords::Apply(path_, address.name, reset.change), ERROR_SUCCESS);
    EXPECT_EQ(velkor_test::ReadValue(path_, "NetworkAddress").result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(velkor::windows_backend::keywords::Apply(path_, address.name, reset.change), ERROR_SUCCESS);

    EXPECT_EQ(velkor::windows_backend::keywords::Apply(path_ + "\\missing", receive.name, bigger.change), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(velkor_test::KeyExists(path_ + "\\missing")) << "nothing creates a key";
}

TEST_F(Keywords, AKeyIsReadWholeWhateverTheLengthsOfItsNamesAndData) {
    const std::string longName(300, 'n');
    const std::string longData(5000, 'd');
    velkor_test::WriteValue(path_, "binary", REG_BINARY, "\0\1\0\2", 4);
    velkor_test::WriteString(path_, longName, longData);
    velkor_test::WriteValue(path_, "empty", REG_SZ, "", 0);
    velkor_test::WriteString(path_ + "\\" + std::string(200, 'k'), "v", "1");
    velkor_test::WriteString(path_ + "\\b", "v", "1");

    const velkor::windows_backend::registry::Key key = velkor::windows_backend::registry::Key::Open(HKEY_LOCAL_MACHINE, path_);
    std::vector<velkor::windows_backend::registry::Value> values;
    DWORD subkeys = 0;
    ASSERT_EQ(key.Values(values, &subkeys), ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 2u);
    ASSERT_EQ(values.size(), 3u);
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(values[0].name, "binary");
    EXPECT_EQ(values[0].type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(values[0].data, std::string("\0\1\0\2", 4));
    EXPECT_EQ(values[1].name, "empty");
    EXPECT_TRUE(values[1].data.empty());
    EXPECT_EQ(values[2].name, longName);
    EXPECT_EQ(values[2].data, longData + std::string(1, '\0'));

    std::vector<std::string> names;
    ASSERT_EQ(key.SubkeyNames(names), ERROR_SUCCESS);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b", std::string(200, 'k')}));

    velkor::windows_backend::registry::Value one;
    EXPECT_EQ(key.Query(longName, one), ERROR_SUCCESS);
    EXPECT_EQ(one.data.size(), longData.size() + 1);
    EXPECT_EQ(key.Query("absent", one), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.OpenSubkey("no\\such\\key").Values(values), ERROR_FILE_NOT_FOUND);
}

}  // namespace
