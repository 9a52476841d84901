// This module's handle, below every layer that needs it: the engine loads its
// string table through it, the exports hand it to the device property sheet,
// and the module entry (exports/dllmain.cpp) records it.
#pragma once

#include "platform.h"

extern HINSTANCE g_hModule;
