#include "RegistryKeys.h"

#include <algorithm>

namespace velkor::windows_backend::registry {

using velkor::platform::UniqueHKey;

namespace {

constexpr REGSAM kReadAccess = KEY_READ | KEY_WOW64_64KEY;
constexpr REGSAM kWriteAccess = KEY_WRITE | KEY_WOW64_64KEY;

// Names of up to 16383 characters, which a multi-byte ANSI code page may
// spell in up to three bytes each.
constexpr std::size_t kMaxNameBytes = 3 * 16384;
// Most names and texts fit this; fewer first calls come back short.
constexpr std::size_t kFirstBufferBytes = 256;

std::size_t Grown(std::size_t size, std::size_t wanted, std::size_t limit) {
    return std::min(limit, std::max(wanted, size * 2));
}

}  // namespace

Key Key::Open(HKEY root, const std::string& path) { return OpenBelow(root, path); }

Key Key::OpenSubkey(const std::string& path) const {
    if (!valid()) return Key(UniqueHKey(), status_);
    return OpenBelow(key_.get(), path);
}

Key Key::OpenBelow(HKEY parent, const std::string& path) {
    UniqueHKey key;
    const LSTATUS status = RegOpenKeyExA(parent, path.c_str(), 0, kReadAccess, key.put());
    if (status != ERROR_SUCCESS) key.reset();
    return Key(std::move(key), status);
}

LSTATUS Key::Values(std::vector<Value>& values, DWORD* subkeys) const {
    if (!valid()) return status_;
    DWORD count = 0, longestName = 0, largestData = 0, subkeyCount = 0;
    // The count ends the walk without one more call to learn that there is
    // nothing more, and the lengths size the buffers for the first try.
    const LSTATUS info = RegQueryInfoKeyA(key_.get(), nullptr, nullptr, nullptr, &subkeyCount, nullptr, nullptr,
                                          &count, &longestName, &largestData, nullptr, nullptr);
    if (info != ERROR_SUCCESS) return info;
    if (subkeys != nullptr) *subkeys = subkeyCount;
    std::string name(std::clamp<std::size_t>(2 * (std::size_t{longestName} + 1), kFirstBufferBytes, kMaxNameBytes),
                     '\0');
    std::string data(std::clamp<std::size_t>(std::size_t{largestData} + 1, kFirstBufferBytes, kMaxValueBytes), '\0');
    // The count is the system's word, not a promise: room for a few at most.
    values.reserve(values.size() + std::min<DWORD>(count, 256));
    for (DWORD index = 0; index < count;) {
        DWORD nameChars = static_cast<DWORD>(name.size());
        DWORD dataBytes = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        const LSTATUS status = RegEnumValueA(key_.get(), index, name.data(), &nameChars, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &dataBytes);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status == ERROR_MORE_DATA) {
            // The system names the data's size when the name fitted; else
            // the name is what did not fit. What cannot fit even the largest
            // buffer is left out.
            if (dataBytes > data.size()) {
                if (dataBytes > kMaxValueBytes) {
                    ++index;
                    continue;
                }
                data.resize(Grown(data.size(), dataBytes, kMaxValueBytes));
            } else if (name.size() < kMaxNameBytes) {
                name.resize(Grown(name.size(), 0, kMaxNameBytes));
            } else {
                ++index;
            }
            continue;
        }
        if (status != ERROR_SUCCESS) return status;
        const std::size_t nameLength = std::min<std::size_t>(nameChars, name.size());
        const std::size_t dataLength = std::min<std::size_t>(dataBytes, data.size());
        values.push_back(Value{name.substr(0, nameLength), type, data.substr(0, dataLength)});
        ++index;
    }
    return ERROR_SUCCESS;
}

LSTATUS Key::SubkeyNames(std::vector<std::string>& names) const {
    if (!valid()) return status_;
    DWORD count = 0, longest = 0;
    const LSTATUS info = RegQueryInfoKeyA(key_.get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    if (info != ERROR_SUCCESS) return info;
    std::string name(std::clamp<std::size_t>(2 * (std::size_t{longest} + 1), kFirstBufferBytes, kMaxNameBytes), '\0');
    names.reserve(names.size() + std::min<DWORD>(count, 256));
    for (DWORD index = 0; index < count;) {
        DWORD nameChars = static_cast<DWORD>(name.size());
        const LSTATUS status =
            RegEnumKeyExA(key_.get(), index, name.data(), &nameChars, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status == ERROR_MORE_DATA) {
            if (name.size() < kMaxNameBytes)
                name.resize(Grown(name.size(), 0, kMaxNameBytes));
            else
                ++index;
            continue;
        }
        if (status != ERROR_SUCCESS) return status;
        names.push_back(name.substr(0, std::min<std::size_t>(nameChars, name.size())));
        ++index;
    }
    return ERROR_SUCCESS;
}

LSTATUS Key::Query(const std::string& name, Value& value) const {
    if (!valid()) return status_;
    std::string data(kFirstBufferBytes, '\0');
    for (;;) {
        DWORD type = REG_NONE;
        DWORD dataBytes = static_cast<DWORD>(data.size());
        const LSTATUS status = RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type,
                                                reinterpret_cast<BYTE*>(data.data()), &dataBytes);
        // A value that grows between the calls asks again, as long as it
        // keeps within the limit.
        if (status == ERROR_MORE_DATA && dataBytes > data.size() && dataBytes <= kMaxValueBytes) {
            data.resize(Grown(data.size(), dataBytes, kMaxValueBytes));
            continue;
        }
        if (status != ERROR_SUCCESS) return status;
        data.resize(std::min<std::size_t>(dataBytes, data.size()));
        value = Value{name, type, std::move(data)};
        return ERROR_SUCCESS;
    }
}

LSTATUS SetString(HKEY root, const std::string& path, const std::string& name, const std::string& text) {
    if (text.size() >= kMaxValueBytes) return ERROR_INVALID_PARAMETER;
    UniqueHKey key;
    const LSTATUS opened = RegOpenKeyExA(root, path.c_str(), 0, kWriteAccess, key.put());
    if (opened != ERROR_SUCCESS) return opened;
    return RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

LSTATUS DeleteValue(HKEY root, const std::string& path, const std::string& name) {
    UniqueHKey key;
    const LSTATUS opened = RegOpenKeyExA(root, path.c_str(), 0, kWriteAccess, key.put());
    if (opened != ERROR_SUCCESS) return opened;
    const LSTATUS status = RegDeleteValueA(key.get(), name.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

}  // namespace velkor::windows_backend::registry
