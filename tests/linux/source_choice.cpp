// The machine a process starts with, chosen once as the stand-in is loaded:
// VELKOR_MACHINE=FILE a description, "demo" the demo machine, nothing the live
// system. Run once per choice with the environment set by CTest; the argument
// says which to expect. Looks, never scans.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "linux/live_source.h"
#include "standin/machine.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: source_choice live|demo|file DEVICES\n");
        return 2;
    }
    const bool live = std::strcmp(argv[1], "live") == 0;
    const std::size_t devices = static_cast<std::size_t>(std::atoi(argv[2]));
    if (standin::live::LiveSystemInUse() != live) {
        std::fprintf(stderr, "the live system is%s in use\n", live ? " not" : "");
        return 1;
    }
    // The live system is read only when a scan asks.
    if (standin::machine().devices.size() != devices) {
        std::fprintf(stderr, "%zu devices, expected %zu\n", standin::machine().devices.size(), devices);
        return 1;
    }
    return 0;
}
