// dump-machine, natively: the machine in use as a description, which
// replays it anywhere with --machine.
#include <iostream>

#include "commands.h"
#include "target.h"

namespace velkorctl {
namespace {

void DumpMachine(const Arguments&) { std::cout << target::Describe(); }

const Command kDumpMachine = {
    .name = "dump-machine",
    .help = "Native build: print the description of the machine in use (this machine's adapters by default), which "
            "replays it anywhere with --machine",
    .examples = {{"velkorctl dump-machine > m.json", "native build: the machine in use, to edit and use with --machine",
                  On::Elsewhere}},
    .run = DumpMachine,
};

}  // namespace

std::vector<const Command*> PlatformCommands() { return {&kDumpMachine}; }

}  // namespace velkorctl
