// The native build runs against the stand-in machine: the demo machine built
// into the program, or a machine description file given with --machine
// (or VELKOR_MACHINE), to which every successful change is written back so
// that the next command sees it, as the registry would keep it.
#include <iostream>

#include "common/status_text.h"
#include "machine.h"
#include "standin/description.h"

namespace velkorctl {

// The demo machine's description; generated from demo-machine.json.
extern const char* const kDemoMachine;

namespace machine {
namespace {

std::string machineFile;
bool dumpMachine = false;

}  // namespace

std::vector<Option> Options() {
    return {{"--machine", "FILE", "VELKOR_MACHINE",
             "Native build: run on the stand-in machine described in FILE (JSON) instead of the built-in demo "
             "machine; successful set and reset commands are written back to it",
             &machineFile}};
}

std::vector<Command> Commands() {
    return {{"dump-machine", "Native build: print the description of the machine in use (the demo machine by default)",
             &dumpMachine}};
}

void Prepare() {
    try {
        if (machineFile.empty()) {
            standin::LoadMachine(kDemoMachine);
        } else {
            standin::LoadMachineFile(machineFile);
        }
    } catch (const standin::DescriptionError& e) {
        throw CommandError(VELKOR_EXIT_MACHINE_FILE, std::string("cannot load the machine description: ") + e.what(),
                           "Fix the description (the README's \"Machine descriptions\" has the format), or leave out "
                           "--machine to use the demo machine.");
    }
}

bool RunOwnCommand() {
    if (!dumpMachine) return false;
    std::cout << standin::SaveMachine();
    return true;
}

void Commit() {
    if (machineFile.empty()) return;
    try {
        standin::SaveMachineFile(machineFile);
    } catch (const standin::DescriptionError& e) {
        throw CommandError(VELKOR_EXIT_MACHINE_FILE,
                           std::string("the change was made but cannot be written back: ") + e.what(),
                           "Check that the file and its folder are writable.");
    }
}

}  // namespace machine
}  // namespace velkorctl
