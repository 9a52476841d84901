// The harness: one input's script, run against the exports on the stand-in
// machine, with what it remembers between calls. building.cpp has the steps
// that build the machine, calling.cpp the calls of the exports and what must
// hold after each; machine_fuzzer.cpp reads the script and runs it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "backends/windows/NICConfiguration.h"
#include "backends/windows/RegOperotor.h"
#include "backends/windows/engine_instance.h"
#include "input.h"
#include "standin/machine.h"
#include "velkor.h"

namespace velkor::fuzz {

using windows_backend::g_pNICConfiguration;
using windows_backend::g_pRegOperotor;
using windows_backend::NICParamKeywords;

constexpr int kSentinel = -7777;
// Enough for the adapter table to outgrow the library's first guess many
// times over while an input still runs in milliseconds.
constexpr std::size_t kMaxDevices = 48;
constexpr int kMaxEnumerations = 12;

// Reports a breach and aborts, which libFuzzer reports as a crash.
[[noreturn]] inline void Fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("velkor_fuzz: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

// VELKOR_FUZZ_TRACE=1 in the environment prints every step of an input, for
// reading a crash's reproducer.
inline bool Tracing() {
    static const bool on = std::getenv("VELKOR_FUZZ_TRACE") != nullptr;
    return on;
}

inline void Trace(const char* format, ...) {
    if (!Tracing()) return;
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

#define REQUIRE(condition, ...)              \
    do {                                     \
        if (!(condition)) Fail(__VA_ARGS__); \
    } while (0)

// The ordinary allocation fault (machine_fuzzer.cpp's operator new): while
// armed, which Invoke does only as an export runs, the failAt-th ordinary
// allocation of the call throws, and every one after it; 0 never.
extern long g_failAt;
extern long g_seen;
extern bool g_armed;
extern bool g_thrown;

struct Snapshot {
    int count = 0;  // list length after the latest EnumNIC (0 after a failed one)
    std::vector<NICInfo> records;
    std::vector<NICParamKeywords> keywords;
    std::vector<DEVINST> devInsts;  // 0 where the device is not known for sure
    bool exact = true;
    bool listed = false;  // the latest EnumNIC succeeded (one that failed lists nothing)
};

// Counts every platform allocation from the moment the fault is set.
struct AllocationFault {
    enum Kind { Nth, FromNth, Larger, Exactly } kind = Nth;
    std::size_t number = 0;
    std::size_t seen = 0;
};

class Harness {
public:
    explicit Harness(Input& in) : in_(in) {}

    void Run();

private:
    // Building the machine.
    void AddStandardAdapter(int number, bool withProperties);
    void AddRawDevice();
    void SetRegistryValue();
    void DeleteRegistryEntry();
    void AddTableEntry();
    void SetKeywordResource();
    void SetFault();
    void SetAllocationFault();
    void ChangeDevice();
    std::string PathChoice();
    std::string KeywordChoice(UINT id);
    static std::vector<std::string> Candidates(UINT id);

    // Calling the exports.
    void Operation();
    template <typename Call>
    int Invoke(Call&& call);
    void Enumerate();
    void EnumerateWithoutCount();
    void ReadRecord(unsigned index, bool nullDestination);
    void SetProperty(int which, unsigned index, int value, bool enable);
    void Restart(unsigned index);
    void PropertySheet(void* parent, unsigned index);
    // Every property of every adapter through velkor_properties.h, each
    // struct checked; exact, the list must be the NIC list's adapters that
    // have a NetCfgInstanceId, in its order.
    void Properties(bool exact);
    void FinalSweep();
    unsigned IndexChoice();
    int ValueChoice(const NICInfo* record, int which);

    // What holds after every call.
    void CheckHandles(const char* after);
    void CheckRecord(const NICInfo& info, const NICParamKeywords& keywords);
    bool PlatformFaults() const;
    bool EngineMissing() const { return g_pNICConfiguration == nullptr; }

    Input& in_;
    Snapshot snapshot_;
    bool thrown_ = false;  // the last Invoke met an ordinary allocation fault
    int enumerations_ = 0;
    std::shared_ptr<AllocationFault> allocationFault_;
    struct KeywordCache {
        bool valid = false;
        bool present = false;
        std::string text;
        std::vector<std::string> candidates;
    };
    KeywordCache keywordCache_[3];
};

}  // namespace velkor::fuzz
