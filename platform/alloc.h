// Non-throwing allocation for the objects and buffers whose allocation failure
// the library turns into a result (the two singletons, the property and
// adapter-table buffers). Every byte comes from here so that the native test
// machine can make these allocations fail on purpose.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace velkor::platform {

// Returns null when no memory is available; never throws.
void* AllocateNoThrow(std::size_t bytes) noexcept;
void Release(void* block) noexcept;

// Constructs a T in memory from AllocateNoThrow; null when none was available.
template <typename T, typename... Args>
T* NewNoThrow(Args&&... args) noexcept {
    void* block = AllocateNoThrow(sizeof(T));
    if (block == nullptr) return nullptr;
    return ::new (block) T(std::forward<Args>(args)...);
}

// Owns a block from AllocateNoThrow; holds none when the allocation failed.
class Buffer {
public:
    explicit Buffer(std::size_t bytes) noexcept { reset(bytes); }
    ~Buffer() { Release(data_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Gives the current block back first, so the old and the new never
    // coexist.
    void reset(std::size_t bytes) noexcept {
        Release(data_);
        data_ = AllocateNoThrow(bytes);
        size_ = data_ ? bytes : 0;
    }

    void* get() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    explicit operator bool() const noexcept { return data_ != nullptr; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace velkor::platform
