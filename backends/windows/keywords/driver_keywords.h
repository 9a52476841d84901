// Every advanced property of an adapter, as its driver key describes it to the
// system's advanced-properties page: each subkey of Ndi\Params is a keyword
// (the name of the value the driver reads from its key), with its display
// name, its type, its limits or its choices, its default; the value stored
// under the keyword is its current setting. Read in a few calls per key; a
// change checked as the page checks it; written as the driver reads it.
//
// The rules, as the driver documentation gives them, and where it is silent
// what this layer decides (each marked "ours"):
//
// - type is int, long, word, dword (numbers), enum (one of the enum subkey's
//   values) or edit (a text), in any letter case. Anything else, or none:
//   the keyword is listed but cannot be changed (ours: the page has no
//   control for it).
// - A number's type bounds it: int and long -2147483648..2147483647 (ours
//   for int, which the documentation leaves without a width; standardized
//   keywords such as *NumaNodeId declare int maxima of 65535), word
//   0..65535, dword 0..4294967295. min and max narrow that, clamped into it;
//   absent, the type's bounds hold. A value is allowed when it lies in
//   min..max and min + k * step reaches it; step absent or not positive is 1.
// - base "16" makes a keyword's numbers hexadecimal text: its stored value,
//   default, min, max and step, and what a change writes (ours: upper-case
//   digits, no prefix; a negative number as its 32-bit two's complement, as
//   the driver reads a hexadecimal parameter into 32 bits). Anything else is
//   base 10.
// - enum: each value of the subkey "enum" is a choice, its name what is
//   stored, its data what the page shows, in the registry's order.
// - edit: LimitText, when positive, is the most characters the text may
//   have (ours: counted as bytes of the ANSI text, which they are in a
//   single-byte code page); UpperCase "1" stores it in capitals (ASCII
//   letters; ours: other bytes are left as they are). Ours: no text of more
//   than kMaxTextCharacters, so that every text written reads back through
//   the library's 256-byte text buffers.
// - Optional "1": the page may mark the keyword "not present", which removes
//   its value from the driver key. Putting back the default of such a
//   keyword that has none removes the value too, as the system's own reset
//   of an advanced property does.
// - The current value is the value stored under the keyword in the driver
//   key (REG_SZ, or REG_DWORD as many drivers' own tools store it); without
//   one the page shows the default, and for an optional keyword without a
//   default, nothing.
// - Names the documentation reserves for the system's own values of the
//   driver key (NetCfgInstanceId, DriverDesc, *IfType, ...) are never
//   keywords: the reader leaves them out and the checker refuses them.
//
// Texts are narrow strings in the system's ANSI code page, as the registry's
// A functions give them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "backends/windows/RegistryKeys.h"

namespace velkor::windows_backend::keywords {

enum class Type { Int, Long, Word, Dword, Enum, Edit, Unknown };

constexpr std::size_t kMaxTextCharacters = 255;

struct Choice {
    std::string value{};  // the enum subkey's value name: what is stored
    std::string text{};   // its data: what the page shows
};

// Where a keyword's current value comes from.
enum class Current {
    Stored,   // the driver key holds a value under the keyword
    Default,  // it holds none; the keyword's default stands
    None,     // neither: for an optional keyword, "not present"
};

struct Keyword {
    std::string name{};         // the Ndi\Params subkey: the value name in the driver key
    std::string displayName{};  // ParamDesc; "" when the driver gives none
    std::string typeText{};     // type as written, for a type this layer does not know
    Type type = Type::Unknown;
    bool optional = false;
    bool hasDefault = false;
    std::string defaultValue{};  // as written (a REG_DWORD as text in the keyword's base)

    // Numbers: the allowed range, after the type's bounds; minimum > maximum
    // when the driver's own range is empty.
    int64_t minimum = 0;
    int64_t maximum = 0;
    int64_t step = 1;
    unsigned base = 10;

    std::vector<Choice> choices{};  // enum

    unsigned limitText = 0;  // edit: 0 when the driver sets no limit
    bool upperCase = false;  // edit

    Current source = Current::None;
    bool stored = false;     // the driver key holds a value under the keyword
    std::string storedText{};  // that value as text (REG_DWORD in the keyword's base)
    // What the page shows: the stored value, else the default, else "". A
    // number as the number it reads as, in the keyword's base.
    std::string current{};
    bool hasNumber = false;      // a number keyword whose current value reads as a number
    int64_t currentNumber = 0;
    int currentChoice = -1;      // enum: the index of the current value's choice, -1 for none
};

bool IsNumber(Type type);
// Whether two keyword names are one, as the registry compares names: ASCII
// letters without regard to case.
bool SameName(std::string_view a, std::string_view b);
// Whether Check can ever accept a change of this keyword: a type the page
// has a control for, a name that is not reserved, a range that holds a
// number, a choice to make.
bool Changeable(const Keyword& keyword);
// The longest text an edit keyword takes: its LimitText, within ours.
std::size_t TextLimit(const Keyword& keyword);

// The driver key's path below HKEY_LOCAL_MACHINE, for a driver key as
// SPDRP_DRIVER and NICInfo give it.
std::string DriverKeyPath(const std::string& driverKey);

// Every keyword of the driver key at driverKeyPath (below
// HKEY_LOCAL_MACHINE) in the registry's order of Ndi\Params, with its current
// value, appended to keywords. ERROR_SUCCESS also for a driver key without
// Ndi\Params (no keywords); else why the driver key could not be read. A
// keyword whose own key cannot be opened is left out. May throw
// std::bad_alloc.
LSTATUS ReadKeywords(const std::string& driverKeyPath, std::vector<Keyword>& keywords);

// What ReadKeywords makes of one keyword: the values of its Ndi\Params key,
// of its enum subkey, and the value stored under it (null when none).
Keyword Describe(const std::string& name, const std::vector<registry::Value>& params,
                 const std::vector<registry::Value>& choices, const registry::Value* stored);

// ------------------------------------------------------------------ checks

enum class Refusal {
    None,
    NotChangeable,    // a type the page has no control for, or a reserved name
    NoValueAllowed,   // a number keyword whose min is above its max
    NotANumber,       // not a whole number in the keyword's base
    OutOfRange,
    OffStep,
    NotAChoice,
    AmbiguousChoice,  // a text that names two choices, and the value of neither
    TooLong,
    NotAText,         // a text with a NUL in it, which a registry text cannot carry
    NoDefault,        // "default" for a keyword that has none and is not optional
};

struct Change {
    enum class Action { Store, Remove };
    Action action = Action::Store;
    std::string text;  // Store: what to write under the keyword, as REG_SZ
};

struct Checked {
    Refusal refusal = Refusal::None;
    Change change;       // when accepted
    std::string reason;  // when refused: in plain words, naming the value and what the keyword allows
    bool ok() const noexcept { return refusal == Refusal::None; }
};

// A change as the advanced-properties page checks it. value is a number in
// the keyword's base (base 16 also with a 0x prefix), a choice's value or its
// text (letter case aside; the value first), or a text; "default" stands for
// the keyword's default, or for an optional keyword without one, its
// removal. Pure: reads nothing but its arguments.
Checked Check(const Keyword& keyword, std::string_view value);
// The same for a number: for an enum keyword the choice of that value.
Checked CheckNumber(const Keyword& keyword, int64_t value);

// Whether the driver key holds already what the change would leave there.
bool InPlace(const Keyword& keyword, const Change& change);

// Applies a checked change to the keyword's value in the driver key at
// driverKeyPath: ERROR_SUCCESS, or the system's reason.
LSTATUS Apply(const std::string& driverKeyPath, const std::string& keyword, const Change& change);

}  // namespace velkor::windows_backend::keywords
