// A host that keeps the library loaded for days and lists the adapters again
// and again must hold steady memory, whatever machine it runs on. This one
// links the shared library as any C host does, calls EnumNIC and GetNICInfo
// for every index, and compares its resident memory (VmRSS) once the first
// calls have built whatever the library keeps with the figure at the end.
//
//   velkor_rss_check [--calls=N] [--warm-up=N] [--limit-kb=N]
//
// The machine is whatever VELKOR_MACHINE chooses, as for every host: the
// live system without it. Nothing here writes to any adapter.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "velkor.h"

namespace {

constexpr int kSkipped = 77;

// Kilobytes of the field of /proc/self/status ("VmRSS", "VmHWM"); -1 when
// it cannot be read.
long StatusKb(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kb = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kb = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kb;
}

bool Option(const char* argument, const char* name, long& value) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0 || argument[length] != '=') return false;
    char* end = nullptr;
    value = std::strtol(argument + length + 1, &end, 10);
    return end != argument + length + 1 && *end == '\0' && value > 0;
}

// One round as a host makes it: the list, then every record. 0, or the
// failing status.
int Round(int& count) {
    count = 0;
    int status = EnumNIC(&count);
    NICInfo info;
    for (int i = 0; status == NIC_SUCCESS && i < count; ++i) status = GetNICInfo(static_cast<unsigned>(i), &info);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    long calls = 100000;
    long warmUp = 1000;
    long limitKb = 64;
    for (int i = 1; i < argc; ++i) {
        if (!Option(argv[i], "--calls", calls) && !Option(argv[i], "--warm-up", warmUp) &&
            !Option(argv[i], "--limit-kb", limitKb)) {
            std::fprintf(stderr, "usage: %s [--calls=N] [--warm-up=N] [--limit-kb=N]\n", argv[0]);
            return 2;
        }
    }
    if (warmUp >= calls) {
        std::fprintf(stderr, "--warm-up must be less than --calls\n");
        return 2;
    }
    const char* variable = std::getenv("VELKOR_MACHINE");
    const std::string machine = variable != nullptr && *variable != '\0' ? variable : "the live system";

    long afterWarmUp = -1;
    int count = 0;
    for (long call = 1; call <= calls; ++call) {
        const int status = Round(count);
        if (status == NIC_ERR_DEVICE_SCAN && call == 1 && variable == nullptr) {
            std::printf("skipped: the device scan of the live system fails here (%d)\n", status);
            return kSkipped;
        }
        if (status != NIC_SUCCESS) {
            std::fprintf(stderr, "round %ld on %s: status %d\n", call, machine.c_str(), status);
            return 1;
        }
        if (call == warmUp) afterWarmUp = StatusKb("VmRSS");
    }
    const long atEnd = StatusKb("VmRSS");
    if (afterWarmUp < 0 || atEnd < 0) {
        std::printf("skipped: /proc/self/status has no VmRSS\n");
        return kSkipped;
    }
    const long growth = atEnd - afterWarmUp;
    std::printf("%s, %d adapters: VmRSS %ld KB after %ld rounds of EnumNIC and GetNICInfo, %ld KB after %ld "
                "(%+ld KB; at most %ld allowed); peak %ld KB\n",
                machine.c_str(), count, afterWarmUp, warmUp, atEnd, calls, growth, limitKb, StatusKb("VmHWM"));
    return growth <= limitKb ? 0 : 1;
}
