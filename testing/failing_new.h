// Replaces the global allocation functions of the test program that includes
// it, to make memory run out on demand. Include it from exactly one file of a
// program, and define AllocationCounts() there: it says whether the
// allocation being made is one of the code under test, so that a fixture's
// own bookkeeping can be left alone.
#pragma once

#include <cstdlib>
#include <new>

namespace velkor::test {

bool AllocationCounts();

// Armed: the n-th counted allocation from now throws, and every one after
// it too until disarmed.
inline long g_allocationsUntilFailure = -1;
inline bool g_thrown = false;

inline void* AllocateOrFail(std::size_t bytes) {
    if (AllocationCounts()) {
        if (g_allocationsUntilFailure == 0) {
            g_thrown = true;
            throw std::bad_alloc();
        }
        if (g_allocationsUntilFailure > 0) --g_allocationsUntilFailure;
    }
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
}

}  // namespace velkor::test

void* operator new(std::size_t bytes) { return velkor::test::AllocateOrFail(bytes); }
// Non-throwing allocations have a failure path of their own, tested
// elsewhere; here they always succeed.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes == 0 ? 1 : bytes); }
void* operator new[](std::size_t bytes) { return velkor::test::AllocateOrFail(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
