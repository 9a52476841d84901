// The machine a process starts with, chosen once as the stand-in is loaded:
// VELKOR_MACHINE=FILE a description, "demo" the demo machine, nothing the live
// system. The program runs itself again with VELKOR_MACHINE as asked ("-":
// unset), since the choice is made before main(), and then checks what it
// started with. Looks, never scans.
//
//   velkor_source_choice live|demo|file VALUE DEVICES
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "linux/live_source.h"
#include "standin/machine.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: velkor_source_choice live|demo|file VALUE DEVICES\n");
        return 2;
    }
    const char* wanted = std::strcmp(argv[2], "-") == 0 ? nullptr : argv[2];
    const char* now = std::getenv("VELKOR_MACHINE");
    if ((wanted == nullptr) != (now == nullptr) || (wanted && std::strcmp(wanted, now) != 0)) {
        if (wanted) {
            setenv("VELKOR_MACHINE", wanted, 1);
        } else {
            unsetenv("VELKOR_MACHINE");
        }
        execv(argv[0], argv);
        std::perror("execv");
        return 2;
    }
    const bool live = std::strcmp(argv[1], "live") == 0;
    const std::size_t devices = static_cast<std::size_t>(std::atoi(argv[3]));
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
