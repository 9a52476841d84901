/*
 * Keeps one registry tree in memory and serves it from two sides: functions taking a path from the
 * root, which script the tree, and the Win32 Reg functions, which take handles. Both sides end in
 * the same helpers, so a value set by one is seen by the other. A key holds a map for lookup by
 * name and a vector for creation order, and the two must change together. Paths found from the
 * root are remembered in state() as pointers into the tree, so they must be forgotten before a key
 * is removed. Apart from RegCloseKey, the handle functions resolve the handle, check the right it
 * was granted, then act.
 */
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "machine.h"
#include "state.h"

namespace standin {

using detail::KeyNode;
using detail::state;

namespace {

// These are request bits, not rights the tree checks. MapAccess turns them into key rights and
// strips them, so an open key's granted mask holds none of them.
constexpr REGSAM kGenericRead = 0x80000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr REGSAM kKeyAllAccess = 0xF003F;

// Paths are taken apart a character at a time: the string searches would go
// through the sanitizers' and the fuzzer's interceptors, which cost more than
// the lookups themselves.

// A path names a key when none of its names is empty: no leading, trailing
// or doubled backslash. The empty path is the root itself.
bool WellFormed(std::string_view path) {
    if (path.empty()) return true;
    if (path.front() == '\\' || path.back() == '\\') return false;
    // Starts at 1 because each step looks back one character. With single backslashes "A\B"
    // passes, while "A\\B" fails on its second backslash.
    for (std::size_t i = 1; i < path.size(); ++i)
        if (path[i] == '\\' && path[i - 1] == '\\') return false;
    return true;
}

// Cuts the first key name off path. path must be well formed and not empty.
std::string_view NextName(std::string_view& path) {
    // Takes "A\B" apart as "A", leaving "B", then as "B", leaving an empty path. A well-formed
    // path has no trailing backslash, so an empty rest means that the last name has been taken.
    // The name returned views the caller's text and is not a copy.
    std::size_t end = 0;
    while (end < path.size() && path[end] != '\\') ++end;
    const std::string_view name = path.substr(0, end);
    path.remove_prefix(end == path.size() ? end : end + 1);
    return name;
}

// Tries the subkey found last before searching the map, which pays off when the same branch is
// walked repeatedly. The shortcut needs equal bytes; a name spelled in another letter case goes on
// to the map. lastFound points into the map, so whoever erases that entry must reset it, as
// DeleteKey does.
const std::shared_ptr<KeyNode>* FindSubkey(const KeyNode& key, std::string_view name) {
    const KeyNode::Subkeys::value_type* last = key.lastFound;
    if (last && last->first.size() == name.size() && detail::SameBytes(last->first, name) == name.size())
        return &last->second;
    auto it = key.subkeys.find(name);
    if (it == key.subkeys.end()) return nullptr;
    key.lastFound = &*it;
    return &it->second;
}

// The key path names below from, or null. The pointer is to the owner's own
// reference, so that a caller can keep the key without a lookup of its own.
// A malformed path finds nothing, whether or not its well-formed beginning
// exists.
const std::shared_ptr<KeyNode>* Walk(const std::shared_ptr<KeyNode>& from, std::string_view path) {
    if (!WellFormed(path)) return nullptr;
    const std::shared_ptr<KeyNode>* key = &from;
    // An empty path skips the loop and returns the address of the from argument itself, so the
    // result lives no longer than that reference. The key test ends the walk at the first name
    // that is not found.
    for (std::string_view rest = path; key && !rest.empty();) key = FindSubkey(**key, NextName(rest));
    return key;
}

// The map goes first because its keys are views of the text held in walkedPathTexts; clearing the
// text first would leave them dangling.
void ForgetWalkedPaths() noexcept {
    state().walkedPaths.clear();
    state().walkedPathTexts.Clear();
}

// Adds a path that is not in the map yet. A full map is emptied as a whole rather than trimmed,
// since the text store cannot give back single entries. Keep copies the path because the caller's
// text may be gone by the next lookup.
void RememberWalkedPath(std::string_view path, const std::shared_ptr<KeyNode>* key) {
    auto& walked = state().walkedPaths;
    if (walked.size() >= detail::kMaxWalkedPaths) ForgetWalkedPaths();
    walked.emplace(state().walkedPathTexts.Keep(path), key);
}

const std::shared_ptr<KeyNode>* WalkFromRootShared(std::string_view path) {
    auto& walked = state().walkedPaths;
    auto it = walked.find(path);
    if (it != walked.end()) return it->second;
    const std::shared_ptr<KeyNode>* key = Walk(state().registryRoot, path);
    // Only hits are remembered. A remembered miss would turn wrong as soon as EnsureKey created
    // the key, whereas this way creating keys never has to clear the map.
    if (key) RememberWalkedPath(path, key);
    return key;
}

KeyNode* WalkFromRoot(std::string_view path) {
    const std::shared_ptr<KeyNode>* key = WalkFromRootShared(path);
    return key ? key->get() : nullptr;
}

detail::NamedValue* FindValue(const KeyNode& key, std::string_view name) {
    auto it = key.values.find(name);
    return it == key.values.end() ? nullptr : it->second;
}

// Replacing changes only type and data, so the value keeps its place in the enumeration and the
// name as first spelled. For a new value, valueOrder owns the object and the map merely points to
// it.
void StoreValue(KeyNode& key, std::string_view name, DWORD type, std::vector<uint8_t> data) {
    if (detail::NamedValue* existing = FindValue(key, name)) {
        existing->value.type = type;
        existing->value.data = std::move(data);
        return;
    }
    auto added = std::make_unique<detail::NamedValue>();
    added->name = std::string(name);
    added->value = RegValue{type, std::move(data)};
    key.valueOrder.reserve(key.valueOrder.size() + 1);  // nothing half-added if this throws
    key.values.emplace(added->name, added.get());
    // Cannot reallocate, thanks to the reserve above, so a value entered in the map also gets its
    // place in the order.
    key.valueOrder.push_back(std::move(added));
}

// For the scripting side, where a malformed path is a mistake in the test.
KeyNode& EnsureKey(std::string_view path) {
    if (!WellFormed(path)) throw std::invalid_argument("malformed registry path: " + std::string(path));
    auto& walked = state().walkedPaths;
    if (auto it = walked.find(path); it != walked.end()) return **it->second;
    const std::shared_ptr<KeyNode>* key = &state().registryRoot;
    for (std::string_view rest = path; !rest.empty();) {
        const std::string_view name = NextName(rest);
        if (const std::shared_ptr<KeyNode>* sub = FindSubkey(**key, name)) {
            key = sub;
            continue;
        }
        KeyNode& parent = **key;
        auto sub = std::make_shared<KeyNode>();
        sub->name = std::string(name);
        // Room is made before the map is touched, so that the push_back below cannot fail and
        // leave a subkey that can be looked up but not enumerated.
        parent.subkeyOrder.reserve(parent.subkeyOrder.size() + 1);
        KeyNode* added = sub.get();
        // The name is known to be missing, so emplace inserts. The map owns the new node; key now
        // points at the map's own reference, which is what may be remembered, while subkeyOrder
        // gets a plain pointer.
        key = &parent.subkeys.emplace(added->name, std::move(sub)).first->second;
        parent.subkeyOrder.push_back(added);
    }
    RememberWalkedPath(path, key);
    return **key;
}

// The generic rights a caller may ask for stand for these key rights.
REGSAM MapAccess(REGSAM desired) {
    // Specific rights pass through unchanged and generic ones add to them: kGenericRead together
    // with KEY_SET_VALUE gives KEY_READ plus KEY_SET_VALUE.
    REGSAM granted = desired & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll | kMaximumAllowed);
    if (desired & (kGenericRead | kGenericExecute)) granted |= KEY_READ;
    if (desired & kGenericWrite) granted |= KEY_WRITE;
    if (desired & (kGenericAll | kMaximumAllowed)) granted |= kKeyAllAccess;
    return granted;
}

// What a handle stands for during one call. key is set only when status is ERROR_SUCCESS, and as a
// shared reference it keeps the node alive until the call is done.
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
    const detail::OpenKey* open = state().keys.Find(reinterpret_cast<uintptr_t>(handle));
    if (!open) return {ERROR_INVALID_HANDLE, nullptr, 0};
    // An open handle holds only a weak reference, so it does not keep a deleted key alive. It
    // stays in the table, though, and must still be closed.
    std::shared_ptr<KeyNode> key = open->key.lock();
    if (!key) return {ERROR_KEY_DELETED, nullptr, 0};
    return {ERROR_SUCCESS, std::move(key), open->granted};
}

bool EraseValue(KeyNode& key, std::string_view name) {
    auto it = key.values.find(name);
    if (it == key.values.end()) return false;
    // The pointer is taken before the map entry goes, because it identifies the owner in
    // valueOrder. Erasing there destroys the value and moves later ones down by one, so their
    // enumeration indexes change.
    const detail::NamedValue* value = it->second;
    key.values.erase(it);
    auto& order = key.valueOrder;
    order.erase(std::find_if(order.begin(), order.end(), [value](const auto& v) { return v.get() == value; }));
    return true;
}

// The machine keeps no class names and no write times: a caller that asks
// for either gets an empty class and a zero time.
void NoClassNoTime(LPSTR className, LPDWORD classChars, PFILETIME lastWriteTime) {
    // Reads the buffer size before the next line zeroes it. A size of 0 leaves no room even for
    // the terminator, so nothing is written then.
    if (className && classChars && *classChars > 0) className[0] = '\0';
    if (classChars) *classChars = 0;
    if (lastWriteTime) *lastWriteTime = FILETIME{};
}

// Callers must have rejected data without dataBytes, which is read here unchecked. With data null
// only type and size are reported. A 6-byte value and a 4-byte buffer give ERROR_MORE_DATA with
// *dataBytes set to 6 and the buffer untouched, but type is already filled in.
LSTATUS CopyValueOut(const RegValue& value, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    const DWORD size = static_cast<DWORD>(value.data.size());
    if (type) *type = value.type;
    if (data) {
        if (*dataBytes < size) {
            *dataBytes = size;
            return ERROR_MORE_DATA;
        }
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (size) std::memcpy(data, value.data.data(), size);
    }
    if (dataBytes) *dataBytes = size;
    return ERROR_SUCCESS;
}

}  // namespace

// True also when the key was there already. A malformed path throws std::invalid_argument from
// EnsureKey, whereas DeleteKey answers false for one.
bool CreateKey(std::string_view path) {
    if (path.empty()) return false;
    EnsureKey(path);
    return true;
}

bool DeleteKey(std::string_view path) {
    if (path.empty() || !WellFormed(path)) return false;
    // Splits "A\B\C" into the parent "A\B" and the name "C". Without a backslash the parent is the
    // root and the whole path is the name.
    const std::size_t cut = path.rfind('\\');
    KeyNode* parent = cut == std::string_view::npos ? state().registryRoot.get() : WalkFromRoot(path.substr(0, cut));
    if (!parent) return false;
    auto it = parent->subkeys.find(path.substr(cut == std::string_view::npos ? 0 : cut + 1));
    if (it == parent->subkeys.end()) return false;
    auto& order = parent->subkeyOrder;
    // Every pointer to the node is dropped before the map entry that owns it: first the order
    // entry, then lastFound, then the remembered paths, which may lead to this key or to keys
    // below it. Handles open on the key then get ERROR_KEY_DELETED from Resolve.
    order.erase(std::find(order.begin(), order.end(), it->second.get()));
    if (parent->lastFound == &*it) parent->lastFound = nullptr;
    ForgetWalkedPaths();
    parent->subkeys.erase(it);
    return true;
}

// The empty path names the root, so it exists.
bool KeyExists(std::string_view path) { return WalkFromRoot(path) != nullptr; }

void SetValue(std::string_view path, std::string_view name, DWORD type, std::vector<uint8_t> data) {
    StoreValue(EnsureKey(path), name, type, std::move(data));
}

void SetString(std::string_view path, std::string_view name, std::string_view text) {
    std::vector<uint8_t> data;
    // Room for the terminator is counted in, so "abc" becomes 4 bytes with one allocation.
    data.reserve(text.size() + 1);
    data.assign(text.begin(), text.end());
    data.push_back(0);
    SetValue(path, name, REG_SZ, std::move(data));
}

void SetDword(std::string_view path, std::string_view name, uint32_t value) {
    // Least significant byte first, whatever the host's byte order: 0x12345678 is stored as 78 56
    // 34 12.
    SetValue(path, name, REG_DWORD,
             {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
              static_cast<uint8_t>(value >> 24)});
}

bool DeleteValue(std::string_view path, std::string_view name) {
    KeyNode* key = WalkFromRoot(path);
    return key && EraseValue(*key, name);
}

const RegValue* FindValue(std::string_view path, std::string_view name) {
    const KeyNode* key = WalkFromRoot(path);
    if (!key) return nullptr;
    const detail::NamedValue* value = FindValue(*key, name);
    return value ? &value->value : nullptr;
}

// Copies the value, so the result outlasts later changes to the key, unlike the pointer from
// FindValue.
std::optional<RegValue> GetValue(std::string_view path, std::string_view name) {
    const RegValue* value = FindValue(path, name);
    if (!value) return std::nullopt;
    return *value;
}

// A missing key and a key without values both give an empty list; KeyExists tells them apart.
std::vector<std::string> ValueNames(std::string_view path) {
    std::vector<std::string> names;
    if (const KeyNode* key = WalkFromRoot(path))
        for (const auto& value : key->valueOrder) names.push_back(value->name);
    return names;
}

std::vector<std::string> SubkeyNames(std::string_view path) {
    std::vector<std::string> names;
    if (const KeyNode* key = WalkFromRoot(path))
        for (const KeyNode* sub : key->subkeyOrder) names.push_back(sub->name);
    return names;
}

}  // namespace standin

using namespace standin;

LSTATUS RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD /*options*/, REGSAM desired, PHKEY result) {
    if (result) *result = nullptr;  // also on failure, so closing what came back closes nothing
    return detail::Guarded("RegOpenKeyExA", ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
        // The record starts out as ERROR_NOT_ENOUGH_MEMORY, so a call cut short by an exception
        // leaves that status behind. Every return below goes through answer, which replaces it
        // with the real one.
        KeyOpen* recorded = nullptr;
        if (machine().recording)
            recorded = detail::Record(machine().calls.keyOpens, {machine().calls.texts.Keep(subKey ? subKey : ""),
                                                                 desired, ERROR_NOT_ENOUGH_MEMORY});
        auto answer = [recorded](LSTATUS status) {
            if (recorded) recorded->result = status;
            return status;
        };

        if (!result) return answer(ERROR_INVALID_PARAMETER);
        Resolved parent = Resolve(root);
        if (parent.status != ERROR_SUCCESS) return answer(parent.status);
        // A null or empty subkey opens the parent key again under a new handle with its own
        // rights.
        const std::string_view path = subKey ? subKey : "";
        // Remembered paths all start at the root, so a relative path under another key has to be
        // walked. For an empty path Walk returns the address of parent.key, which lives until the
        // call ends.
        const std::shared_ptr<KeyNode>* key =
            parent.key == state().registryRoot ? WalkFromRootShared(path) : Walk(parent.key, path);
        if (!key) return answer(ERROR_FILE_NOT_FOUND);
        REGSAM granted = MapAccess(desired);
        if (machine().faults.denyRegistryWrites) {
            // MAXIMUM_ALLOWED asks for whatever may be had, so it gets a key
            // without write access instead of a refusal.
            if (MapAccess(desired & ~kMaximumAllowed) & KEY_SET_VALUE) return answer(ERROR_ACCESS_DENIED);
            // Only MAXIMUM_ALLOWED can still have brought this right in; requests that named it
            // were refused just above.
            granted &= ~KEY_SET_VALUE;
        }
        const uintptr_t handle = detail::NewHandle(detail::HandleKind::Key);
        // The count and *result follow only once the handle is in the table, so a failure to add
        // it leaves neither an uncounted key nor a stray handle.
        state().keys.Add(handle, {*key, granted});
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
        if (index >= resolved.key->valueOrder.size()) return ERROR_NO_MORE_ITEMS;
        const detail::NamedValue& value = *resolved.key->valueOrder[index];
        const std::size_t length = value.name.size();
        // *nameChars counts the terminator on the way in but not on the way out: "Name" needs 5
        // and reports 4. When the name does not fit, the count is left unchanged.
        if (length + 1 > *nameChars) return ERROR_MORE_DATA;
        std::memcpy(name, value.name.c_str(), length + 1);
        *nameChars = static_cast<DWORD>(length);
        // The name and its length are already written here, so after ERROR_MORE_DATA for the data
        // a caller must set *nameChars back to its buffer size before trying again.
        return CopyValueOut(value.value, type, data, dataBytes);
    });
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    return detail::Guarded("RegQueryValueExA", ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
        if (reserved || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
        Resolved resolved = Resolve(key);
        if (resolved.status != ERROR_SUCCESS) return resolved.status;
        if (!(resolved.granted & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        // A null name means the same value as an empty one, here as in RegSetValueExA and
        // RegDeleteValueA.
        const detail::NamedValue* value = FindValue(*resolved.key, name ? name : "");
        if (!value) return ERROR_FILE_NOT_FOUND;
        return CopyValueOut(value->value, type, data, dataBytes);
    });
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD /*reserved*/, DWORD type, const BYTE* data, DWORD dataBytes) {
    return detail::Guarded("RegSetValueExA", ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
        Resolved resolved = Resolve(key);
        if (resolved.status != ERROR_SUCCESS) return resolved.status;
        if (!(resolved.granted & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        // Calls refused above for a bad handle or missing right are not counted. Counting starts
        // at 1, so a failSetValueCall of 0 matches no call, and 2 fails the second one to get this
        // far.
        const unsigned call = ++machine().counters.setValueCalls;
        if (machine().faults.failSetValue || machine().faults.failSetValueCall == call) return ERROR_ACCESS_DENIED;
        if (!data && dataBytes) return ERROR_INVALID_PARAMETER;
        std::vector<uint8_t> bytes;
        // Null data with a size of 0 is accepted and stores an empty value.
        if (dataBytes) bytes.assign(data, data + dataBytes);
        const std::string_view valueName = name ? name : "";
        StoreValue(*resolved.key, valueName, type, std::move(bytes));
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD reserved, LPSTR className,
                      LPDWORD classChars, PFILETIME lastWriteTime) {
    return detail::Guarded("RegEnumKeyExA", ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
        if (!name || !nameChars || reserved || (className && !classChars)) return ERROR_INVALID_PARAMETER;
        Resolved resolved = Resolve(key);
        if (resolved.status != ERROR_SUCCESS) return resolved.status;
        if (!(resolved.granted & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
        // The index is a position in creation order. Deleting a subkey moves later ones down, so a
        // caller that deletes while counting upwards would skip some.
        if (index >= resolved.key->subkeyOrder.size()) return ERROR_NO_MORE_ITEMS;
        const std::string& subkey = resolved.key->subkeyOrder[index]->name;
        if (subkey.size() + 1 > *nameChars) return ERROR_MORE_DATA;
        std::memcpy(name, subkey.c_str(), subkey.size() + 1);
        *nameChars = static_cast<DWORD>(subkey.size());
        NoClassNoTime(className, classChars, lastWriteTime);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classChars, LPDWORD reserved, LPDWORD subkeys,
                         LPDWORD maxSubkeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                         LPDWORD maxValueBytes, LPDWORD securityDescriptorBytes, PFILETIME lastWriteTime) {
    return detail::Guarded("RegQueryInfoKeyA", ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
        // Apart from reserved, which must be null, each pointer is an optional output and may be
        // null; only a class buffer needs its size alongside.
        if (reserved || (className && !classChars)) return ERROR_INVALID_PARAMETER;
        Resolved resolved = Resolve(key);
        if (resolved.status != ERROR_SUCCESS) return resolved.status;
        if (!(resolved.granted & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        const KeyNode& node = *resolved.key;
        // Lengths in characters without the NUL, sizes in bytes, as the
        // system gives them.
        std::size_t longestSubkey = 0, longestName = 0, largestData = 0;
        // The lengths are maxima over all entries, 0 when there are none. A caller sizing a name
        // buffer from them adds one for the terminator, which RegEnumKeyExA and RegEnumValueA
        // require room for.
        for (const KeyNode* sub : node.subkeyOrder) longestSubkey = std::max(longestSubkey, sub->name.size());
        for (const auto& value : node.valueOrder) {
            longestName = std::max(longestName, value->name.size());
            largestData = std::max(largestData, value->value.data.size());
        }
        if (subkeys) *subkeys = static_cast<DWORD>(node.subkeyOrder.size());
        if (maxSubkeyChars) *maxSubkeyChars = static_cast<DWORD>(longestSubkey);
        if (maxClassChars) *maxClassChars = 0;
        if (values) *values = static_cast<DWORD>(node.valueOrder.size());
        if (maxValueNameChars) *maxValueNameChars = static_cast<DWORD>(longestName);
        if (maxValueBytes) *maxValueBytes = static_cast<DWORD>(largestData);
        if (securityDescriptorBytes) *securityDescriptorBytes = 0;
        NoClassNoTime(className, classChars, lastWriteTime);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) {
    return detail::Guarded("RegDeleteValueA", ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
        Resolved resolved = Resolve(key);
        if (resolved.status != ERROR_SUCCESS) return resolved.status;
        if (!(resolved.granted & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        return EraseValue(*resolved.key, name ? name : "") ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS RegCloseKey(HKEY key) {
    return detail::Guarded("RegCloseKey", ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
        // Predefined keys are never really opened; closing one is harmless.
        if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
        // Looks only at the handle, so one whose key has been deleted still closes. Closing the
        // same handle twice gives ERROR_INVALID_HANDLE the second time and leaves openKeys alone.
        if (!state().keys.Erase(reinterpret_cast<uintptr_t>(key))) return ERROR_INVALID_HANDLE;
        --machine().counters.openKeys;
        return ERROR_SUCCESS;
    });
}
