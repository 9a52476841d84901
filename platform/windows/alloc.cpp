/*
 * Allocates and frees raw memory; a failed allocation gives null.
 */
#include "../alloc.h"

namespace velkor::platform {

void* AllocateNoThrow(std::size_t bytes) noexcept { return ::operator new(bytes, std::nothrow); }

void Release(void* block) noexcept { ::operator delete(block); }

}  // namespace velkor::platform
