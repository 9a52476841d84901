// The native build runs against the stand-in machine: the live Linux system
// by default; the demo machine built into the program (--demo, or --machine
// demo), whose state is kept between commands in the user's state folder; or
// a machine description file given with --machine (or VELKOR_MACHINE), to
// which every successful change is written back so that the next command sees
// it, as the registry would keep it.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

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

// Set through the pointer that Options hands out, or by Prepare from VELKOR_MACHINE; empty means
// that no machine was named.
std::string machineFile;
bool demo = false;
bool resetDemo = false;
bool dumpMachine = false;
// Raised by WillChange and read by Open and UseDemo, so it has to be set before Prepare runs: set
// later, the machine would have been loaded with no file held open, and Commit would find nothing
// to save.
bool willChange = false;

// Where the machine in use came from, for messages.
enum class Source { Demo, Option, Variable };
// Prepare sets it before it calls UseDemo or Open, since FileError picks its wording and its
// advice from it.
Source source = Source::Demo;
std::unique_ptr<standin::MachineFile> opened;  // while a change may be kept
std::string keptIn;
// True where the demo machine runs without a state folder, so that its changes end with the
// process.
bool forgets = false;

// $XDG_STATE_HOME/velkor/demo-machine.json, else
// ~/.local/state/velkor/demo-machine.json; empty without either.
std::string StatePath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is passed over in favour of HOME: with it, the state would depend
    // on the folder the command was started in.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/velkor/demo-machine.json";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/velkor/demo-machine.json";
    return {};
}

// The folders above path, made private to the user as the state folder is.
void MakeFolders(const std::string& path) {
    // The search starts at 1 to skip the root's slash and ends at the last slash, so the file
    // itself is not made a folder: /home/u/.local/state/velkor/demo-machine.json gives /home,
    // /home/u, /home/u/.local and so on, down to the velkor folder.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        // EEXIST is the usual answer for the upper folders. The mode 0700 applies to folders made
        // here; one that exists keeps its own.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw standin::DescriptionError(folder + ": cannot make the folder: " + std::strerror(errno));
    }
}

[[noreturn]] void FileError(const standin::DescriptionError& e) {
    if (source == Source::Demo)
        throw CommandError(VELKOR_EXIT_MACHINE_FILE, std::string("cannot use the demo machine's saved state: ") + e.what(),
                           "Start the demo machine over with velkorctl --reset-demo (its changes are then lost).");
    const bool variable = source == Source::Variable;
    throw CommandError(VELKOR_EXIT_MACHINE_FILE,
                       std::string("cannot use the machine description ") +
                           (variable ? "named by VELKOR_MACHINE" : "given with --machine") + ": " + e.what(),
                       std::string("Fix the file or its permissions (the README's \"Machine descriptions\" has the "
                                   "format), or ") +
                           (variable ? "unset VELKOR_MACHINE" : "leave out --machine") + " to use this machine's adapters.");
}

// A changing command keeps the MachineFile in opened until Commit saves it. A reading command just
// loads the description and leaves opened null.
void Open(const std::string& path) {
    if (willChange) {
        opened = std::make_unique<standin::MachineFile>(path);
        keptIn = opened->path();
    } else {
        standin::LoadMachineFile(path);
    }
}

void UseDemo() {
    const std::string state = StatePath();
    // ENOENT is no failure: without a saved state, the demo machine is at its start already.
    if (resetDemo && !state.empty() && ::unlink(state.c_str()) != 0 && errno != ENOENT)
        throw standin::DescriptionError(state + ": cannot remove it: " + std::strerror(errno));
    // With nowhere to keep the state, the built-in description is loaded into memory and forgets
    // is set, even for a changing command.
    if (state.empty()) {
        standin::LoadMachine(kDemoMachine);
        forgets = true;
        return;
    }
    // A changing command needs a file to write back to, and the file needs its folder, hence this
    // order.
    if (willChange) {
        MakeFolders(state);
        standin::CreateMachineFile(state, kDemoMachine);
    }
    // A reading command takes the saved state if there is one and otherwise the built-in
    // description, so that merely looking leaves no file behind.
    if (willChange || ::access(state.c_str(), F_OK) == 0) {
        Open(state);
        // Replaces the bare path that Open may have put there, and is set for a reading command
        // too.
        keptIn = "the demo machine's state (" + state + ")";
    } else {
        standin::LoadMachine(kDemoMachine);
    }
}

// "demo" names the demo machine, as VELKOR_MACHINE=demo does for every host.
bool DemoChosen() { return machineFile == "demo"; }

}  // namespace

// The entries point at the variables above, which have to be filled in from the command line
// before Prepare reads them.
std::vector<Option> Options() {
    return {{"--machine", "FILE",
             "Native build: run on the stand-in machine described in FILE (JSON; also VELKOR_MACHINE=FILE) instead of "
             "this machine's adapters; successful set and reset commands are written back to it",
             &machineFile, nullptr},
            {"--demo", "", "Native build: run on the demo machine, whose changes are kept in the user's state folder",
             nullptr, &demo},
            {"--reset-demo", "", "Native build: start the demo machine over from its built-in state (alone, or before "
                                 "a command)",
             nullptr, &resetDemo}};
}

std::vector<Command> Commands() {
    return {{"dump-machine",
             "Native build: print the description of the machine in use (this machine's adapters by default), "
             "which replays it anywhere with --machine",
             &dumpMachine}};
}

void WillChange() { willChange = true; }

bool AcceptsNoCommand() { return resetDemo; }

void Prepare() {
    // Tested before the environment is read, so VELKOR_MACHINE does not clash with --demo: the
    // option simply wins over it.
    if ((demo || resetDemo) && !machineFile.empty())
        throw CommandError(VELKOR_EXIT_USAGE, "--demo and --reset-demo use the demo machine, --machine another one",
                           "Give one of them; velkorctl help lists the options.");
    if (machineFile.empty() && !demo && !resetDemo) {
        // A variable that is set but empty counts as not set, which leads on to the live system.
        if (const char* variable = std::getenv("VELKOR_MACHINE"); variable != nullptr && *variable != '\0') {
            machineFile = variable;
            source = Source::Variable;
        }
    } else if (!machineFile.empty()) {
        source = Source::Option;
    }
    try {
        // DemoChosen holds for --machine demo and for VELKOR_MACHINE=demo alike; source then goes
        // from Option or Variable back to Demo, so that a failure gets the advice about
        // --reset-demo.
        if (demo || resetDemo || DemoChosen()) {
            source = Source::Demo;
            UseDemo();
        } else if (!machineFile.empty()) {
            Open(machineFile);
        } else {
            standin::live::UseLiveSystem();
        }
    } catch (const standin::DescriptionError& e) {
        FileError(e);
    }
}

bool RunOwnCommand() {
    if (!dumpMachine) return false;
    try {
        std::cout << standin::SaveMachine();
    } catch (const standin::DescriptionError& e) {
        throw CommandError(VELKOR_EXIT_MACHINE_FILE, std::string("cannot describe the machine: ") + e.what());
    }
    return true;
}

void Commit() {
    // Null for the live system, for a reading command and for a demo machine that forgets: there
    // is no file to save.
    if (!opened) return;
    try {
        opened->Save();
    } catch (const standin::DescriptionError& e) {
        // Thrown as NotKept rather than CommandError because the change itself was made by now;
        // what failed is writing it back.
        throw NotKept(e.what());
    }
}

std::string KeptIn() { return keptIn; }

bool Forgets() { return forgets; }

Notes PlatformNotes() {
    if (!standin::live::LiveSystemInUse()) return {};
    return {"MTU (value - 14)", "RX ring size", "TX ring size",
            "takes effect at once and lasts until the machine restarts (Linux keeps no driver settings); to make "
            "it last, give set --persist, or run velkorctl persist with the adapter, which writes a systemd .link "
            "file that udev applies at every boot",
            "Changing an adapter needs root or CAP_NET_ADMIN."};
}

}  // namespace machine
}  // namespace velkorctl
