// Process-wide state of the exports. None of it is ever freed or guarded: the
// host calls the exports one at a time.
#pragma once

#include "module_handle.h"
#include "platform.h"

class CGxNICConfiguration;

extern CGxNICConfiguration* g_pNICConfiguration;

// The one engine, created on first use; null when there was no memory for it
// (the next call tries again).
CGxNICConfiguration* GetNICConfiguration();
