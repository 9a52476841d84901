// libFuzzer target for machine descriptions: each input is a document for
// machines::LoadMachine. Whatever it holds, the load either builds a machine
// or throws DescriptionError, leaving the machine empty, with a message safe
// to print (no control character, nothing that is not UTF-8). A machine it
// builds is written back as a description that loads into a machine written
// back the same again. Every advanced-property keyword of its devices' driver
// keys reads, and what the checker accepts for one is what the keyword
// allows. Any breach aborts.
//
//   build/fuzz/fuzz/velkor_description_fuzz -max_total_time=60 DIR machines/demo-machine.json
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "backends/windows/keywords/driver_keywords.h"
#include "escape.h"
#include "machines/description.h"
#include "standin/machine.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "velkor_description_fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

bool Printable(const std::string& message) {
    for (std::size_t i = 0; i < message.size();) {
        char32_t c = 0;
        if (!velkor::text::DecodeUtf8(message, i, c) || velkor::text::ShownEscaped(c)) return false;
    }
    return true;
}

bool Empty() {
    const standin::Machine& m = standin::machine();
    return m.devices.empty() && m.adapters.empty() && standin::SubkeyNames("").empty() && m.strings.size() == 3;
}

// What the checker lets through is what the keyword allows: a number in its
// range on its step, one of its choices, a text within its limit.
void CheckAccepted(const velkor::windows_backend::keywords::Keyword& keyword, std::string_view asked) {
    using velkor::windows_backend::keywords::Type;
    const velkor::windows_backend::keywords::Checked checked = velkor::windows_backend::keywords::Check(keyword, asked);
    if (!checked.ok()) {
        if (checked.reason.empty()) Fail("a refusal without a reason", keyword.name);
        return;
    }
    if (asked == "default" || checked.change.action != velkor::windows_backend::keywords::Change::Action::Store) return;
    const std::string& text = checked.change.text;
    if (velkor::windows_backend::keywords::IsNumber(keyword.type)) {
        const velkor::windows_backend::keywords::Checked again = velkor::windows_backend::keywords::Check(keyword, text);
        if (!again.ok() || again.change.text != text) Fail("an accepted number reads back otherwise", keyword.name + " " + text);
    } else if (keyword.type == Type::Enum) {
        bool found = false;
        for (const auto& choice : keyword.choices) found = found || choice.value == text;
        if (!found) Fail("an accepted choice is none of the keyword's", keyword.name + " " + text);
    } else if (text.size() > velkor::windows_backend::keywords::kMaxTextCharacters ||
               (keyword.limitText > 0 && text.size() > keyword.limitText)) {
        Fail("an accepted text is longer than the keyword takes", keyword.name);
    }
}

void ReadEveryKeyword() {
    for (const standin::Device& device : standin::machine().devices) {
        if (!device.driverKey) continue;
        std::vector<velkor::windows_backend::keywords::Keyword> keywords;
        velkor::windows_backend::keywords::ReadKeywords(velkor::windows_backend::keywords::DriverKeyPath(*device.driverKey), keywords);
        for (const velkor::windows_backend::keywords::Keyword& keyword : keywords) {
            CheckAccepted(keyword, keyword.current);
            CheckAccepted(keyword, keyword.defaultValue);
            CheckAccepted(keyword, "default");
            for (const auto& choice : keyword.choices) CheckAccepted(keyword, choice.text);
        }
    }
    if (standin::machine().counters.openKeys != 0) Fail("reading the keywords left a key open", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        machines::LoadMachine(text);
    } catch (const machines::DescriptionError& e) {
        if (!Printable(e.what())) Fail("a message that is not safe to print", velkor::text::Escaped(e.what()));
        if (!Empty()) Fail("a failed load left a machine behind", e.what());
        return 0;
    }
    const std::string saved = machines::SaveMachine();
    try {
        machines::LoadMachine(saved);
    } catch (const machines::DescriptionError& e) {
        Fail("a written description does not load", std::string(e.what()) + "\n" + saved);
    }
    const std::string again = machines::SaveMachine();
    if (again != saved) Fail("written back twice, a machine differs", saved + "\n---\n" + again);
    ReadEveryKeyword();
    standin::Reset();
    return 0;
}
