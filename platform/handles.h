// Small owners for the platform handles the library opens. Each knows the
// value its API uses for "no handle" and how to give one back, so no path can
// leave a key, a device information set or a module open.
#pragma once

#include "platform.h"

namespace velkor::platform {

template <typename Handle, typename Traits>
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle h) noexcept : h_(h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    Handle get() const noexcept { return h_; }
    bool valid() const noexcept { return h_ != Traits::invalid(); }
    explicit operator bool() const noexcept { return valid(); }

    // For out-parameters: closes what is held and hands out the slot.
    Handle* put() noexcept {
        reset();
        return &h_;
    }
    Handle release() noexcept {
        Handle h = h_;
        h_ = Traits::invalid();
        return h;
    }
    void reset(Handle h = Traits::invalid()) noexcept {
        if (h_ != Traits::invalid()) Traits::close(h_);
        h_ = h;
    }

private:
    Handle h_ = Traits::invalid();
};

struct RegKeyTraits {
    static HKEY invalid() noexcept { return nullptr; }
    static void close(HKEY h) noexcept { RegCloseKey(h); }
};

// SetupDiGetClassDevs reports failure as INVALID_HANDLE_VALUE, not null.
struct DevInfoTraits {
    static HDEVINFO invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HDEVINFO h) noexcept { SetupDiDestroyDeviceInfoList(h); }
};

struct ModuleTraits {
    static HMODULE invalid() noexcept { return nullptr; }
    static void close(HMODULE h) noexcept { FreeLibrary(h); }
};

using UniqueHKey = UniqueHandle<HKEY, RegKeyTraits>;
using UniqueDevInfo = UniqueHandle<HDEVINFO, DevInfoTraits>;
using UniqueModule = UniqueHandle<HMODULE, ModuleTraits>;

}  // namespace velkor::platform
