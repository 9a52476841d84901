#include "RegOperotor.h"

#include <climits>
#include <cstring>

#include "alloc.h"
#include "handles.h"

using velkor::platform::UniqueHKey;

namespace {

constexpr REGSAM kReadAccess = KEY_READ | KEY_WOW64_64KEY;
constexpr REGSAM kWriteAccess = KEY_WRITE | KEY_WOW64_64KEY;

bool OpenKey(HKEY root, const std::string& path, REGSAM access, UniqueHKey& key) {
    return RegOpenKeyExA(root, path.c_str(), 0, access, key.put()) == ERROR_SUCCESS;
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
    char text[kRegistryTextBytes] = {};
    if (!QueryStringValue(root, keyPath, valueName, text)) return false;
    *value = ParseDecimalText(text);
    return true;
}

bool CRegOperotor::QueryStringValue(HKEY root, const std::string& keyPath, const std::string& valueName, char* destination) {
    if (destination == nullptr) return false;
    UniqueHKey key;
    if (!OpenKey(root, keyPath, kReadAccess, key)) return false;
    char buffer[kRegistryTextBytes] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof buffer;
    const LSTATUS result =
        RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    key.reset();
    if (result != ERROR_SUCCESS) return false;
    // A datum that fills the whole buffer without a zero byte is a text of
    // 256 characters or more: it does not fit, like one the query refused.
    const void* end = std::memchr(buffer, '\0', sizeof buffer);
    if (end == nullptr) return false;
    std::memcpy(destination, buffer, static_cast<const char*>(end) - buffer + 1);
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
