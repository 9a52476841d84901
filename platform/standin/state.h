// What the stand-in machine keeps behind the Win32 calls and that the scripting
// interface in machine.h does not show: the registry tree, the tables of open
// handles and the per-function call numbers the faults count against. Private
// to the stand-in's own sources.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "machine.h"

namespace standin::detail {

inline unsigned char Fold(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Orders names the way the registry compares them, without regard to ASCII
// letter case. Transparent, so that looking a name up allocates nothing.
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

// How many leading bytes of two names of one length match exactly, eight at
// a time. Written out rather than through memcmp, which a sanitized or
// fuzzing build intercepts at a cost far above that of comparing a few
// letters; a copy of a constant size is inlined, never intercepted.
inline std::size_t SameBytes(std::string_view a, std::string_view b) noexcept {
    std::size_t same = 0;
    for (; same + 8 <= a.size(); same += 8) {
        uint64_t x = 0;
        uint64_t y = 0;
        std::memcpy(&x, a.data() + same, 8);
        std::memcpy(&y, b.data() + same, 8);
        if (x != y) break;
    }
    while (same < a.size() && a[same] == b[same]) ++same;
    return same;
}

// Shorter names first: any order that treats names equal when they differ
// only in case will do, and most names a lookup passes differ in length.
inline bool NoCaseLess::operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = SameBytes(a, b); i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        const unsigned char x = Fold(a[i]);
        const unsigned char y = Fold(b[i]);
        if (x != y) return x < y;
    }
    return false;
}

// Whole paths, hashed by the standard library's own code and compared as
// above, for the table of paths already walked.
struct PathHash {
    std::size_t operator()(std::string_view path) const noexcept { return std::hash<std::string_view>{}(path); }
};
struct PathEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        return a.size() == b.size() && SameBytes(a, b) == a.size();
    }
};

struct NamedValue {
    std::string name;  // "" is the default value
    RegValue value;
};

struct KeyNode {
    std::string name;
    // Subkeys and values are found through a map and enumerated through a
    // vector in creation order. The maps' keys view the names held by what
    // they point at, which lives exactly as long as the entry.
    // Subkeys are shared so that an open handle can hold a weak reference:
    // deleting a key while a handle to it is open then leaves the handle
    // dangling safely.
    using Subkeys = std::map<std::string_view, std::shared_ptr<KeyNode>, NoCaseLess>;
    Subkeys subkeys;
    std::vector<KeyNode*> subkeyOrder;
    // The subkey found last, tried first: a walk asks for the same path many
    // times over. Cleared when that subkey is deleted.
    mutable const Subkeys::value_type* lastFound = nullptr;
    std::map<std::string_view, NamedValue*, NoCaseLess> values;
    std::vector<std::unique_ptr<NamedValue>> valueOrder;
};

struct OpenKey {
    std::weak_ptr<KeyNode> key;
    REGSAM granted = 0;
};

struct SetMember {
    DEVINST devInst = 0;
    bool hasParams = false;
    SP_PROPCHANGE_PARAMS params{};
};

struct DeviceSet {
    std::vector<SetMember> members;
};

struct LoadedModule {
    DevmgrMode mode = DevmgrMode::Present;  // the devmgr.dll that was found at load time
};

// A few handles are open at any moment, and a handle is opened and closed
// for nearly every registry read: a short vector searched from its end costs
// no allocation once it has grown to that few.
template <typename T>
class HandleTable {
public:
    T* Find(uintptr_t handle) {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (it->first == handle) return &it->second;
        return nullptr;
    }
    const T* Find(uintptr_t handle) const { return const_cast<HandleTable*>(this)->Find(handle); }
    void Add(uintptr_t handle, T value) { entries_.emplace_back(handle, std::move(value)); }
    bool Erase(uintptr_t handle) {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            if (it->first == handle) {
                entries_.erase(std::next(it).base());
                return true;
            }
        }
        return false;
    }
    bool Empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<uintptr_t, T>> entries_;
};

// Far more than the library walks on any machine a test builds: the paths of
// a few hundred adapters.
constexpr std::size_t kMaxWalkedPaths = 16384;

struct State {
    std::shared_ptr<KeyNode> registryRoot = std::make_shared<KeyNode>();
    // Keys below the root by their whole path as last spelled: most lookups
    // repeat one exactly. Emptied whenever a key is deleted, the only change
    // that can make an entry wrong, and when it holds kMaxWalkedPaths, so
    // that a machine rebuilt or walked under ever new spellings costs no more
    // memory as time goes on; an entry points at the parent's own reference
    // to the key. The texts hold the paths the entries view.
    std::unordered_map<std::string_view, const std::shared_ptr<KeyNode>*, PathHash, PathEqual> walkedPaths;
    TextStore walkedPathTexts;
    HandleTable<OpenKey> keys;
    std::map<uintptr_t, DeviceSet> sets;
    std::map<uintptr_t, LoadedModule> modules;
    DEVINST nextDevInst = 1;
};

State& state();

enum class HandleKind : uintptr_t { Key = 1, DeviceSet, Module, Fixed };

// A fresh handle value. Values are never handed out twice, not even across
// Reset(), so a handle kept from before a reset cannot come back to life, and
// they are non-canonical addresses, so dereferencing one faults instead of
// reading real memory.
uintptr_t NewHandle(HandleKind kind);
// The fixed handles (library module, desktop window) use their own numbers.
uintptr_t FixedHandle(uintptr_t number);

// function must name a string that lives for the whole process (a literal).
// Nothing is kept unless the machine records calls.
void Log(std::string_view function) noexcept;

// Appends the record of a call to its list when the machine records calls:
// the record kept, or null.
template <typename T>
T* Record(std::vector<T>& records, T record) {
    if (!machine().recording) return nullptr;
    records.push_back(std::move(record));
    return &records.back();
}

// Sets the thread's last error the way a failing stand-in function does,
// without it showing up as a SetLastError call of the library's.
void SetError(DWORD code) noexcept;

// Marks the thread as running a stand-in function for as long as it lives.
class MachineScope {
public:
    MachineScope() noexcept;
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;
};

// Runs the body of the stand-in function named. The real functions never
// throw: when the machine's own bookkeeping runs out of memory, the call fails
// the way a system call does when the system is short of memory. Each body
// records its call before it changes anything, so a failure part-way leaves
// no half-made change behind.
template <typename Result, typename Body>
Result Guarded(std::string_view function, Result onFailure, Body&& body) noexcept {
    MachineScope inside;
    try {
        Log(function);
        return body();
    } catch (...) {
        SetError(ERROR_NOT_ENOUGH_MEMORY);
        return onFailure;
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace standin::detail
