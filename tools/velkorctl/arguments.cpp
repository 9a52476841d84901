// The words of the command line turned into what the commands take. A number
// must be all digits before it is converted: strtol alone would take blanks,
// signs and "0x", and wrap or clamp where velkorctl must refuse.
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "arguments.h"
#include "failure.h"
#include "output.h"

namespace velkorctl {
namespace {

constexpr const char* kIntRange = "out of range (-2147483648 to 2147483647)";

// mtu N: on the live Linux machine the jumbo property given as the MTU.
constexpr const char* kMtu = "mtu";
// The value that puts back the driver's default, which the library knows.
constexpr const char* kDefault = "default";

bool AllDigits(const std::string& text, std::size_t from = 0) {
    return text.size() > from && text.find_first_not_of("0123456789", from) == std::string::npos;
}

// Leading zeros are no part of a number's size.
std::string Significant(const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

}  // namespace

// INDEX as typed: a whole number from 0 on. Numbers beyond unsigned int
// would wrap, and a wrapped index could name a real adapter.
unsigned ParseIndex(const std::string& text) {
    if (!AllDigits(text)) Usage("an adapter index is a whole number from 0 on, not \"" + output::Escape(text) + "\"");
    const std::string digits = Significant(text);
    if (digits.size() > 10 || std::strtoull(digits.c_str(), nullptr, 10) > std::numeric_limits<unsigned>::max())
        Usage("adapter index " + text + " is out of range (0 to " + std::to_string(std::numeric_limits<unsigned>::max()) +
              ")");
    return static_cast<unsigned>(std::strtoull(digits.c_str(), nullptr, 10));
}

Selector ParseSelector(const std::string& text) {
    Selector selector;
    selector.text = text;
    if (text.empty()) Usage("an adapter is named by its index, name, MAC address or description, not \"\"");
    // Numbers stay indexes, whatever an adapter is named.
    if (AllDigits(text)) {
        selector.isIndex = true;
        selector.index = ParseIndex(text);
    } else if (text[0] == '-' && AllDigits(text, 1)) {
        Usage("an adapter index is a whole number from 0 on, not \"" + text + "\"");
    }
    return selector;
}

bool Selection::Plural() const {
    return HasOptions() || !more.empty() ||
           (adapter && !adapter->isIndex && adapter->text.find_first_of("*?") != std::string::npos);
}

std::string Selection::Text() const {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    if (adapter) add(output::Escape(adapter->text));
    for (const Selector& other : more) add(output::Escape(other.text));
    if (!description.empty()) add("--description " + output::Escape(description));
    if (!driver.empty()) add("--driver " + output::Escape(driver));
    if (!bus.empty()) add("--bus " + output::Escape(bus));
    if (!vendor.empty()) add("--vendor " + output::Escape(vendor));
    if (all) add("--all");
    return text;
}

namespace {

int32_t ParseInt(const std::string& property, const std::string& value, const std::string& what) {
    const std::size_t sign = !value.empty() && value[0] == '-' ? 1 : 0;
    if (!AllDigits(value, sign))
        Usage(property + " takes a whole number" + what + ", not \"" + output::Escape(value) + "\"", "set");
    const std::string digits = Significant(value.substr(sign));
    const long long magnitude =
        digits.size() > 10 ? std::numeric_limits<long long>::max() : std::strtoll(digits.c_str(), nullptr, 10);
    const long long number = sign != 0 ? -magnitude : magnitude;
    if (digits.size() > 10 || number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max())
        Usage(property + " " + value + " is " + kIntRange, "set");
    return static_cast<int32_t>(number);
}

}  // namespace

bool IsRecordWord(const std::string& word) { return word == kMtu || velkor::FindProperty(word.c_str()) != nullptr; }

std::vector<Request> ParseRequests(const std::vector<std::string>& pairs) {
    if (pairs.empty())
        Usage("set needs a PROPERTY and a VALUE (rx N, tx N, jumbo on|off, mtu N, or any property show lists)", "set");
    if (pairs.size() % 2 != 0)
        Usage("set takes PROPERTY VALUE pairs; \"" + output::Escape(pairs.back()) + "\" has no value", "set");
    std::vector<Request> requests;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        const std::string& property = pairs[i];
        const std::string& value = pairs[i + 1];
        Request request;
        request.name = property;
        request.asked = value;
        if (property.empty()) Usage("a property is named by a word, not \"\"", "set");
        const bool record = IsRecordWord(property);
        if (!record || value == kDefault) {
            // The adapter's own properties are known once it is: the library
            // checks the name and the value then.
            request.byName = true;
            if (record) request.property = property == kMtu ? Property::Jumbo : velkor::FindProperty(property.c_str())->property;
            request.mtu = property == kMtu;
        } else if (property == kMtu) {
            request.property = Property::Jumbo;
            request.mtu = true;
            request.value = ParseInt(property, value, " of bytes");
        } else if (const velkor::PropertyRow* row = velkor::FindProperty(property.c_str())) {
            request.property = row->property;
            if (row->kind == velkor::Kind::OnOff) {
                if (value != "on" && value != "off")
                    Usage(property + " takes on or off, not \"" + output::Escape(value) + "\"", "set");
                request.jumboOn = value == "on";
            } else {
                request.value = ParseInt(property, value, std::string(" of ") + row->unit);
            }
        }
        for (const Request& earlier : requests) {
            if (earlier.name == request.name) Usage(property + " is given twice; give each property once", "set");
            if (record && IsRecordWord(earlier.name) && earlier.property == request.property)
                Usage("jumbo and mtu both set the MTU; give one of them", "set");
        }
        requests.push_back(request);
    }
    return requests;
}

SetArguments ParseSet(const std::vector<std::string>& words, bool hasOptions) {
    SetArguments parsed;
    std::size_t first = 0;
    // With a selecting option the adapter may be left out: the words are
    // then pairs, or begin with a property.
    if (!hasOptions || (words.size() % 2 == 1 && !IsRecordWord(words[0]))) {
        if (words.empty()) Usage("set: ADAPTER is required, or --all, --description, --driver, --bus or --vendor", "set");
        parsed.adapter = ParseSelector(words[0]);
        first = 1;
    }
    if (first == words.size())
        Usage("set: CHANGES is required: PROPERTY VALUE pairs (rx N, tx N, jumbo on|off, mtu N, or any property show "
              "lists)",
              "set");
    parsed.requests =
        ParseRequests(std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(first), words.end()));
    return parsed;
}

void CheckSelection(const Selection& selection, const std::string& command, bool adapterRequired) {
    if (adapterRequired && !selection.adapter && !selection.HasOptions())
        Usage(command + ": ADAPTER is required, or --all, --description, --driver, --bus or --vendor", command);
}

}  // namespace velkorctl
