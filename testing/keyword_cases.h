// Keyword descriptions as drivers write them into their keys, and what the
// keyword reader makes of each: one table for the stand-in machine
// (tests/native) and for Wine's registry (tests/windows), each writing the
// entries with its own registry writer below a driver key of its own.
//
// Wine enumerates values and subkeys in alphabetical order, the stand-in and
// Windows itself values in the order they were made: every key here is
// written in alphabetical order, so that "the registry's order" is one order.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "backends/windows/keywords/driver_keywords.h"

namespace velkor_test {

// One value, its key relative to the driver key ("" is the driver key).
struct KeywordEntry {
    // Written with backslashes, as in "Ndi\Params\ITR". Values at "" are what the adapter is set
    // to; values below Ndi\Params describe the keyword.
    std::string key;
    // In the driver key this is the keyword itself, such as "*ReceiveBuffers"; in a description
    // key it is an attribute such as "min", and in an enum subkey the value of a choice, such as
    // "0".
    std::string name;
    // REG_SZ or REG_DWORD from the builders below. The cases use both for numbers, because the
    // reader is expected to take a number stored either way.
    DWORD type;
    // A std::string carries its length, so zero bytes count. A registry writer must take data()
    // together with size(): 3000 as a REG_DWORD is B8 0B 00 00, which a C string would cut to two
    // bytes.
    std::string data;  // the bytes stored
};

// The terminator is part of the stored bytes, as Windows counts it for a REG_SZ: "512" becomes
// four bytes, and an empty text is still one.
inline KeywordEntry Sz(std::string key, std::string name, const std::string& text) {
    // The terminator needs this count-and-character constructor; appending the literal "\0" would
    // add nothing, since it reads as an empty C string.
    return {std::move(key), std::move(name), REG_SZ, text + std::string(1, '\0')};
}
// Copies the number in the machine's own byte order, which matches REG_DWORD on a little-endian
// machine. There is no terminator, so the size is exactly four.
inline KeywordEntry Dword(std::string key, std::string name, uint32_t value) {
    // Sized before the copy: memcpy fills characters that exist and cannot grow the string.
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return {std::move(key), std::move(name), REG_DWORD, bytes};
}

// Everything the reader fills, one line a field, so that a failure shows
// the field that differs.
inline std::string Dump(const velkor::windows_backend::keywords::Keyword& k) {
    // A field added to Keyword has to be added to this text as well, or a difference in it does
    // not show in the dump.
    std::ostringstream out;
    // A flag stands beside the text it qualifies, so "default=0:" (no default) and "default=1:"
    // (an empty one) stay apart. The type is cast to int, so a mismatch in it shows as a number.
    out << "name=" << k.name << "\ndisplayName=" << k.displayName << "\ntypeText=" << k.typeText
        << "\ntype=" << static_cast<int>(k.type) << "\noptional=" << k.optional << "\ndefault=" << k.hasDefault << ":"
        << k.defaultValue << "\nrange=" << k.minimum << ".." << k.maximum << " step " << k.step << " base " << k.base
        << "\nchoices=";
    // Follows the vector's order, so the same choices in another order give a different text: Off
    // and On come out as [0=Off][1=On].
    for (const auto& choice : k.choices) out << "[" << choice.value << "=" << choice.text << "]";
    // storedText and current are printed separately because they can differ: "81a0" in the
    // registry is expected to be shown as "81A0".
    out << "\nlimitText=" << k.limitText << " upperCase=" << k.upperCase << "\nsource=" << static_cast<int>(k.source)
        << "\nstored=" << k.stored << ":" << k.storedText << "\ncurrent=" << k.current << "\nnumber=" << k.hasNumber
        << ":" << k.currentNumber << "\ncurrentChoice=" << k.currentChoice << "\n";
    return out.str();
}

// One driver key's content and the single keyword the reader should make of it.
struct KeywordCase {
    const char* label;
    // In the order to write them. Within a key the names are sorted with letter case aside, which
    // is why ParamDesc stands between min and step; a new entry has to keep that order.
    std::vector<KeywordEntry> entries;
    // A field left out of the initializer keeps Keyword's own default and is still part of the
    // expectation. The stored value "fast", for example, names no hasNumber, so the reader must
    // leave that at its default. Designated initializers must follow the order in which Keyword
    // declares its fields.
    velkor::windows_backend::keywords::Keyword expected;
};

// Cases reuse the same keywords with different attributes, so each needs a driver key without the
// values of the one before: a max left in ITR's key would undo the case that expects the bounds of
// its type.
inline std::vector<KeywordCase> KeywordCases() {
    using velkor::windows_backend::keywords::Choice;
    using velkor::windows_backend::keywords::Current;
    using velkor::windows_backend::keywords::Keyword;
    using velkor::windows_backend::keywords::Type;
    // The asterisk belongs to the keyword's name, and the subkey must be spelt like the value in
    // the driver key that holds the current setting.
    const std::string rx = "Ndi\\Params\\*ReceiveBuffers";
    // The choices lie one level deeper, in a subkey the cases append as "\enum" or "\Enum". A
    // match sets currentChoice to the choice's position in the list, counted from 0: "01" finds
    // "1" at position 1, while current stays "01".
    const std::string flow = "Ndi\\Params\\*FlowControl";
    // A text keyword never gets a currentNumber here: a REG_DWORD of 12 becomes the text "12" in
    // both storedText and current, and hasNumber stays at its default.
    const std::string mac = "Ndi\\Params\\NetworkAddress";
    // The number cases mostly use this keyword. With base 16 the step "10" is 16 and the min
    // "0x10" is also 16, so the prefix is optional; "81a0" is 33184. For the signed type "long",
    // "FFFFFFFF" gives currentNumber -1, while for a word a max of 70000 becomes 65535 and a min
    // of -5 becomes 0.
    const std::string itr = "Ndi\\Params\\ITR";
    // Where a case has no value at "", stored stays unset. The current value then comes from the
    // default if there is one, as with "200" and Current::Default, and otherwise source and
    // current keep Keyword's defaults.
    return {
        {"a number with its range, step and default, its current value as text",
         {Sz("", "*ReceiveBuffers", "512"), Sz(rx, "default", "256"), Sz(rx, "max", "2048"), Sz(rx, "min", "80"),
          Sz(rx, "ParamDesc", "Receive Buffers"), Sz(rx, "step", "8"), Sz(rx, "type", "int")},
         Keyword{.name = "*ReceiveBuffers", .displayName = "Receive Buffers", .typeText = "int", .type = Type::Int,
                 .hasDefault = true, .defaultValue = "256", .minimum = 80, .maximum = 2048, .step = 8,
                 .source = Current::Stored, .stored = true, .storedText = "512", .current = "512", .hasNumber = true,
                 .currentNumber = 512}},
        {"the type in capitals; numbers and the current value as REG_DWORD; no step is a step of 1",
         {Dword("", "ITR", 3000), Dword(itr, "default", 1000), Dword(itr, "max", 100000), Dword(itr, "min", 0),
          Sz(itr, "ParamDesc", "Interrupt Throttle Rate"), Sz(itr, "type", "DWORD")},
         Keyword{.name = "ITR", .displayName = "Interrupt Throttle Rate", .typeText = "DWORD", .type = Type::Dword,
                 .hasDefault = true, .defaultValue = "1000", .minimum = 0, .maximum = 100000, .step = 1,
                 .source = Current::Stored, .stored = true, .storedText = "3000", .current = "3000",
                 .hasNumber = true, .currentNumber = 3000}},
        {"without min and max the type's bounds hold; a step that is not positive is 1",
         {Sz(itr, "ParamDesc", "Interrupt Throttle Rate"), Sz(itr, "step", "0"), Sz(itr, "type", "long")},
         Keyword{.name = "ITR", .displayName = "Interrupt Throttle Rate", .typeText = "long", .type = Type::Long,
                 .minimum = INT32_MIN, .maximum = INT32_MAX, .step = 1}},
        {"min and max beyond a word's bounds are clamped into them; the current value falls back to the default",
         {Sz(itr, "default", "200"), Sz(itr, "max", "70000"), Sz(itr, "min", "-5"), Sz(itr, "step", "-3"),
          Sz(itr, "type", "word")},
         Keyword{.name = "ITR", .typeText = "word", .type = Type::Word, .hasDefault = true, .defaultValue = "200",
                 .minimum = 0, .maximum = 65535, .step = 1, .source = Current::Default, .current = "200",
                 .hasNumber = true, .currentNumber = 200}},
        {"base 16: every number of the keyword is hexadecimal, the current one shown in capitals",
         {Sz("", "ITR", "81a0"), Sz(itr, "base", "16"), Sz(itr, "default", "8100"), Sz(itr, "max", "FFFF"),
          Sz(itr, "min", "0x10"), Sz(itr, "step", "10"), Sz(itr, "type", "dword")},
         Keyword{.name = "ITR", .typeText = "dword", .type = Type::Dword, .hasDefault = true, .defaultValue = "8100",
                 .minimum = 0x10, .maximum = 0xFFFF, .step = 0x10, .base = 16, .source = Current::Stored,
                 .stored = true, .storedText = "81a0", .current = "81A0", .hasNumber = true, .currentNumber = 0x81A0}},
        {"base 16 of a signed type: eight hexadecimal digits are the 32 bits the driver reads",
         {Sz("", "ITR", "FFFFFFFF"), Sz(itr, "base", "16"), Sz(itr, "type", "long")},
         Keyword{.name = "ITR", .typeText = "long", .type = Type::Long, .minimum = INT32_MIN, .maximum = INT32_MAX,
                 .base = 16, .source = Current::Stored, .stored = true, .storedText = "FFFFFFFF",
                 .current = "FFFFFFFF", .hasNumber = true, .currentNumber = -1}},
        {"a stored value that reads as no number is shown as stored",
         {Sz("", "*ReceiveBuffers", "fast"), Sz(rx, "type", "int")},
         Keyword{.name = "*ReceiveBuffers", .typeText = "int", .type = Type::Int, .minimum = INT32_MIN,
                 .maximum = INT32_MAX, .source = Current::Stored, .stored = true, .storedText = "fast",
                 .current = "fast"}},
        {"an enum: its choices in the registry's order with their texts, the current one found",
         {Sz("", "*FlowControl", "3"), Sz(flow, "default", "3"), Sz(flow, "ParamDesc", "Flow Control"),
          Sz(flow, "type", "enum"), Sz(flow + "\\enum", "0", "Disabled"), Sz(flow + "\\enum", "1", "Tx Enabled"),
          Sz(flow + "\\enum", "2", "Rx Enabled"), Sz(flow + "\\enum", "3", "Rx & Tx Enabled")},
         Keyword{.name = "*FlowControl", .displayName = "Flow Control", .typeText = "enum", .type = Type::Enum,
                 .hasDefault = true, .defaultValue = "3",
                 .choices = {Choice{"0", "Disabled"}, Choice{"1", "Tx Enabled"}, Choice{"2", "Rx Enabled"},
                             Choice{"3", "Rx & Tx Enabled"}},
                 .source = Current::Stored, .stored = true, .storedText = "3", .current = "3", .currentChoice = 3}},
        {"an enum's current value as a REG_DWORD, its subkey spelt Enum",
         {Dword("", "*FlowControl", 1), Sz(flow, "type", "Enum"), Sz(flow + "\\Enum", "0", "Off"),
          Sz(flow + "\\Enum", "1", "On")},
         Keyword{.name = "*FlowControl", .typeText = "Enum", .type = Type::Enum,
                 .choices = {Choice{"0", "Off"}, Choice{"1", "On"}}, .source = Current::Stored, .stored = true,
                 .storedText = "1", .current = "1", .currentChoice = 1}},
        {"an enum's current value written with a leading zero is still its choice",
         {Sz("", "*FlowControl", "01"), Sz(flow, "type", "enum"), Sz(flow + "\\enum", "0", "Off"),
          Sz(flow + "\\enum", "1", "On")},
         Keyword{.name = "*FlowControl", .typeText = "enum", .type = Type::Enum,
                 .choices = {Choice{"0", "Off"}, Choice{"1", "On"}}, .source = Current::Stored, .stored = true,
                 .storedText = "01", .current = "01", .currentChoice = 1}},
        {"an enum's stored value that is no choice",
         {Sz("", "*FlowControl", "7"), Sz(flow, "type", "enum"), Sz(flow + "\\enum", "0", "Off")},
         Keyword{.name = "*FlowControl", .typeText = "enum", .type = Type::Enum, .choices = {Choice{"0", "Off"}},
                 .source = Current::Stored, .stored = true, .storedText = "7", .current = "7"}},
        {"an optional text with a limit and capitals, without a default or a value: not present",
         {Sz(mac, "LimitText", "12"), Sz(mac, "Optional", "1"), Sz(mac, "ParamDesc", "Locally Administered Address"),
          Sz(mac, "type", "edit"), Sz(mac, "UpperCase", "1")},
         Keyword{.name = "NetworkAddress", .displayName = "Locally Administered Address", .typeText = "edit",
                 .type = Type::Edit, .optional = true, .limitText = 12, .upperCase = true}},
        {"a text keyword's stored number is its decimal text",
         {Dword("", "NetworkAddress", 12), Sz(mac, "type", "edit")},
         Keyword{.name = "NetworkAddress", .typeText = "edit", .type = Type::Edit, .source = Current::Stored,
                 .stored = true, .storedText = "12", .current = "12"}},
        {"a type the page does not know is kept as written, and only a number keyword has limits",
         {Sz("", "ITR", "5"), Sz(itr, "max", "9"), Sz(itr, "type", "slider")},
         Keyword{.name = "ITR", .typeText = "slider", .source = Current::Stored, .stored = true, .storedText = "5",
                 .current = "5"}},
        {"a number keyword with an enum subkey has no choices",
         {Sz(itr, "type", "int"), Sz(itr + "\\enum", "0", "Off")},
         Keyword{.name = "ITR", .typeText = "int", .type = Type::Int, .minimum = INT32_MIN, .maximum = INT32_MAX}},
    };
}

}  // namespace velkor_test
