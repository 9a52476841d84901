// Structs versioned by size, as velkor_linux.h and velkor_properties.h
// take them from a host: the host sets size; the library fills as many bytes
// as it says. Private to the exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velkor {

// A struct the caller sized: at least its size field and the first field
// after it.
template <typename T>
bool Sized(const T* out, std::size_t firstFieldEnd) {
    return out != nullptr && out->size >= firstFieldEnd;
}

// A caller built against an older header gave fewer bytes: as many as it
// asked for, its size field left as it set it.
template <typename T>
void CopySized(const T& full, T* out) {
    const std::size_t size = out->size < sizeof full ? out->size : sizeof full;
    std::memcpy(reinterpret_cast<char*>(out) + sizeof full.size, reinterpret_cast<const char*>(&full) + sizeof full.size,
                size - sizeof full.size);
}

}  // namespace velkor
