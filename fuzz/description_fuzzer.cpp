// libFuzzer target for machine descriptions: each input is a document for
// machines::LoadMachine. Whatever it holds, the load either builds a machine
// or throws DescriptionError, leaving the machine empty, with a message safe
// to print (no control character, nothing that is not UTF-8). A machine it
// builds is written back as a description that loads into a machine written
// back the same again. Any breach aborts.
//
//   build/fuzz/fuzz/velkor_description_fuzz -max_total_time=60 DIR machines/demo-machine.json
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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
    standin::Reset();
    return 0;
}
