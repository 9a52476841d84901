#include <cstring>
#include <stdexcept>

#include "machine.h"
#include "sources.h"
#include "state.h"

namespace standin {

using detail::KeyNode;
using detail::state;

namespace {

constexpr REGSAM kGenericRead = 0x80000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr REGSAM kKeyAllAccess = 0xF003F;

// Splits a path into its key names. Empty for the root itself; false when a
// name in it is empty (a leading, trailing or doubled backslash), which no key
// can be called.
bool SplitPath(std::string_view path, std::vector<std::string_view>& names) {
    names.clear();
    if (path.empty()) return true;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('\\', start);
        std::string_view name = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (name.empty()) return false;
        names.push_back(name);
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::shared_ptr<KeyNode> FindSubkey(const KeyNode& key, std::string_view name) {
    for (const auto& sub : key.subkeys)
        if (detail::EqualsNoCase(sub->name, name)) return sub;
    return nullptr;
}

std::shared_ptr<KeyNode> Walk(std::shared_ptr<KeyNode> from, std::string_view path) {
    std::vector<std::string_view> names;
    if (!SplitPath(path, names)) return nullptr;
    for (std::string_view name : names) {
        from = FindSubkey(*from, name);
        if (!from) return nullptr;
    }
    return from;
}

std::vector<std::pair<std::string, RegValue>>::iterator FindValue(KeyNode& key, std::string_view name) {
    auto it = key.values.begin();
    while (it != key.values.end() && !detail::EqualsNoCase(it->first, name)) ++it;
    return it;
}

// For the scripting side, where a malformed path is a mistake in the test.
std::shared_ptr<KeyNode> EnsureKey(std::string_view path) {
    std::vector<std::string_view> names;
    if (!SplitPath(path, names)) throw std::invalid_argument("malformed registry path: " + std::string(path));
    std::shared_ptr<KeyNode> key = state().registryRoot;
    for (std::string_view name : names) {
        std::shared_ptr<KeyNode> sub = FindSubkey(*key, name);
        if (!sub) {
            sub = std::make_shared<KeyNode>();
            sub->name = std::string(name);
            key->subkeys.push_back(sub);
        }
        key = std::move(sub);
    }
    return key;
}

// The generic rights a caller may ask for stand for these key rights.
REGSAM MapAccess(REGSAM desired) {
    REGSAM granted = desired & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll | kMaximumAllowed);
    if (desired & (kGenericRead | kGenericExecute)) granted |= KEY_READ;
    if (desired & kGenericWrite) granted |= KEY_WRITE;
    if (desired & (kGenericAll | kMaximumAllowed)) granted |= kKeyAllAccess;
    return granted;
}

struct Resolved {
    LSTATUS status = ERROR_SUCCESS;
    std::shared_ptr<KeyNode> key;
    REGSAM granted = 0;
};

// The predefined HKEY_LOCAL_MACHINE is never opened for writing: it reads and
// enumerates but takes no values, so every write goes through a key the
// caller opened with write access.
Resolved Resolve(HKEY handle) {
    if (handle == HKEY_LOCAL_MACHINE) return {ERROR_SUCCESS, state().registryRoot, KEY_READ};
    auto it = state().keys.find(reinterpret_cast<uintptr_t>(handle));
    if (it == state().keys.end()) return {ERROR_INVALID_HANDLE, nullptr, 0};
    std::shared_ptr<KeyNode> key = it->second.key.lock();
    if (!key) return {ERROR_KEY_DELETED, nullptr, 0};
    return {ERROR_SUCCESS, std::move(key), it->second.granted};
}

LSTATUS CopyValueOut(const RegValue& value, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    const DWORD size = static_cast<DWORD>(value.data.size());
    if (type) *type = value.type;
    if (data) {
        if (*dataBytes < size) {
            *dataBytes = size;
            return ERROR_MORE_DATA;
        }
        if (size) std::memcpy(data, value.data.data(), size);
    }
    if (dataBytes) *dataBytes = size;
    return ERROR_SUCCESS;
}

}  // namespace

bool CreateKey(std::string_view path) {
    if (path.empty()) return false;
    EnsureKey(path);
    return true;
}

bool DeleteKey(std::string_view path) {
    std::vector<std::string_view> names;
    if (!SplitPath(path, names) || names.empty()) return false;
    std::string_view leaf = names.back();
    names.pop_back();
    std::shared_ptr<KeyNode> parent = state().registryRoot;
    for (std::string_view name : names) {
        parent = FindSubkey(*parent, name);
        if (!parent) return false;
    }
    for (auto it = parent->subkeys.begin(); it != parent->subkeys.end(); ++it) {
        if (detail::EqualsNoCase((*it)->name, leaf)) {
            parent->subkeys.erase(it);
            return true;
        }
    }
    return false;
}

bool KeyExists(std::string_view path) { return Walk(state().registryRoot, path) != nullptr; }

void SetValue(std::string_view path, std::string_view name, DWORD type, std::vector<uint8_t> data) {
    std::shared_ptr<KeyNode> key = EnsureKey(path);
    auto it = FindValue(*key, name);
    if (it == key->values.end()) {
        key->values.emplace_back(std::string(name), RegValue{type, std::move(data)});
    } else {
        it->second.type = type;
        it->second.data = std::move(data);
    }
}

void SetString(std::string_view path, std::string_view name, std::string_view text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    SetValue(path, name, REG_SZ, std::move(data));
}

void SetDword(std::string_view path, std::string_view name, uint32_t value) {
    SetValue(path, name, REG_DWORD,
             {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
              static_cast<uint8_t>(value >> 24)});
}

bool DeleteValue(std::string_view path, std::string_view name) {
    std::shared_ptr<KeyNode> key = Walk(state().registryRoot, path);
    if (!key) return false;
    auto it = FindValue(*key, name);
    if (it == key->values.end()) return false;
    key->values.erase(it);
    return true;
}

std::optional<RegValue> GetValue(std::string_view path, std::string_view name) {
    std::shared_ptr<KeyNode> key = Walk(state().registryRoot, path);
    if (!key) return std::nullopt;
    auto it = FindValue(*key, name);
    if (it == key->values.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> ValueNames(std::string_view path) {
    std::vector<std::string> names;
    if (std::shared_ptr<KeyNode> key = Walk(state().registryRoot, path))
        for (const auto& value : key->values) names.push_back(value.first);
    return names;
}

std::vector<std::string> SubkeyNames(std::string_view path) {
    std::vector<std::string> names;
    if (std::shared_ptr<KeyNode> key = Walk(state().registryRoot, path))
        for (const auto& sub : key->subkeys) names.push_back(sub->name);
    return names;
}

}  // namespace standin

using namespace standin;

LSTATUS RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD /*options*/, REGSAM desired, PHKEY result) {
    if (result) *result = nullptr;  // also on failure, so closing what came back closes nothing
    return detail::Guarded("RegOpenKeyExA", ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
        auto& opens = machine().calls.keyOpens;
        opens.push_back({subKey ? subKey : "", desired, ERROR_NOT_ENOUGH_MEMORY});
        LSTATUS& recorded = opens.back().result;
        auto answer = [&recorded](LSTATUS status) { return recorded = status; };

        if (!result) return answer(ERROR_INVALID_PARAMETER);
        Resolved parent = Resolve(root);
        if (parent.status != ERROR_SUCCESS) return answer(parent.status);
        std::shared_ptr<KeyNode> key = Walk(parent.key, subKey ? subKey : "");
        if (!key) return answer(ERROR_FILE_NOT_FOUND);
        REGSAM granted = MapAccess(desired);
        if (machine().faults.denyRegistryWrites) {
            // MAXIMUM_ALLOWED asks for whatever may be had, so it gets a key
            // without write access instead of a refusal.
            if (MapAccess(desired & ~kMaximumAllowed) & KEY_SET_VALUE) return answer(ERROR_ACCESS_DENIED);
            granted &= ~KEY_SET_VALUE;
        }
        const uintptr_t handle = detail::NewHandle(detail::HandleKind::Key);
        state().keys[handle] = {key, granted};
        ++machine().counters.openKeys;
        *result = reinterpret_cast<HKEY>(handle);
        return answer(ERROR_SUCCESS);
    });
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataBytes) {
    return detail::Guarded("RegEnumValueA", ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
        if (!name || !nameChars || reserved || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
        Resolved resolved = Resolve(key);
        if (resolved.status != ERROR_SUCCESS) return resolved.status;
        if (!(resolved.granted & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        if (index >= resolved.key->values.size()) return ERROR_NO_MORE_ITEMS;
        const auto& [valueName, value] = resolved.key->values[index];
        const std::size_t length = valueName.size();
        if (length + 1 > *nameChars) return ERROR_MORE_DATA;
        std::memcpy(name, valueName.c_str(), length + 1);
        *nameChars = static_cast<DWORD>(length);
        return CopyValueOut(value, type, data, dataBytes);
    });
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    return detail::Guarded("RegQueryValueExA", ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
        if (reserved || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
        Resolved resolved = Resolve(key);
        if (resolved.status != ERROR_SUCCESS) return resolved.status;
        if (!(resolved.granted & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        auto it = FindValue(*resolved.key, name ? name : "");
        if (it == resolved.key->values.end()) return ERROR_FILE_NOT_FOUND;
        return CopyValueOut(it->second, type, data, dataBytes);
    });
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD /*reserved*/, DWORD type, const BYTE* data, DWORD dataBytes) {
    return detail::Guarded("RegSetValueExA", ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
        Resolved resolved = Resolve(key);
        if (resolved.status != ERROR_SUCCESS) return resolved.status;
        if (!(resolved.granted & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        if (machine().faults.failSetValue) return ERROR_ACCESS_DENIED;
        if (!data && dataBytes) return ERROR_INVALID_PARAMETER;
        std::vector<uint8_t> bytes;
        if (dataBytes) bytes.assign(data, data + dataBytes);
        const std::string_view valueName = name ? name : "";
        auto it = FindValue(*resolved.key, valueName);
        if (it == resolved.key->values.end()) {
            resolved.key->values.emplace_back(std::string(valueName), RegValue{type, std::move(bytes)});
        } else {
            it->second.type = type;
            it->second.data = std::move(bytes);
        }
        return detail::SourceValueWritten(valueName);
    });
}

LSTATUS RegCloseKey(HKEY key) {
    return detail::Guarded("RegCloseKey", ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
        // Predefined keys are never really opened; closing one is harmless.
        if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
        if (state().keys.erase(reinterpret_cast<uintptr_t>(key)) == 0) return ERROR_INVALID_HANDLE;
        --machine().counters.openKeys;
        return ERROR_SUCCESS;
    });
}
