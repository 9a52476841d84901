#include "detail.h"

#include <cinttypes>
#include <climits>
#include <cstdio>

namespace velkor::windows_backend::keywords::detail {

namespace {

// Far beyond every type's bounds, so that a saturated number is refused by
// the range like any other too large, and small enough that nothing here
// overflows on the way.
constexpr uint64_t kSaturated = uint64_t{1} << 62;

int DigitValue(char c, unsigned base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char Folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct Scan {
    bool negative = false;
    uint64_t magnitude = 0;
    std::size_t digits = 0;
    std::size_t end = 0;  // where the number stopped
    bool saturated = false;
};

Scan ScanNumber(std::string_view text, std::size_t start, unsigned base) {
    Scan scan;
    std::size_t i = start;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) scan.negative = text[i++] == '-';
    if (base == 16 && i + 2 < text.size() && text[i] == '0' && Folded(text[i + 1]) == 'x' &&
        DigitValue(text[i + 2], 16) >= 0)
        i += 2;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0) break;
        ++scan.digits;
        if (scan.magnitude >= kSaturated) {
            scan.saturated = true;
            continue;
        }
        scan.magnitude = scan.magnitude * base + static_cast<unsigned>(digit);
    }
    if (scan.magnitude >= kSaturated) {
        scan.magnitude = kSaturated;
        scan.saturated = true;
    }
    scan.end = i;
    return scan;
}

int64_t Signed(const Scan& scan) {
    const auto magnitude = static_cast<int64_t>(scan.magnitude);
    return scan.negative ? -magnitude : magnitude;
}

}  // namespace

Bounds TypeBounds(Type type) {
    switch (type) {
        case Type::Int:
        case Type::Long: return {INT32_MIN, INT32_MAX, true};
        case Type::Word: return {0, UINT16_MAX, false};
        case Type::Dword: return {0, UINT32_MAX, false};
        default: return {1, 0, false};
    }
}

Type TypeFromText(std::string_view text) {
    static const struct {
        const char* name;
        Type type;
    } kTypes[] = {{"int", Type::Int},   {"long", Type::Long}, {"word", Type::Word},
                  {"dword", Type::Dword}, {"enum", Type::Enum}, {"edit", Type::Edit}};
    for (const auto& entry : kTypes)
        if (EqualsNoCase(text, entry.name)) return entry.type;
    return Type::Unknown;
}

bool ReadStoredNumber(std::string_view text, unsigned base, int64_t& number) {
    std::size_t start = 0;
    while (start < text.size() && IsSpace(text[start])) ++start;
    const Scan scan = ScanNumber(text, start, base);
    if (scan.digits == 0) return false;
    number = Signed(scan);
    return true;
}

Parsed ReadRequestedNumber(std::string_view text, unsigned base, int64_t& number) {
    const Scan scan = ScanNumber(text, 0, base);
    if (scan.digits == 0 || scan.end != text.size()) return Parsed::NotANumber;
    if (scan.saturated) return Parsed::TooLarge;
    number = Signed(scan);
    return Parsed::Number;
}

std::string FormatNumber(int64_t number, unsigned base) {
    char text[24];
    if (base == 16) {
        // The driver reads a hexadecimal parameter into 32 bits.
        const uint64_t bits = number < 0 ? static_cast<uint32_t>(static_cast<int32_t>(number))
                                         : static_cast<uint64_t>(number);
        std::snprintf(text, sizeof text, "%" PRIX64, bits);
    } else {
        std::snprintf(text, sizeof text, "%" PRId64, number);
    }
    return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Folded(a[i]) != Folded(b[i])) return false;
    return true;
}

bool SameChoice(std::string_view a, std::string_view b) {
    if (EqualsNoCase(a, b)) return true;
    int64_t x = 0, y = 0;
    return ReadRequestedNumber(a, 10, x) == Parsed::Number && ReadRequestedNumber(b, 10, y) == Parsed::Number && x == y;
}

bool IsReserved(std::string_view name) {
    static const char* const kReserved[] = {
        "BundleId",       "BusType",        "Characteristics",    "ComponentId", "Description",
        "DeviceInstanceId", "DriverDate",   "DriverDesc",         "DriverVersion", "InfPath",
        "InfSection",     "InfSectionExt",  "*IfType",            "InstallTimeStamp", "Manufacturer",
        "*MediaType",     "NetCfgInstanceId", "NetLuidIndex",     "*PhysicalMediaType", "Provider",
        "ProviderName",
    };
    for (const char* reserved : kReserved)
        if (EqualsNoCase(name, reserved)) return true;
    return false;
}

}  // namespace velkor::windows_backend::keywords::detail
