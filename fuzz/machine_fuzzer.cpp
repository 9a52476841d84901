// libFuzzer target: each input is a script that builds a machine on the
// stand-in platform (devices, registry values of any type and length, keyword
// resources, IP Helper entries, faults) and calls the exports in between. After
// every call the answer is checked against the oracle (oracle.h) and against
// what must hold whatever the machine holds: text fields terminated and zero
// after the NUL, padding and reserved bytes zero, nothing read shown as -1,
// no registry key left open, at most one device information set alive, no
// module left loaded, and, once the singletons are gone, no platform
// allocation alive. Any breach aborts, which libFuzzer reports as a crash.
//
// The script is read a byte at a time (input.h); its steps build the machine
// (building.cpp) or call an export and check the answer (calling.cpp).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "harness.h"
#include "testing/singletons.h"
#include "testing/test_network.h"

// Declared here because the target delivers the attach notification itself. The handle recorded by
// it is the one ShowNICPropDialog passes on, and PropertySheet compares it with the library's
// module.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

// ------------------------------------------------ ordinary allocation faults
// When armed (only while an export runs), the library's N-th ordinary
// allocation of the call throws, and every one after it. The machine's own
// bookkeeping is left alone: real system calls do not allocate through the
// library's operator new.
namespace velkor::fuzz {

long g_failAt = 0;
long g_seen = 0;
// True just while Invoke is inside an export, so the harness's own strings and vectors are neither
// counted nor made to fail.
bool g_armed = false;
// Raised right before the throw. The export catches the exception, so this flag is how the checks
// learn that one occurred.
bool g_thrown = false;

}  // namespace velkor::fuzz

namespace {

using velkor::fuzz::g_armed;
using velkor::fuzz::g_failAt;
using velkor::fuzz::g_seen;
using velkor::fuzz::g_thrown;

void* Allocate(std::size_t bytes) {
    // The increment stands last in the chain, so an allocation is counted only when armed, with a
    // fault set and outside the machine. With g_failAt at 3, the first two succeed and the third
    // throws; the comparison with >= makes the fourth and later ones throw too.
    if (g_armed && g_failAt > 0 && !standin::InsideMachine() && ++g_seen >= g_failAt) {
        g_thrown = true;
        throw std::bad_alloc();
    }
    // malloc may return null for a size of zero, which would look like exhausted memory here, so
    // one byte is requested instead.
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
}

}  // namespace

// The replaceable forms of new and delete for ordinary alignment are replaced together. Each block
// then comes from malloc and goes back through free, whichever form released it.
void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
// The library's non-throwing allocations fail through the platform's own
// fault instead.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes == 0 ? 1 : bytes); }
// Returns null on failure instead of throwing, and is not counted in g_seen.
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes == 0 ? 1 : bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace velkor::fuzz {

void Harness::Run() {
    // Each round reads at least one byte, so the loop ends. Machine changes and export calls may
    // alternate in any order, and an empty input goes straight to the final sweep.
    while (!in_.Done()) {
        switch (in_.Choice(12)) {
            case 0:
                // One choice in four adds 1 to 24 adapters, numbered downwards to 1. The others
                // add a single adapter with any number from 0 to 255, so numbers may repeat.
                if (in_.Choice(4) == 0) {
                    // Many at once: tables and lists larger than any first guess.
                    for (int n = 1 + static_cast<int>(in_.Choice(24)); n > 0; --n) AddStandardAdapter(n, true);
                } else {
                    AddStandardAdapter(in_.Byte(), true);
                }
                break;
            case 1: AddRawDevice(); break;
            case 2:
            case 3: SetRegistryValue(); break;
            case 4: DeleteRegistryEntry(); break;
            case 5: AddTableEntry(); break;
            case 6: SetKeywordResource(); break;
            case 7: SetFault(); break;
            case 8: SetAllocationFault(); break;
            case 9: ChangeDevice(); break;
            // Two of the twelve choices lead here, so export calls are drawn twice as often as any
            // step with a single case.
            default: Operation(); break;
        }
    }
    FinalSweep();
}

}  // namespace velkor::fuzz

// A fault in choosing the machine would send these calls to this machine's
// own adapters; in a network namespace of its own there are none to reach.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const std::string failed = velkor::test::EnterPrivateNetwork(); !failed.empty()) {
        std::fprintf(stderr, "velkor_fuzz: runs only in a network namespace of its own, and %s\n", failed.c_str());
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkor::fuzz;
    using velkor::test::DestroySingletons;
    DestroySingletons();
    standin::Reset();
    // The property sheets the library asked for are checked from the record.
    standin::machine().recording = true;
    g_failAt = 0;
    DllMain(standin::LibraryModule(), DLL_PROCESS_ATTACH, nullptr);
    {
        Input in(data, size);
        Harness harness(in);
        harness.Run();
    }
    standin::machine().faults = standin::Faults{};
    DestroySingletons();
    const standin::Counters& c = standin::machine().counters;
    REQUIRE(c.openKeys == 0 && c.liveDeviceSets == 0 && c.loadedModules == 0,
            "after the singletons: %d keys, %d device sets, %d modules", c.openKeys, c.liveDeviceSets, c.loadedModules);
    REQUIRE(c.liveAllocations == 0, "%ld platform allocations outlived the singletons", c.liveAllocations);
    // The machine goes with the input that built it. Left for the next
    // input's reset, a machine larger than the one before would look like a
    // leak of this input's, and libFuzzer would run it again to find out.
    standin::Reset();
    return 0;
}
