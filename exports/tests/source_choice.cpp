// The machine a process works on, chosen at its first call that needs one:
// VELKOR_MACHINE=FILE a description, "demo" the demo machine, nothing (or
// an empty value) the live system; a file that cannot be loaded fails the
// scan with its reason and errno. A process whose real and effective user
// differ takes no machine from its environment. The program runs itself
// again with VELKOR_MACHINE as asked ("-": unset, "=": empty), so that the
// variable is what the process started with.
//
//   velkor_source_choice live|empty|demo|file|broken|privileged VALUE DEVICES
//
// privileged needs root (exit 77 without).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "standin/machine.h"
#include "velkor.h"
#include "velkor_linux.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: velkor_source_choice live|demo|file|broken VALUE DEVICES\n");
        return 2;
    }
    const char* wanted = std::strcmp(argv[2], "-") == 0 ? nullptr : std::strcmp(argv[2], "=") == 0 ? "" : argv[2];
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
    const std::string choice = argv[1];
    const std::size_t devices = static_cast<std::size_t>(std::atoi(argv[3]));
    if (choice == "privileged") {
        // As a set-user-ID program run by someone else would be.
        if (geteuid() != 0) return 77;
        if (setresuid(65534, 0, 0) != 0) {
            std::perror("setresuid");
            return 2;
        }
    }
    // Loading the library built nothing.
    if (standin::Scripted() || !standin::machine().devices.empty()) {
        std::fprintf(stderr, "the machine was built before the first call\n");
        return 1;
    }
    int count = -1;
    const int status = EnumNIC(&count);
    if (choice == "broken") {
        const std::string reason = velkor_last_reason();
        if (status != NIC_ERR_DEVICE_SCAN || count != -1 || reason.find("VELKOR_MACHINE: ") != 0 ||
            velkor_last_errno() != ENOENT) {
            std::fprintf(stderr, "EnumNIC answered %d, count %d, errno %d, reason \"%s\"\n", status, count,
                         velkor_last_errno(), reason.c_str());
            return 1;
        }
        return 0;
    }
    if (status != NIC_SUCCESS) {
        std::fprintf(stderr, "EnumNIC answered %d\n", status);
        return 1;
    }
    if (choice == "live" || choice == "empty" || choice == "privileged") {
        // The live system is read through the kernel: the stand-in machine
        // stays untouched, and the Linux facts are there.
        if (standin::Scripted() || !standin::machine().devices.empty()) {
            std::fprintf(stderr, "the live system was read through the stand-in machine\n");
            return 1;
        }
        VelkorLinuxInfo info{};
        info.size = sizeof info;
        if (count > 0 && velkor_linux_info(0, &info) != NIC_SUCCESS) {
            std::fprintf(stderr, "velkor_linux_info answered no Linux facts\n");
            return 1;
        }
        return 0;
    }
    if (standin::machine().devices.size() != devices) {
        std::fprintf(stderr, "%zu devices, expected %zu\n", standin::machine().devices.size(), devices);
        return 1;
    }
    return 0;
}
