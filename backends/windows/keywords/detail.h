// What the keyword layer's reader and checker share: the types' bounds, the
// two ways numbers are read, how they are written, names compared as the
// registry compares them. Private to backends/windows/keywords/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver_keywords.h"

namespace velkor::windows_backend::keywords::detail {

struct Bounds {
    int64_t low;
    int64_t high;
    bool isSigned;
};
// The values a number type can hold; for other types, none (low > high).
Bounds TypeBounds(Type type);
Type TypeFromText(std::string_view text);

// As a driver reads what it or its tools stored: white space, a sign, for
// base 16 an optional 0x, then digits up to the first other character. False
// when there is no digit. Saturates far outside any type's bounds.
bool ReadStoredNumber(std::string_view text, unsigned base, int64_t& number);

enum class Parsed { Number, NotANumber, TooLarge };
// What a person asks for: the whole text is the number, nothing around it.
Parsed ReadRequestedNumber(std::string_view text, unsigned base, int64_t& number);

// Decimal, or upper-case hexadecimal digits without a prefix, a negative
// number as its 32-bit two's complement.
std::string FormatNumber(int64_t number, unsigned base);

// ASCII letters without regard to case, as the registry compares names.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Whether two enum values name the same choice: the same value name, or the
// same decimal number written otherwise ("01" for "1"), which the driver
// reads alike.
bool SameChoice(std::string_view a, std::string_view b);

// The names the system keeps for its own values of a driver key.
bool IsReserved(std::string_view name);

// The type the values of a keyword's Ndi\Params key give it.
Type TypeOf(const std::vector<registry::Value>& params);

}  // namespace velkor::windows_backend::keywords::detail
