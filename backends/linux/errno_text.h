// What a reason says of an errno.
#pragma once

#include <cstring>
#include <string>

namespace velkor::linux_backend {

// The C library's English text for an errno, whatever the locale, so that
// a reason reads the same in every host.
inline std::string ErrnoText(int error) {
    if (const char* text = strerrordesc_np(error)) return text;
    return "error " + std::to_string(error);
}

}  // namespace velkor::linux_backend
