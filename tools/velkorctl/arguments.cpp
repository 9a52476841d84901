// The words of the command line turned into what the commands take. A number
// must be all digits before it is converted: strtol alone would take blanks,
// signs and "0x", and wrap or clamp where velkorctl must refuse.
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "arguments.h"
#include "output.h"
#include "report.h"

namespace velkorctl {
namespace {

constexpr const char* kIntRange = "out of range (-2147483648 to 2147483647)";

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
    if (text.empty()) Usage("an adapter is named by its index, name, MAC address or a description pattern, not \"\"");
    // Numbers stay indexes, whatever an adapter is named.
    if (AllDigits(text)) {
        selector.isIndex = true;
        selector.index = ParseIndex(text);
    } else if (text[0] == '-' && AllDigits(text, 1)) {
        Usage("an adapter index is a whole number from 0 on, not \"" + text + "\"");
    }
    return selector;
}

std::vector<Request> ParseRequests(const std::vector<std::string>& pairs) {
    if (pairs.empty()) Usage("set needs a PROPERTY and a VALUE (rx N, tx N, jumbo on|off)", "set");
    if (pairs.size() % 2 != 0)
        Usage("set takes PROPERTY VALUE pairs; \"" + output::Escape(pairs.back()) + "\" has no value", "set");
    std::vector<Request> requests;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        const std::string& property = pairs[i];
        const std::string& value = pairs[i + 1];
        Request request;
        request.name = property;
        request.asked = value;
        if (property == "jumbo") {
            request.property = Property::Jumbo;
            if (value != "on" && value != "off")
                Usage("jumbo takes on or off, not \"" + output::Escape(value) + "\"", "set");
            request.jumboOn = value == "on";
        } else if (property == "rx" || property == "tx") {
            request.property = property == "rx" ? Property::ReceiveBuffers : Property::TransmitBuffers;
            const std::size_t sign = !value.empty() && value[0] == '-' ? 1 : 0;
            if (!AllDigits(value, sign))
                Usage(property + " takes a whole number of buffers, not \"" + output::Escape(value) + "\"", "set");
            const std::string digits = Significant(value.substr(sign));
            const long long magnitude = digits.size() > 10 ? std::numeric_limits<long long>::max()
                                                           : std::strtoll(digits.c_str(), nullptr, 10);
            const long long number = sign != 0 ? -magnitude : magnitude;
            if (digits.size() > 10 || number < std::numeric_limits<int32_t>::min() ||
                number > std::numeric_limits<int32_t>::max())
                Usage(property + " " + value + " is " + kIntRange, "set");
            request.value = static_cast<int32_t>(number);
        } else {
            Usage("unknown property \"" + output::Escape(property) + "\"; set takes rx, tx and jumbo", "set");
        }
        for (const Request& earlier : requests)
            if (earlier.property == request.property)
                Usage(property + " is given twice; give each property once", "set");
        requests.push_back(request);
    }
    return requests;
}

}  // namespace velkorctl
