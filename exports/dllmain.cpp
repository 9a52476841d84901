#include "module.h"

HINSTANCE g_hModule = nullptr;

// Records the handle for every notification and does nothing else: no object
// is created here, and none is destroyed at detach, because the loader lock
// is held and the host may still call in from other DLLs' detach code.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD /*reason*/, LPVOID /*reserved*/) {
    g_hModule = module;
    return TRUE;
}
