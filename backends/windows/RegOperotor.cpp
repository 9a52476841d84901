#include "RegOperotor.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "alloc.h"
#include "handles.h"

namespace velkor::windows_backend {

using velkor::platform::UniqueHKey;

namespace {

constexpr REGSAM kReadAccess = KEY_READ | KEY_WOW64_64KEY;
constexpr REGSAM kWriteAccess = KEY_WRITE | KEY_WOW64_64KEY;

bool OpenKey(HKEY root, const std::string& path, REGSAM access, UniqueHKey& key) {
    return RegOpenKeyExA(root, path.c_str(), 0, access, key.put()) == ERROR_SUCCESS;
}

// One value's type and data, as much as fits kRegistryTextBytes.
struct SmallValue {
    DWORD type = REG_NONE;
    DWORD size = 0;
    char data[kRegistryTextBytes] = {};
};

bool ReadSmallValue(HKEY root, const std::string& keyPath, const std::string& valueName, SmallValue& value) {
    UniqueHKey key;
    if (!OpenKey(root, keyPath, kReadAccess, key)) return false;
    value.size = sizeof value.data;
    return RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &value.type, reinterpret_cast<BYTE*>(value.data),
                            &value.size) == ERROR_SUCCESS;
}

// The data as text up to its first zero byte. A datum that fills the whole
// buffer without a zero byte is a text of 256 characters or more: it does not
// fit, like one the query refused.
const char* TextEnd(const SmallValue& value) {
    return static_cast<const char*>(std::memchr(value.data, '\0', sizeof value.data));
}

}  // namespace

CRegOperotor* g_pRegOperotor = nullptr;

CRegOperotor* GetRegOperotor() {
    if (g_pRegOperotor == nullptr) g_pRegOperotor = velkor::platform::NewNoThrow<CRegOperotor>();
    return g_pRegOperotor;
}

int ParseDecimalText(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // Accumulate towards the limit of the sign so that INT_MIN is reachable.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude >= limit) {
            magnitude = limit;
            break;
        }
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

bool CRegOperotor::EnumValueNames(HKEY root, const std::string& keyPath, std::vector<std::string>& names) {
    UniqueHKey key;
    if (!OpenKey(root, keyPath, kReadAccess, key)) return false;
    for (DWORD index = 0;; ++index) {
        char name[kRegistryTextBytes] = {};
        DWORD length = sizeof name;
        if (RegEnumValueA(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, strnlen(name, sizeof name));
    }
    return !names.empty();
}

bool CRegOperotor::QueryIntValue(HKEY root, const std::string& keyPath, const std::string& valueName, int* value) {
    SmallValue stored;
    if (!ReadSmallValue(root, keyPath, valueName, stored)) return false;
    // Drivers read their parameters in either form, and their own tools and
    // administrators do store numbers as REG_DWORD; read as text, 512 (bytes
    // 00 02 00 00) would be 0.
    if (stored.type == REG_DWORD && stored.size == sizeof(uint32_t)) {
        uint32_t number = 0;
        std::memcpy(&number, stored.data, sizeof number);
        *value = static_cast<int>(static_cast<int32_t>(number));
        return true;
    }
    if (TextEnd(stored) == nullptr) return false;
    *value = ParseDecimalText(stored.data);
    return true;
}

bool CRegOperotor::QueryStringValue(HKEY root, const std::string& keyPath, const std::string& valueName, char* destination) {
    if (destination == nullptr) return false;
    SmallValue stored;
    if (!ReadSmallValue(root, keyPath, valueName, stored)) return false;
    const char* end = TextEnd(stored);
    if (end == nullptr) return false;
    std::memcpy(destination, stored.data, end - stored.data + 1);
    return true;
}

bool CRegOperotor::SetStringValue(HKEY root, const std::string& keyPath, const std::string& valueName, const std::string& text) {
    if (text.size() >= 0xFFFFFFFFu) return false;
    UniqueHKey key;
    if (!OpenKey(root, keyPath, kWriteAccess, key)) return false;
    const LSTATUS result = RegSetValueExA(key.get(), valueName.c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(text.c_str()),
                                          static_cast<DWORD>(text.size() + 1));
    return result == ERROR_SUCCESS;
}

}  // namespace velkor::windows_backend
