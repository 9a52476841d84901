// A host keeps the library loaded for hours and calls EnumNIC again and again,
// with the odd setter and restart in between. Whatever it does, the library
// must settle: no registry key left open, at most one device information set
// alive, and the same number of live allocations cycle after cycle, both the
// platform's and those of ordinary operator new, which the stand-in machine
// behind the library allocates through too.
//
//   velkor_soak [--cycles=N] [gtest flags]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "testing/support.h"

namespace {

// Ordinary allocations still alive in this process, counted by a global
// operator new: the library's and the machine's containers and strings reach
// the heap only through here.
long g_liveBlocks = 0;

void* Allocate(std::size_t bytes) {
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    ++g_liveBlocks;
    return block;
}

void* AllocateNoThrow(std::size_t bytes) noexcept {
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) ++g_liveBlocks;
    return block;
}

void Free(void* block) noexcept {
    if (block == nullptr) return;
    --g_liveBlocks;
    std::free(block);
}

long g_cycles = 100000;

}  // namespace

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return AllocateNoThrow(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return AllocateNoThrow(bytes); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }

namespace velkor::test {
namespace {

constexpr int kAdapters = 16;
constexpr char kScratchKey[] = "SOFTWARE\\Velkor\\Soak";

class SoakTest : public VelkorTest {
protected:
    void SetUp() override {
        VelkorTest::SetUp();
        // As a host runs it: the machine's own memory must hold steady too.
        standin::machine().recording = false;
        for (int n = 1; n <= kAdapters; ++n) {
            const AddedAdapter adapter = AddAdapter({.number = n, .enumerator = n % 4 == 0 ? "USB" : "PCI"});
            AddEnumProperty(adapter.classKey, "*JumboPacket", "1514", {"1514", "9014"});
            AddRangeProperty(adapter.classKey, "*ReceiveBuffers", "512", "2048", "80", "8");
            AddRangeProperty(adapter.classKey, "*TransmitBuffers", "256", "1024", "64", "64");
            devices_.push_back(adapter.devInst);
        }
        // A wireless adapter among them: in the device list, never in the NIC list.
        AddAdapter({.number = kAdapters + 1, .lowerRange = "wifi"});
    }

    std::vector<DEVINST> devices_;
};

// One cycle's checks failed: says which and stops the run, since a broken
// cycle would only repeat itself a hundred thousand times.
#define SOAK_CHECK(condition, what)                                                         \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            ADD_FAILURE() << "cycle " << cycle << ": " << what << " (" #condition ")"; \
            return;                                                                         \
        }                                                                                   \
    } while (0)

TEST_F(SoakTest, RepeatedEnumerationWithSettersAndRestartsSettles) {
    std::vector<NICInfo> expected = Enumerate();
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kAdapters));
    for (int i = 0; i < kAdapters; ++i) {
        ASSERT_EQ(std::string(expected[i].DriverKey), DriverKey(i + 1));
        ASSERT_EQ(expected[i].JumboPacket, 1514);
        ASSERT_EQ(expected[i].ReceiveBuffers, 512);
        ASSERT_EQ(expected[i].TransmitBuffers, 256);
    }

    // Samples of the live counts, taken once everything the library keeps
    // between calls (singletons, list capacities) exists.
    const long warmUp = std::min<long>(1000, std::max<long>(g_cycles / 10, 1));
    const long sampleEvery = std::max<long>(g_cycles / 100, 1);
    long platformBaseline = -1;
    long ordinaryBaseline = -1;
    long samples = 0;
    const auto started = std::chrono::steady_clock::now();

    for (long cycle = 0; cycle < g_cycles; ++cycle) {
        const unsigned index = static_cast<unsigned>(cycle % kAdapters);
        // Setters and restarts on some cycles; each lands in the next snapshot.
        if (cycle % 7 == 3) {
            const int value = 80 + 8 * static_cast<int>(cycle % 200);
            SOAK_CHECK(SetReceiveBuf(index, value) == NIC_SUCCESS, "SetReceiveBuf");
            expected[index].ReceiveBuffers = value;
        }
        if (cycle % 11 == 5) {
            const int value = 64 + static_cast<int>(cycle % 961);
            SOAK_CHECK(SetTransmitBuf(index, value) == NIC_SUCCESS, "SetTransmitBuf");
            expected[index].TransmitBuffers = value;
        }
        if (cycle % 13 == 7) {
            const bool enable = (cycle / 13) % 2 == 0;
            SOAK_CHECK(EnableJumboPacket(index, enable) == NIC_SUCCESS, "EnableJumboPacket");
            expected[index].JumboPacket = enable ? 9014 : 1514;
        }
        if (cycle % 17 == 11) {
            SOAK_CHECK(ResetNIC(index) == NIC_SUCCESS, "ResetNIC");
            SOAK_CHECK(!standin::IsDisabled(standin::GetDevice(devices_[index])), "restart left the device disabled");
        }
        if (cycle % 997 == 500) {
            SOAK_CHECK(SetReceiveBuf(index, 79) == NIC_ERR_PARAM, "SetReceiveBuf below the minimum");
            SOAK_CHECK(ResetNIC(kAdapters) == NIC_ERR_INDEX, "ResetNIC past the list");
        }

        // A registry that changes between scans, as a machine rebuilt from
        // the system would: every path the machine remembers is forgotten and
        // walked again, in memory that must not grow.
        standin::DeleteKey(kScratchKey);
        standin::SetString(kScratchKey, "cycle", std::to_string(cycle));

        int count = -1;
        SOAK_CHECK(EnumNIC(&count) == NIC_SUCCESS, "EnumNIC");
        SOAK_CHECK(count == kAdapters, "EnumNIC count");
        for (unsigned i = 0; i < static_cast<unsigned>(kAdapters); ++i) {
            NICInfo info;
            SOAK_CHECK(GetNICInfo(i, &info) == NIC_SUCCESS, "GetNICInfo " << i);
            SOAK_CHECK(std::memcmp(&info, &expected[i], sizeof info) == 0, "record " << i << " changed");
        }
        NICInfo untouched;
        Poison(untouched);
        SOAK_CHECK(GetNICInfo(kAdapters, &untouched) == NIC_ERR_INDEX && IsPoisoned(untouched), "GetNICInfo past the list");

        const standin::Counters& counters = standin::machine().counters;
        SOAK_CHECK(counters.openKeys == 0, "a registry key was left open");
        SOAK_CHECK(counters.liveDeviceSets == 1, "device information sets alive: " << counters.liveDeviceSets);
        SOAK_CHECK(counters.loadedModules == 0, "a module was left loaded");

        if (cycle >= warmUp && (cycle - warmUp) % sampleEvery == 0) {
            if (platformBaseline < 0) {
                platformBaseline = counters.liveAllocations;
                ordinaryBaseline = g_liveBlocks;
            }
            SOAK_CHECK(counters.liveAllocations == platformBaseline,
                       "platform allocations alive: " << counters.liveAllocations << ", were " << platformBaseline);
            SOAK_CHECK(g_liveBlocks == ordinaryBaseline,
                       "ordinary allocations alive: " << g_liveBlocks << ", were " << ordinaryBaseline);
            ++samples;
        }
    }
    EXPECT_GT(samples, 0);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%ld cycles of EnumNIC on %d adapters in %.2f s (%.1f us a cycle); live blocks: %ld platform, %ld "
                "ordinary, constant over %ld samples\n",
                g_cycles, kAdapters, seconds, seconds * 1e6 / static_cast<double>(g_cycles), platformBaseline,
                ordinaryBaseline, samples);
}

}  // namespace
}  // namespace velkor::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--cycles=", 0) == 0) {
            g_cycles = std::strtol(argument.c_str() + 9, nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: %s [--cycles=N] [gtest flags]\n", argv[0]);
            return 2;
        }
    }
    if (g_cycles <= 0) {
        std::fprintf(stderr, "--cycles needs a positive number\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
