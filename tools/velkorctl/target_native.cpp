// The native build runs on the live Linux system, the library's own choice
// when nothing names another machine; or against the stand-in machine: its
// built-in demo machine (--demo, or --machine demo), whose state is kept
// between commands in the user's state folder, or a machine description file
// given with --machine (or VELKOR_MACHINE), to which every successful change
// is written back so that the next command sees it, as the registry would
// keep it.
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/status_text.h"
#include "demo_state.h"
#include "escape.h"
#include "machines/description.h"
#include "machines/live.h"
#include "machines/machine_file.h"
#include "output.h"
#include "target.h"
#include "velkor.h"
#include "velkor_linux.h"

namespace velkorctl {
namespace target {
namespace {

std::string machineFile;
bool demo = false;
bool resetDemo = false;
bool willChange = false;

// Where the machine in use came from, for messages.
enum class Source { Demo, Option, Variable };
Source source = Source::Demo;
std::unique_ptr<machines::MachineFile> opened;  // while a change may be kept
std::string keptIn;
bool forgets = false;
// Nothing named another machine: the library works on this one's adapters.
bool live = false;

std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// What to do about a machine that cannot be used, by what went wrong: the
// system's errno, or 0 when the description itself is at fault.
std::string Advice(int error) {
    const bool demoState = source == Source::Demo;
    const std::string folder = velkor::text::Escaped(Folder(demoState ? demo_state::Path() : machineFile));
    const std::string instead =
        demoState ? ""
        : source == Source::Variable ? ", or unset VELKOR_MACHINE to use this machine's adapters"
                                     : ", or leave out --machine to use this machine's adapters";
    switch (error) {
    case 0:
        if (demoState) return "Start the demo machine over with velkorctl --reset-demo (its changes are then lost).";
        return "Fix the file (docs/machine-descriptions.md has the format)" + instead + ".";
    case ENOSPC:
    case EDQUOT:
        return "Free some space on the file system that holds " + folder + " (df -h " + folder + " shows it)" +
               instead + ".";
    case EACCES:
    case EPERM:
    case EROFS:
        if (demoState)
            return "The demo machine keeps its state in " + folder +
                   ", which it makes if need be: that folder and the ones above it must be yours and writable (ls -ld "
                   "shows their owner and mode); or set XDG_STATE_HOME to a folder you can write to.";
        return "Check the permissions and the owner of the file and of its folder " + folder + " (ls -l)" + instead +
               ".";
    default:
        if (demoState)
            return "Set XDG_STATE_HOME (or HOME) to a folder you can write to, where the demo machine keeps its state.";
        return "Check the file's name and that it is a machine description" + instead + ".";
    }
}

[[noreturn]] void FileError(const machines::DescriptionError& e) {
    const char* from = source == Source::Demo       ? "cannot use the demo machine's saved state: "
                       : source == Source::Variable ? "cannot use the machine description named by VELKOR_MACHINE: "
                                                    : "cannot use the machine description given with --machine: ";
    throw CommandError(VELKOR_EXIT_MACHINE_FILE, from + std::string(e.what()), Advice(e.error()));
}

void Open(const std::string& path, machines::Links links = machines::Links::Follow) {
    if (willChange) {
        opened = std::make_unique<machines::MachineFile>(path, links);
        keptIn = velkor::text::Escaped(opened->path());
    } else {
        machines::LoadMachineFile(path, links);
    }
}

// The state is the user's own file (demo_state.h), never taken through a
// link; a file named on the command line is followed as an editor does.
void UseDemo() {
    const demo_state::State state = demo_state::Find(willChange);
    if (state.path.empty()) {
        machines::LoadMachine(machines::DemoMachine());
        forgets = true;
        return;
    }
    // Under the lock a set takes: one running at this moment would otherwise
    // write the old state back once it is done.
    if (resetDemo && state.exists &&
        machines::ResetMachineFile(state.path, machines::DemoMachine(), machines::Links::Refuse))
        output::Changed("The demo machine starts over from its built-in state.");
    if (willChange) machines::CreateMachineFile(state.path, machines::DemoMachine(), demo_state::kFileMode);
    if (willChange || state.exists) {
        Open(state.path, machines::Links::Refuse);
        keptIn = "the demo machine's state (" + velkor::text::Escaped(state.path) + ")";
    } else {
        machines::LoadMachine(machines::DemoMachine());
    }
}

// "demo" names the demo machine, as VELKOR_MACHINE=demo does for every host.
bool DemoChosen() { return machineFile == "demo"; }

[[noreturn]] void CannotDescribe(int status) {
    const VelkorStatusText* row = velkor_status_text(status);
    const std::string reason = velkor_last_reason();
    std::string message = "cannot describe the machine: ";
    message += row != nullptr ? row->message : "the library answered with status " + std::to_string(status);
    if (!reason.empty()) message += ": " + reason;
    if (row != nullptr) message += std::string(" [") + row->name + ", " + std::to_string(status) + "]";
    throw CommandError(row != nullptr ? row->exit_code : VELKOR_EXIT_UNKNOWN_STATUS, message);
}

// The live machine described from the records the library lists, so that
// the description replays the same records.
void DescribeLiveMachine() {
    int count = 0;
    if (const int status = EnumNIC(&count); status != NIC_SUCCESS) CannotDescribe(status);
    std::vector<NICInfo> records(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        if (const int status = GetNICInfo(static_cast<unsigned>(i), &records[static_cast<std::size_t>(i)]);
            status != NIC_SUCCESS)
            CannotDescribe(status);
    machines::DescribeRecords(records);
}

}  // namespace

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

void WillChange() { willChange = true; }

bool AcceptsNoCommand() { return resetDemo; }

void Prepare() {
    if ((demo || resetDemo) && !machineFile.empty())
        throw CommandError(VELKOR_EXIT_USAGE, "--demo and --reset-demo use the demo machine, --machine another one",
                           "Give one of them; velkorctl help lists the options.");
    if (machineFile.empty() && !demo && !resetDemo) {
        if (const char* variable = ::secure_getenv("VELKOR_MACHINE"); variable != nullptr && *variable != '\0') {
            machineFile = variable;
            source = Source::Variable;
        }
    } else if (!machineFile.empty()) {
        source = Source::Option;
    }
    try {
        if (demo || resetDemo || DemoChosen()) {
            source = Source::Demo;
            UseDemo();
        } else if (!machineFile.empty()) {
            Open(machineFile);
        } else {
            live = true;
        }
    } catch (const machines::DescriptionError& e) {
        FileError(e);
    }
}

std::string Describe() {
    if (live) DescribeLiveMachine();
    try {
        return machines::SaveMachine();
    } catch (const machines::DescriptionError& e) {
        throw CommandError(VELKOR_EXIT_MACHINE_FILE, std::string("cannot describe the machine: ") + e.what());
    }
}

void Commit() {
    if (!opened) return;
    try {
        opened->Save();
    } catch (const machines::DescriptionError& e) {
        throw NotKept(e.what());
    }
}

std::string KeptIn() { return keptIn; }

bool Forgets() { return forgets; }

bool LiveLinux() {
    if (!machineFile.empty() || demo || resetDemo) return false;
    const char* variable = ::secure_getenv("VELKOR_MACHINE");
    return variable == nullptr || *variable == '\0';
}

}  // namespace target
}  // namespace velkorctl
