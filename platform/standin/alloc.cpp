#include "../alloc.h"

#include "machine.h"

namespace velkor::platform {

void* AllocateNoThrow(std::size_t bytes) noexcept {
    standin::Machine& m = standin::machine();
    ++m.counters.allocations;
    bool fail = false;
    if (m.faults.failAllocation) {
        // A test's predicate that throws must not turn this into a throwing
        // allocation; it simply does not ask for a failure.
        try {
            fail = m.faults.failAllocation(bytes);
        } catch (...) {
            fail = false;
        }
    }
    if (fail) return nullptr;
    void* block = ::operator new(bytes, std::nothrow);
    if (block) ++m.counters.liveAllocations;
    return block;
}

void Release(void* block) noexcept {
    if (!block) return;
    --standin::machine().counters.liveAllocations;
    ::operator delete(block);
}

}  // namespace velkor::platform
