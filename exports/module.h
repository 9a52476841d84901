// Process-wide state shared by the exports and the engine. None of it is ever
// freed or guarded: the host calls the exports one at a time.
#pragma once

#include "platform.h"

class CGxNICConfiguration;

// This module's handle, recorded by DllMain: the string table is loaded
// through it and it is handed to the device property sheet.
extern HINSTANCE g_hModule;

extern CGxNICConfiguration* g_pNICConfiguration;

// The one engine, created on first use; null when there was no memory for it
// (the next call tries again).
CGxNICConfiguration* GetNICConfiguration();
