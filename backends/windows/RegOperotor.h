// The library's only door to the registry. Every operation opens its key
// below the given root in the 64-bit view, does one job and closes the key;
// nothing is cached and no key is ever created.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace velkor::windows_backend {

// Registry texts pass through buffers of this many bytes: at most 255
// characters and the NUL.
constexpr std::size_t kRegistryTextBytes = 256;

class CRegOperotor final {
public:
    // Appends the key's value names in enumeration order. True when the key
    // opened and the list is not empty afterwards (entries already in it
    // count). A name too long for the buffer ends the listing there.
    virtual bool EnumValueNames(HKEY root, const std::string& keyPath, std::vector<std::string>& names);

    // A REG_DWORD of exactly four bytes is read as its number, taken as a
    // signed 32-bit value; any other value is read as decimal text, as
    // QueryStringValue reads it (see ParseDecimalText). On false the integer
    // is not written.
    virtual bool QueryIntValue(HKEY root, const std::string& keyPath, const std::string& valueName, int* value);

    // Copies the value's data up to its first NUL into the caller's
    // kRegistryTextBytes-byte destination. Any type is accepted; data that
    // does not fit, with its NUL, in kRegistryTextBytes is refused. On false
    // the destination is untouched.
    virtual bool QueryStringValue(HKEY root, const std::string& keyPath, const std::string& valueName, char* destination);

    // Stores the text as REG_SZ with its NUL, replacing a value of any type.
    virtual bool SetStringValue(HKEY root, const std::string& keyPath, const std::string& valueName, const std::string& text);
};

extern CRegOperotor* g_pRegOperotor;

// The process-wide operator, created on first use; null when there was no
// memory for it (the next call tries again).
CRegOperotor* GetRegOperotor();

// atoi as the Windows C runtime defines it, for every input: skips leading
// white space, reads an optional sign and the digits up to the first other
// character; no digits give 0, and a number outside the int range saturates
// at INT_MAX or INT_MIN.
int ParseDecimalText(const char* text);

}  // namespace velkor::windows_backend
