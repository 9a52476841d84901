// The native build runs against the stand-in machine: the live Linux system
// by default, the demo machine built into the program (--machine demo), or a machine
// description file given with --machine (or VELKOR_MACHINE), to which every
// successful change is written back so that the next command sees it, as the
// registry would keep it.
#include <iostream>

#include "common/status_text.h"
#include "linux/live_source.h"
#include "machine.h"
#include "standin/description.h"
#include "standin/machine.h"

namespace velkorctl {

// The demo machine's description; generated from demo-machine.json.
extern const char* const kDemoMachine;

namespace machine {
namespace {

std::string machineFile;
bool dumpMachine = false;

// "demo" names the demo machine, as VELKOR_MACHINE=demo does for every host.
bool DemoChosen() { return machineFile == "demo"; }

}  // namespace

std::vector<Option> Options() {
    return {{"--machine", "FILE", "VELKOR_MACHINE",
             "Native build: run on the stand-in machine described in FILE (JSON), or on the built-in demo machine "
             "when FILE is demo, instead of this machine's adapters; successful set and reset commands are written "
             "back to a FILE",
             &machineFile}};
}

std::vector<Command> Commands() {
    return {{"dump-machine",
             "Native build: print the description of the machine in use (this machine's adapters by default), "
             "which replays it anywhere with --machine",
             &dumpMachine}};
}

void Prepare() {
    try {
        if (DemoChosen()) {
            standin::LoadMachine(kDemoMachine);
        } else if (!machineFile.empty()) {
            standin::LoadMachineFile(machineFile);
        } else {
            standin::live::UseLiveSystem();
        }
    } catch (const standin::DescriptionError& e) {
        throw CommandError(VELKOR_EXIT_MACHINE_FILE, std::string("cannot load the machine description: ") + e.what(),
                           "Fix the description (the README's \"Machine descriptions\" has the format), or leave out "
                           "--machine to use this machine's adapters.");
    }
}

bool RunOwnCommand() {
    if (!dumpMachine) return false;
    // The live system is read at each device scan; nothing has scanned yet.
    if (standin::Source* source = standin::CurrentSource()) source->Refresh();
    std::cout << standin::SaveMachine();
    return true;
}

void Commit() {
    if (machineFile.empty() || DemoChosen()) return;
    try {
        standin::SaveMachineFile(machineFile);
    } catch (const standin::DescriptionError& e) {
        throw CommandError(VELKOR_EXIT_MACHINE_FILE,
                           std::string("the change was made but cannot be written back: ") + e.what(),
                           "Check that the file and its folder are writable.");
    }
}

Notes PlatformNotes() {
    if (!standin::live::LiveSystemInUse()) return {};
    return {"MTU (value - 14)", "RX ring size", "TX ring size",
            "takes effect at once and lasts until the machine restarts (Linux keeps no driver settings); to keep "
            "it, set MTUBytes=, RxBufferSize= and TxBufferSize= in a systemd-networkd .link file, or the "
            "connection's ethtool settings in NetworkManager",
            "Changing an adapter needs root or CAP_NET_ADMIN."};
}

}  // namespace machine
}  // namespace velkorctl
