#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "detail.h"
#include "driver_keywords.h"

namespace velkor::windows_backend::keywords {

using detail::EqualsNoCase;
using detail::FormatNumber;

namespace {

Checked Refuse(Refusal refusal, std::string reason) {
    Checked checked;
    checked.refusal = refusal;
    checked.reason = std::move(reason);
    return checked;
}

Checked Store(std::string text) {
    Checked checked;
    checked.change.text = std::move(text);
    return checked;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string InBase(int64_t number, const Keyword& keyword) {
    return keyword.base == 16 ? "0x" + FormatNumber(number, 16) : FormatNumber(number, 10);
}

Checked CheckRange(const Keyword& keyword, int64_t number) {
    if (keyword.minimum > keyword.maximum)
        return Refuse(Refusal::NoValueAllowed, keyword.name + " takes no value: the driver's minimum " +
                                                   InBase(keyword.minimum, keyword) + " is above its maximum " +
                                                   InBase(keyword.maximum, keyword));
    const std::string range = InBase(keyword.minimum, keyword) + ".." + InBase(keyword.maximum, keyword);
    if (number < keyword.minimum || number > keyword.maximum)
        return Refuse(Refusal::OutOfRange, InBase(number, keyword) + " is outside " + keyword.name + "'s range " + range);
    // Unsigned, so that no keyword, however made, can overflow the
    // arithmetic: every difference here is of a larger number and a smaller.
    const uint64_t step = keyword.step > 0 ? static_cast<uint64_t>(keyword.step) : 1;
    const uint64_t off = (static_cast<uint64_t>(number) - static_cast<uint64_t>(keyword.minimum)) % step;
    if (off != 0) {
        const int64_t below = static_cast<int64_t>(static_cast<uint64_t>(number) - off);
        std::string nearest = InBase(below, keyword);
        if (static_cast<uint64_t>(keyword.maximum) - static_cast<uint64_t>(below) >= step)
            nearest += " or " + InBase(static_cast<int64_t>(static_cast<uint64_t>(below) + step), keyword);
        return Refuse(Refusal::OffStep, InBase(number, keyword) + " is not a value of " + keyword.name + ": " + range +
                                            " in steps of " + InBase(static_cast<int64_t>(step), keyword) + " (nearest: " +
                                            nearest + ")");
    }
    return Store(FormatNumber(number, keyword.base));
}

std::string ChoiceList(const Keyword& keyword) {
    std::string list;
    for (const Choice& choice : keyword.choices) {
        if (!list.empty()) list += ", ";
        list += choice.value + " (" + choice.text + ")";
    }
    return list;
}

Checked NotAChoice(const Keyword& keyword, std::string_view value) {
    if (keyword.choices.empty())
        return Refuse(Refusal::NotAChoice, keyword.name + " offers no choices in its driver key");
    return Refuse(Refusal::NotAChoice, Quoted(value) + " is not a choice of " + keyword.name + ": " + ChoiceList(keyword));
}

Checked CheckChoice(const Keyword& keyword, std::string_view value) {
    for (const Choice& choice : keyword.choices)
        if (EqualsNoCase(choice.value, value)) return Store(choice.value);
    std::vector<const Choice*> named;
    for (const Choice& choice : keyword.choices)
        if (EqualsNoCase(choice.text, value)) named.push_back(&choice);
    if (named.size() == 1) return Store(named.front()->value);
    if (named.size() > 1) {
        std::string values;
        for (const Choice* choice : named) values += (values.empty() ? "" : ", ") + choice->value;
        return Refuse(Refusal::AmbiguousChoice, Quoted(value) + " names several choices of " + keyword.name +
                                                    " (values " + values + "): give the value");
    }
    return NotAChoice(keyword, value);
}

Checked CheckText(const Keyword& keyword, std::string_view value) {
    if (value.find('\0') != std::string_view::npos)
        return Refuse(Refusal::NotAText, "a text for " + keyword.name + " cannot hold a NUL character");
    const std::size_t limit = TextLimit(keyword);
    if (value.size() > limit)
        return Refuse(Refusal::TooLong, "a text of " + std::to_string(value.size()) + " characters is longer than the " +
                                            std::to_string(limit) + " " + keyword.name + " takes");
    std::string text(value);
    if (keyword.upperCase)
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return Store(std::move(text));
}

Checked CheckDefault(const Keyword& keyword) {
    // Written back as the driver wrote it: the system's own reset does the same.
    if (keyword.hasDefault) return Store(keyword.defaultValue);
    if (keyword.optional) {
        Checked checked;
        checked.change.action = Change::Action::Remove;
        return checked;
    }
    return Refuse(Refusal::NoDefault, "the driver gives " + keyword.name + " no default");
}

std::optional<Checked> Unchangeable(const Keyword& keyword) {
    if (detail::IsReserved(keyword.name))
        return Refuse(Refusal::NotChangeable, keyword.name + " is a value the system keeps for itself, not a setting");
    if (keyword.type == Type::Unknown)
        return Refuse(Refusal::NotChangeable, keyword.name + " has no type the advanced-properties page knows (" +
                                                  (keyword.typeText.empty() ? "none" : Quoted(keyword.typeText)) +
                                                  "): it cannot be changed");
    return std::nullopt;
}

}  // namespace

Checked Check(const Keyword& keyword, std::string_view value) {
    if (std::optional<Checked> refused = Unchangeable(keyword)) return *refused;
    if (value == "default") return CheckDefault(keyword);
    if (IsNumber(keyword.type)) {
        int64_t number = 0;
        switch (detail::ReadRequestedNumber(value, keyword.base, number)) {
            case detail::Parsed::Number:
                // Eight hexadecimal digits are the 32 bits the driver reads,
                // as the keyword shows its own value.
                if (keyword.base == 16 && detail::TypeBounds(keyword.type).isSigned && number > INT32_MAX &&
                    number <= UINT32_MAX)
                    number = static_cast<int32_t>(static_cast<uint32_t>(number));
                return CheckRange(keyword, number);
            case detail::Parsed::TooLarge:
                return Refuse(Refusal::OutOfRange, Quoted(value) + " is outside " + keyword.name + "'s range " +
                                                       InBase(keyword.minimum, keyword) + ".." +
                                                       InBase(keyword.maximum, keyword));
            case detail::Parsed::NotANumber:
                return Refuse(Refusal::NotANumber, Quoted(value) + " is not a whole number" +
                                                       (keyword.base == 16 ? " in hexadecimal" : "") + " for " +
                                                       keyword.name);
        }
    }
    if (keyword.type == Type::Enum) return CheckChoice(keyword, value);
    return CheckText(keyword, value);
}

Checked CheckNumber(const Keyword& keyword, int64_t number) {
    if (std::optional<Checked> refused = Unchangeable(keyword)) return *refused;
    if (IsNumber(keyword.type)) return CheckRange(keyword, number);
    if (keyword.type == Type::Enum) {
        for (const Choice& choice : keyword.choices) {
            int64_t value = 0;
            if (detail::ReadRequestedNumber(choice.value, 10, value) == detail::Parsed::Number && value == number)
                return Store(choice.value);
        }
        return NotAChoice(keyword, FormatNumber(number, 10));
    }
    return CheckText(keyword, FormatNumber(number, 10));
}

bool InPlace(const Keyword& keyword, const Change& change) {
    if (change.action == Change::Action::Remove) return !keyword.stored;
    if (!keyword.stored) return false;
    if (IsNumber(keyword.type)) {
        // Alike when the driver reads the same 32 bits, however written.
        int64_t wanted = 0;
        return keyword.hasNumber && detail::ReadStoredNumber(change.text, keyword.base, wanted) &&
               FormatNumber(wanted, keyword.base) == FormatNumber(keyword.currentNumber, keyword.base);
    }
    if (keyword.type == Type::Enum) return detail::SameChoice(keyword.storedText, change.text);
    return keyword.storedText == change.text;
}

}  // namespace velkor::windows_backend::keywords
