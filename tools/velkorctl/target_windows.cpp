// On Windows the machine is the real one: nothing to load and nothing to
// write back. The native build's machine options are still known, so that
// using one says why it does nothing here.
#include "common/status_text.h"
#include "target.h"

namespace velkorctl::target {
namespace {

std::string machineFile;
bool demo = false;
bool resetDemo = false;

}  // namespace

std::vector<Option> Options() {
    return {{"--machine", "FILE", "Native build only: run on a stand-in machine described in FILE", &machineFile, nullptr},
            {"--demo", "", "Native build only: run on the demo machine", nullptr, &demo},
            {"--reset-demo", "", "Native build only: start the demo machine over", nullptr, &resetDemo}};
}

void WillChange() {}

bool AcceptsNoCommand() { return resetDemo; }

void Prepare() {
    const char* given = !machineFile.empty() ? "--machine" : demo ? "--demo" : resetDemo ? "--reset-demo" : nullptr;
    if (given != nullptr)
        throw CommandError(VELKOR_EXIT_USAGE,
                           std::string(given) + " works only in the native build; on Windows velkorctl works on "
                                                "this machine's own adapters",
                           "Leave it out, or run the native build of velkorctl for the stand-in machine.");
}

void Commit() {}

std::string KeptIn() { return {}; }

bool Forgets() { return false; }

bool LiveLinux() { return false; }

}  // namespace velkorctl::target
