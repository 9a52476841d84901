#include "machine.h"

#include "resources/keywords.h"
#include "state.h"

namespace standin {
namespace detail {

namespace {

// Bits 48-55 set with bit 47 clear: outside every canonical x86-64 and
// AArch64 user address.
constexpr uintptr_t kHandleTag = uintptr_t{0xA5} << 48;

uintptr_t& HandleCounter() {
    static uintptr_t counter = 0;
    return counter;
}

}  // namespace

State& state() {
    // Never destroyed: the library's module may give objects back while the
    // process exits, after function-local statics would already be gone.
    static State* s = new State();
    return *s;
}

uintptr_t NewHandle(HandleKind kind) {
    return kHandleTag | (static_cast<uintptr_t>(kind) << 40) | ++HandleCounter();
}

uintptr_t FixedHandle(uintptr_t number) {
    return kHandleTag | (static_cast<uintptr_t>(HandleKind::Fixed) << 40) | number;
}

void Log(std::string_view function) noexcept {
    // An entry lost to low memory must not make the call itself fail: a
    // release such as RegCloseKey has to go through regardless.
    try {
        machine().calls.log.emplace_back(function);
    } catch (...) {
    }
}

namespace {

unsigned char Fold(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

bool NoCaseLess::operator()(std::string_view a, std::string_view b) const noexcept {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = Fold(a[i]);
        const unsigned char y = Fold(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

}  // namespace detail

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;
thread_local int insideDepth = 0;

void FillStringTable(Machine& m) {
    m.strings[IDS_JUMBO_KEYWORDS] = IDS_JUMBO_KEYWORDS_TEXT;
    m.strings[IDS_RXBUF_KEYWORDS] = IDS_RXBUF_KEYWORDS_TEXT;
    m.strings[IDS_TXBUF_KEYWORDS] = IDS_TXBUF_KEYWORDS_TEXT;
}

}  // namespace

void detail::SetError(DWORD code) noexcept { lastError = code; }

detail::MachineScope::MachineScope() noexcept { ++insideDepth; }
detail::MachineScope::~MachineScope() { --insideDepth; }

bool InsideMachine() { return insideDepth > 0; }

Machine& machine() {
    // A machine nobody has reset yet already looks like a freshly reset one.
    static Machine* m = [] {
        auto* fresh = new Machine();
        FillStringTable(*fresh);
        return fresh;
    }();
    return *m;
}

void Reset() {
    Machine& m = machine();
    m = Machine{};
    FillStringTable(m);
    detail::state() = detail::State{};
}

}  // namespace standin

// These two cannot go through Guarded, which would overwrite the very value
// they hand over; a log entry lost to low memory is all that can go wrong.
// Not through Guarded, which would overwrite the very value these hand over.
DWORD GetLastError() {
    standin::detail::MachineScope inside;
    standin::detail::Log("GetLastError");
    return standin::lastError;
}

void SetLastError(DWORD code) {
    standin::detail::MachineScope inside;
    standin::detail::Log("SetLastError");
    standin::detail::SetError(code);
}
