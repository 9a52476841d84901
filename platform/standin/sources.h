// The hooks through which the Win32 calls consult the machine's source
// (machine.h). Private to the stand-in's own sources; each hook answers
// success when no source is in use.
#pragma once

#include <string_view>

#include "win32.h"

namespace standin::detail {

DWORD RefreshSource();
LSTATUS SourceValueWritten(std::string_view name);
DWORD SourceStateChanging(DEVINST devInst, bool enable);
// Called by Reset(): a scripted machine has no source.
void DetachSource();

}  // namespace standin::detail
