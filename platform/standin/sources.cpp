#include "sources.h"

#include "machine.h"

namespace standin {

namespace {

// Never destroyed, like the machine itself: the library may still call in
// while the process exits.
std::unique_ptr<Source>& Current() {
    static auto* source = new std::unique_ptr<Source>();
    return *source;
}

}  // namespace

void UseSource(std::unique_ptr<Source> source) {
    Reset();
    Current() = std::move(source);
}

Source* CurrentSource() { return Current().get(); }

namespace detail {

void DetachSource() { Current().reset(); }

DWORD RefreshSource() { return Current() ? Current()->Refresh() : ERROR_SUCCESS; }

LSTATUS SourceValueWritten(std::string_view name) {
    return Current() ? Current()->ValueWritten(name) : ERROR_SUCCESS;
}

DWORD SourceStateChanging(DEVINST devInst, bool enable) {
    return Current() ? Current()->StateChanging(devInst, enable) : ERROR_SUCCESS;
}

}  // namespace detail
}  // namespace standin
