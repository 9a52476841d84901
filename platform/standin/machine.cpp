#include "machine.h"

#include <algorithm>
#include <cstring>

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
    if (!machine().recording) return;
    // An entry lost to low memory must not make the call itself fail: a
    // release such as RegCloseKey has to go through regardless.
    try {
        machine().calls.log.emplace_back(function);
    } catch (...) {
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

}  // namespace detail

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;
bool scripted = false;
thread_local int insideDepth = 0;

void FillStringTable(Machine& m) {
    m.strings[IDS_JUMBO_KEYWORDS] = IDS_JUMBO_KEYWORDS_TEXT;
    m.strings[IDS_RXBUF_KEYWORDS] = IDS_RXBUF_KEYWORDS_TEXT;
    m.strings[IDS_TXBUF_KEYWORDS] = IDS_TXBUF_KEYWORDS_TEXT;
}

}  // namespace

std::string_view TextStore::Keep(std::string_view text) {
    if (text.empty()) return {};
    if (capacity_ - used_ < text.size()) {
        // Most stores hold a few kilobytes and live for one test or input:
        // small blocks first, twice as large each time, up to 64 KB.
        const std::size_t block = capacity_ == 0 ? 4096 : std::min<std::size_t>(capacity_ * 2, 64 * 1024);
        const std::size_t size = std::max(block, text.size());
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back(std::unique_ptr<char[]>(new char[size]));
        used_ = 0;
        capacity_ = size;
    }
    char* kept = blocks_.back().get() + used_;
    std::memcpy(kept, text.data(), text.size());
    used_ += text.size();
    return {kept, text.size()};
}

void TextStore::Clear() noexcept {
    if (blocks_.empty()) return;
    // The block in use stays (capacity_ is its size); the vector keeps its
    // room, so putting it back allocates nothing.
    std::unique_ptr<char[]> kept = std::move(blocks_.back());
    blocks_.clear();
    blocks_.push_back(std::move(kept));
    used_ = 0;
}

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
    scripted = true;
    Machine& m = machine();
    const bool recording = m.recording;
    m = Machine{};
    m.recording = recording;
    FillStringTable(m);
    detail::state() = detail::State{};
}

bool Scripted() { return scripted; }

}  // namespace standin

// These two cannot go through Guarded, which would overwrite the very value
// they hand over; a log entry lost to low memory is all that can go wrong.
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
