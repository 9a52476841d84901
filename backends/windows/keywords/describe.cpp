#include <algorithm>
#include <climits>
#include <cstring>

#include "detail.h"
#include "driver_keywords.h"

namespace velkor::windows_backend::keywords {

using detail::EqualsNoCase;

namespace {

const registry::Value* Find(const std::vector<registry::Value>& values, std::string_view name) {
    for (const registry::Value& value : values)
        if (EqualsNoCase(value.name, name)) return &value;
    return nullptr;
}

bool IsDword(const registry::Value& value) { return value.type == REG_DWORD && value.data.size() == 4; }

uint32_t DwordOf(const registry::Value& value) {
    uint32_t bits = 0;
    std::memcpy(&bits, value.data.data(), sizeof bits);
    return bits;
}

// Text up to the first NUL, whatever the type: a string's text, a
// multi-string's first. A REG_DWORD is its number as the system's tools show
// it, in decimal and signed.
std::string TextOf(const registry::Value& value) {
    if (IsDword(value)) return std::to_string(static_cast<int32_t>(DwordOf(value)));
    return std::string(value.data.data(), strnlen(value.data.data(), value.data.size()));
}

// A number of a number keyword: a REG_DWORD is its 32 bits, as the type's
// signedness reads them; a text is read in the keyword's base. A
// hexadecimal text above the signed bounds of a signed type is its 32 bits
// too, as the driver reads it.
bool NumberOf(const registry::Value& value, unsigned base, bool isSigned, int64_t& number) {
    if (IsDword(value)) {
        const uint32_t bits = DwordOf(value);
        number = isSigned ? int64_t{static_cast<int32_t>(bits)} : int64_t{bits};
        return true;
    }
    if (!detail::ReadStoredNumber(TextOf(value), base, number)) return false;
    if (base == 16 && isSigned && number > INT32_MAX && number <= UINT32_MAX)
        number = static_cast<int32_t>(static_cast<uint32_t>(number));
    return true;
}

// A flag or a count, always decimal.
int64_t SmallNumber(const registry::Value* value) {
    int64_t number = 0;
    return value != nullptr && NumberOf(*value, 10, true, number) ? number : 0;
}

// A stored value or a default as the keyword's text: a number keyword's
// REG_DWORD in its base.
std::string FieldText(const registry::Value& value, const Keyword& keyword, const detail::Bounds& bounds) {
    int64_t number = 0;
    if (IsNumber(keyword.type) && IsDword(value) && NumberOf(value, keyword.base, bounds.isSigned, number))
        return detail::FormatNumber(number, keyword.base);
    return TextOf(value);
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) { return EqualsNoCase(a, b); }

bool IsNumber(Type type) { return type == Type::Int || type == Type::Long || type == Type::Word || type == Type::Dword; }

bool Changeable(const Keyword& keyword) {
    if (keyword.type == Type::Unknown || detail::IsReserved(keyword.name)) return false;
    if (IsNumber(keyword.type)) return keyword.minimum <= keyword.maximum;
    if (keyword.type == Type::Enum) return !keyword.choices.empty();
    return true;
}

std::size_t TextLimit(const Keyword& keyword) {
    return keyword.limitText > 0 && keyword.limitText < kMaxTextCharacters ? keyword.limitText : kMaxTextCharacters;
}

namespace detail {
Type TypeOf(const std::vector<registry::Value>& params) {
    const registry::Value* type = Find(params, "type");
    return type != nullptr ? TypeFromText(TextOf(*type)) : Type::Unknown;
}
}  // namespace detail

Keyword Describe(const std::string& name, const std::vector<registry::Value>& params,
                 const std::vector<registry::Value>& choices, const registry::Value* stored) {
    Keyword keyword;
    keyword.name = name;
    if (const registry::Value* value = Find(params, "ParamDesc")) keyword.displayName = TextOf(*value);
    if (const registry::Value* value = Find(params, "type")) keyword.typeText = TextOf(*value);
    keyword.type = detail::TypeFromText(keyword.typeText);
    keyword.optional = SmallNumber(Find(params, "Optional")) != 0;
    const bool number = IsNumber(keyword.type);
    if (number && SmallNumber(Find(params, "base")) == 16) keyword.base = 16;
    const detail::Bounds bounds = detail::TypeBounds(keyword.type);

    if (const registry::Value* value = Find(params, "default")) {
        keyword.hasDefault = true;
        keyword.defaultValue = FieldText(*value, keyword, bounds);
    }
    if (number) {
        auto limit = [&](const char* field, int64_t fallback) {
            int64_t value = fallback;
            if (const registry::Value* found = Find(params, field))
                if (!NumberOf(*found, keyword.base, bounds.isSigned, value)) value = fallback;
            return std::clamp(value, bounds.low, bounds.high);
        };
        keyword.minimum = limit("min", bounds.low);
        keyword.maximum = limit("max", bounds.high);
        int64_t step = 1;
        if (const registry::Value* found = Find(params, "step"))
            if (!NumberOf(*found, keyword.base, bounds.isSigned, step) || step <= 0) step = 1;
        keyword.step = step;
    }
    if (keyword.type == Type::Edit) {
        const int64_t limit = SmallNumber(Find(params, "LimitText"));
        keyword.limitText = limit > 0 ? static_cast<unsigned>(std::min<int64_t>(limit, UINT_MAX)) : 0;
        keyword.upperCase = SmallNumber(Find(params, "UpperCase")) != 0;
    }
    if (keyword.type == Type::Enum) {
        for (const registry::Value& choice : choices)
            if (!choice.name.empty()) keyword.choices.push_back(Choice{choice.name, TextOf(choice)});
    }

    if (stored != nullptr) {
        keyword.stored = true;
        keyword.storedText = FieldText(*stored, keyword, bounds);
        keyword.source = Current::Stored;
        keyword.current = keyword.storedText;
    } else if (keyword.hasDefault) {
        keyword.source = Current::Default;
        keyword.current = keyword.defaultValue;
    }
    if (number && keyword.source != Current::None) {
        int64_t value = 0;
        const bool read = stored != nullptr ? NumberOf(*stored, keyword.base, bounds.isSigned, value)
                                            : NumberOf(*Find(params, "default"), keyword.base, bounds.isSigned, value);
        if (read) {
            keyword.hasNumber = true;
            keyword.currentNumber = value;
            keyword.current = detail::FormatNumber(value, keyword.base);
        }
    }
    if (keyword.type == Type::Enum && keyword.source != Current::None) {
        for (std::size_t i = 0; i < keyword.choices.size(); ++i) {
            if (detail::SameChoice(keyword.choices[i].value, keyword.current)) {
                keyword.currentChoice = static_cast<int>(i);
                break;
            }
        }
    }
    return keyword;
}

}  // namespace velkor::windows_backend::keywords
