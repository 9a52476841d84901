// Velkor.dll as built, loaded the way a host loads it: its export table, its
// resources, and the exports' answers on a Wine prefix as it comes, where
// setupapi lists no network adapter.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "resources/keywords.h"
#include "support.h"

namespace {

using velkor_test::VelkorModule;

// Evaluates to 0x0804: sublanguage 2 in the bits from 10 up, primary language 4 below them. The
// same number comes back as translation[0] and as the first half of the "080404b0" string block
// key in the version test.
constexpr WORD kChineseSimplified = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

struct Export {
    const char* name;
    WORD ordinal;
};

// The ordinals run from 100 to 107 without a gap. The probes at 99 and 108 in the test below are
// tied to these two ends, so an entry added here moves the upper probe as well.
constexpr Export kExports[] = {
    {"EnumNIC", 100},        {"GetNICInfo", 101},        {"EnableJumboPacket", 102},  {"SetReceiveBuf", 103},
    {"SetTransmitBuf", 104}, {"ShowNICPropDialog", 105}, {"ShowIPv4PropDialog", 106}, {"ResetNIC", 107},
};

TEST(ModuleExports, EachNameAndItsOrdinalReachTheSameFunction) {
    VelkorModule velkor;
    ASSERT_NE(velkor.handle(), nullptr);
    // Two names that led to one function would collapse into a single element, and the set would
    // end up smaller than the table.
    std::set<FARPROC> distinct;
    for (const Export& entry : kExports) {
        SCOPED_TRACE(entry.name);
        const FARPROC byName = GetProcAddress(velkor.handle(), entry.name);
        // MAKEINTRESOURCEA puts the number in the low word of an otherwise zero pointer, which is
        // how GetProcAddress tells an ordinal from a name string.
        const FARPROC byOrdinal = GetProcAddress(velkor.handle(), MAKEINTRESOURCEA(entry.ordinal));
        // Has to come before the comparison: if both lookups failed, two null pointers would
        // compare equal and the entry would pass.
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(byName, byOrdinal);
        distinct.insert(byName);
    }
    EXPECT_EQ(distinct.size(), std::size(kExports));
    // The ordinals are a closed range: nothing just before or after it.
    EXPECT_EQ(GetProcAddress(velkor.handle(), MAKEINTRESOURCEA(99)), nullptr);
    EXPECT_EQ(GetProcAddress(velkor.handle(), MAKEINTRESOURCEA(108)), nullptr);
}

// The languages a resource exists in.
std::vector<WORD> ResourceLanguages(HMODULE module, LPCWSTR type, LPCWSTR name) {
    std::vector<WORD> languages;
    // The callback is a plain function pointer, so the lambda cannot capture; the list travels
    // through the LONG_PTR argument instead. The enumeration finishes before this call returns, so
    // the address of a local is enough. A resource that is not found leaves the list empty, which
    // fails the callers' comparison with a one-element list.
    EnumResourceLanguagesW(
        module, type, name,
        [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) -> BOOL {
            reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

TEST(ModuleResources, StringTableHoldsTheKeywordListsInSimplifiedChinese) {
    VelkorModule velkor;
    ASSERT_NE(velkor.handle(), nullptr);
    const struct {
        UINT id;
        const char* text;
    } strings[] = {
        {IDS_JUMBO_KEYWORDS, IDS_JUMBO_KEYWORDS_TEXT},
        {IDS_RXBUF_KEYWORDS, IDS_RXBUF_KEYWORDS_TEXT},
        {IDS_TXBUF_KEYWORDS, IDS_TXBUF_KEYWORDS_TEXT},
    };
    for (const auto& entry : strings) {
        SCOPED_TRACE(entry.id);
        char buffer[2048];
        // A nonzero fill means that the terminator EXPECT_STREQ stops at has to come from
        // LoadStringA and not from a buffer that happened to be zero.
        std::memset(buffer, 0x7F, sizeof buffer);
        const int length = LoadStringA(velkor.handle(), entry.id, buffer, sizeof buffer);
        EXPECT_EQ(length, static_cast<int>(std::strlen(entry.text)));
        EXPECT_STREQ(buffer, entry.text);

        // The stored UTF-16 text itself, with its exact length: no NUL or
        // stray character travels inside the resource.
        const wchar_t* raw = nullptr;
        // With a buffer size of 0, LoadStringW copies nothing and stores a pointer to the
        // resource's own text in raw. That text is not NUL-terminated, so the returned length is
        // the one thing that says where it ends.
        const int rawLength = LoadStringW(velkor.handle(), entry.id, reinterpret_cast<LPWSTR>(&raw), 0);
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(std::wstring(raw, static_cast<std::size_t>(rawLength)), velkor_test::Widen(entry.text));
    }
    // Ids 101-103 share string block 7 (ids 96-111); it and the version block
    // exist in one language only.
    EXPECT_EQ(ResourceLanguages(velkor.handle(), MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(101 / 16 + 1)),
              std::vector<WORD>{kChineseSimplified});
    // Type 16 is RT_VERSION, with the block stored under id 1; type 6 in the check above is
    // RT_STRING.
    EXPECT_EQ(ResourceLanguages(velkor.handle(), MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1)),
              std::vector<WORD>{kChineseSimplified});
    // Nothing else in the block: the ids around the three are empty.
    for (UINT id : {100u, 104u}) {
        char buffer[16] = {};
        EXPECT_EQ(LoadStringA(velkor.handle(), id, buffer, sizeof buffer), 0) << id;
    }
}

// One node of a version block, as GetFileVersionInfoW lays it out: its key
// and the keys of its children, recursively.
struct VersionNode {
    std::wstring key;
    std::vector<VersionNode> children;
};

// Rounds up to a multiple of four: 38 becomes 40, and 40 stays 40. Values and child nodes in a
// version block start on such offsets, counted from the start of the block.
std::size_t Align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// A node is three WORDs (length, value length, type), a NUL-terminated UTF-16 key, padding, the
// value, padding, then the children. For the root, the 15 characters of VS_VERSION_INFO end at 6 +
// 30 = 36, the NUL takes it to 38, padding to 40, and the 52-byte VS_FIXEDFILEINFO to 92, where
// the first child starts. The caller must leave at least six readable bytes at offset.
VersionNode ParseVersionNode(const std::vector<BYTE>& block, std::size_t offset) {
    VersionNode node;
    WORD length = 0, valueLength = 0, type = 0;
    std::memcpy(&length, &block[offset], 2);
    std::memcpy(&valueLength, &block[offset + 2], 2);
    std::memcpy(&type, &block[offset + 4], 2);
    const std::size_t end = offset + length;
    // A length that cannot hold the header or that runs past the block gives a node with no key
    // and no children, which then shows up as a mismatch in the key comparisons.
    if (length < 6 || end > block.size()) return node;
    std::size_t position = offset + 6;
    // The bound keeps each two-byte read inside the node, so a key without a terminator stops at
    // the node's end.
    for (wchar_t c; position + 1 < end && (std::memcpy(&c, &block[position], 2), c != 0); position += 2)
        node.key.push_back(c);
    position = Align4(position + 2);
    // For a text node (type 1) the value length counts UTF-16 units, hence the doubling; for a
    // binary node it counts bytes. Treating both alike would put the search for children at the
    // wrong offset.
    position = Align4(position + (type == 1 ? valueLength * 2u : valueLength));
    while (position + 6 <= end) {
        WORD childLength = 0;
        std::memcpy(&childLength, &block[position], 2);
        // A zero length would leave position where it is, and the loop would not end.
        if (childLength == 0) break;
        node.children.push_back(ParseVersionNode(block, position));
        position = Align4(position + childLength);
    }
    return node;
}

// Goes one level down and keeps the order of the block, so the comparisons below check the order
// of the keys as well as their presence.
std::vector<std::wstring> Keys(const VersionNode& node) {
    std::vector<std::wstring> keys;
    for (const VersionNode& child : node.children) keys.push_back(child.key);
    return keys;
}

TEST(ModuleResources, VersionBlockCarriesTheReleaseNumbersAndChineseNames) {
    VelkorModule velkor;
    ASSERT_NE(velkor.handle(), nullptr);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(velkor.path().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(velkor.path().c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    // The root query gives the fixed part. This pointer and those of the later queries point into
    // block, which therefore has to stay alive and unresized until the end of the test.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength));
    ASSERT_EQ(fixedLength, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two version parts, the first in the high word: 1 and 0 here, 2004 and 8201
    // in the next one. Together they are the "1, 0, 2004, 8201" of the strings below.
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 0u);
    EXPECT_EQ(fixed->dwFileVersionLS, (2004u << 16) | 8201u);
    EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 0u);
    EXPECT_EQ(fixed->dwProductVersionLS, (2004u << 16) | 8201u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    WORD* translation = nullptr;
    UINT translationBytes = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &translationBytes));
    // Four bytes are one language and code page pair; a second translation would make it eight.
    // Code page 1200 is 0x04B0, which with 0x0804 gives the key 080404b0 used in the string
    // queries.
    ASSERT_EQ(translationBytes, 4u);
    EXPECT_EQ(translation[0], 0x0804);
    EXPECT_EQ(translation[1], 1200);

    // "Velkor " and 动态链接库 ("dynamic link library").
    const std::wstring description = L"Velkor \x52A8\x6001\x94FE\x63A5\x5E93";
    const struct {
        const wchar_t* name;
        std::wstring value;
    } strings[] = {
        {L"FileDescription", description},   {L"FileVersion", L"1, 0, 2004, 8201"},
        {L"InternalName", L"Velkor"},          {L"OriginalFilename", L"Velkor.dll"},
        {L"ProductName", description},        {L"ProductVersion", L"1, 0, 2004, 8201"},
    };
    // Collected in table order and compared with the block's own keys at the end, so the rows of
    // the table have to follow the order of the resource.
    std::vector<std::wstring> names;
    for (const auto& entry : strings) {
        SCOPED_TRACE(testing::Message() << entry.name);
        names.push_back(entry.name);
        const std::wstring query = std::wstring(L"\\StringFileInfo\\080404b0\\") + entry.name;
        wchar_t* text = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length));
        // wcsnlen stops at the terminator or after length units, so the comparison does not depend
        // on whether the reported length counts the NUL.
        EXPECT_EQ(std::wstring(text, wcsnlen(text, length)), entry.value);
        EXPECT_EQ(text[wcsnlen(text, length)], L'\0');
    }

    // Exactly one string block, holding exactly these six values.
    const VersionNode root = ParseVersionNode(block, 0);
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");
    // VerQueryValueW finds just the keys it is asked for, so an extra one would go unnoticed;
    // walking the raw block shows them all. These checks are fatal because children[0] and
    // children[1] are indexed next.
    ASSERT_EQ(Keys(root), (std::vector<std::wstring>{L"StringFileInfo", L"VarFileInfo"}));
    const VersionNode& stringInfo = root.children[0];
    ASSERT_EQ(Keys(stringInfo), std::vector<std::wstring>{L"080404b0"});
    EXPECT_EQ(Keys(stringInfo.children[0]), names);
    EXPECT_EQ(Keys(root.children[1]), std::vector<std::wstring>{L"Translation"});
}

// On a fresh prefix there is no adapter to act on: every index is past the
// list, and the pointer checks come first.
TEST(ModuleOnPlainPrefix, ExportsAnswerWithTheirStatusCodes) {
    VelkorModule velkor;
    ASSERT_NE(velkor.handle(), nullptr);
    EXPECT_EQ(velkor.EnumNIC(nullptr), NIC_ERR_PARAM);
    EXPECT_EQ(velkor.GetNICInfo(0, nullptr), NIC_ERR_PARAM);
    EXPECT_EQ(velkor.ShowIPv4PropDialog(), NIC_SUCCESS);

    // INT_MIN is no possible count, so the check for zero or more also proves that EnumNIC wrote
    // to the variable.
    int count = INT_MIN;
    ASSERT_EQ(velkor.EnumNIC(&count), NIC_SUCCESS);
    ASSERT_GE(count, 0);
    // Taken from the scan instead of assumed to be 0, so the loop starts just past the list
    // whatever its length. With an empty list the indexes are 0, 1 and UINT_MAX, the last of which
    // would turn into -1 in a signed comparison.
    const unsigned int past = static_cast<unsigned int>(count);

    for (unsigned int index : {past, past + 1, UINT_MAX}) {
        SCOPED_TRACE(index);
        NICInfo info;
        // A recognisable fill and a copy of it let the memcmp below notice a write to the
        // structure by a call that reports failure.
        std::memset(&info, 0xA5, sizeof info);
        const NICInfo before = info;
        EXPECT_EQ(velkor.GetNICInfo(index, &info), NIC_ERR_INDEX);
        EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << "destination written on failure";
        EXPECT_EQ(velkor.EnableJumboPacket(index, 1), NIC_ERR_INDEX);
        EXPECT_EQ(velkor.SetReceiveBuf(index, 256), NIC_ERR_INDEX);
        EXPECT_EQ(velkor.SetTransmitBuf(index, 256), NIC_ERR_INDEX);
        EXPECT_EQ(velkor.ShowNICPropDialog(nullptr, index), NIC_ERR_INDEX);
        EXPECT_EQ(velkor.ResetNIC(index), NIC_ERR_INDEX);
    }

    // A second scan gives the same answer: nothing was left over.
    int again = INT_MIN;
    ASSERT_EQ(velkor.EnumNIC(&again), NIC_SUCCESS);
    EXPECT_EQ(again, count);
}

}  // namespace
