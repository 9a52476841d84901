// Whole keys, for the layer that reads every advanced property of an adapter:
// all the values of a key in one pass and the names of its subkeys, through
// one open handle, and a value written or removed with the system's reason
// kept. Beside CRegOperotor, which stays the four operations Velkor.dll is
// built on and reads one value per open; together they are the only code
// that calls the registry API, always in the 64-bit view, never creating a
// key.
#pragma once

#include <string>
#include <vector>

#include "handles.h"
#include "platform.h"

namespace velkor::windows_backend::registry {

// One value as stored: its name, its type and its bytes, NULs included.
struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

// Longer values are left out of Values(): no description or setting of an
// adapter comes near, and a key that holds one is not worth the memory.
constexpr DWORD kMaxValueBytes = 1u << 20;

// A key opened for reading. Every read answers the system's status
// (ERROR_SUCCESS, or why not); a key that did not open answers its
// opening's status to every read.
class Key {
public:
    static Key Open(HKEY root, const std::string& path);
    // A key below this one: path relative to it.
    Key OpenSubkey(const std::string& path) const;

    bool valid() const noexcept { return key_.valid(); }
    LSTATUS status() const noexcept { return status_; }

    // Every value in enumeration order, with its data. subkeys, when given,
    // gets the number of subkeys the key had: the same one call tells both.
    // A value that went away while the key was read is simply not there.
    LSTATUS Values(std::vector<Value>& values, DWORD* subkeys = nullptr) const;
    // Subkey names in enumeration order.
    LSTATUS SubkeyNames(std::vector<std::string>& names) const;
    // One value by name: ERROR_FILE_NOT_FOUND when there is none.
    LSTATUS Query(const std::string& name, Value& value) const;

private:
    Key(velkor::platform::UniqueHKey key, LSTATUS status) : key_(std::move(key)), status_(status) {}
    static Key OpenBelow(HKEY parent, const std::string& path);

    velkor::platform::UniqueHKey key_;
    LSTATUS status_;
};

// Stores text as REG_SZ with its NUL under name in the existing key at path,
// replacing a value of any type.
LSTATUS SetString(HKEY root, const std::string& path, const std::string& name, const std::string& text);
// Removes the value from the existing key at path. A value that is not
// there is as good as removed: ERROR_SUCCESS, so that ERROR_FILE_NOT_FOUND
// means the key itself is missing.
LSTATUS DeleteValue(HKEY root, const std::string& path, const std::string& name);

}  // namespace velkor::windows_backend::registry
