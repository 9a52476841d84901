#include "module_handle.h"

// The C++ runtime linked into the module keeps a pool for exceptions thrown
// when memory is short, allocated as the module loads and never given back:
// about 73 KB lost to the host for every load and unload. libstdc++ offers
// this to release it; it declares it in no header.
namespace __gnu_cxx {
void __freeres() noexcept;
}

// Records the handle for every notification and does nothing else: no object
// is created here, and none of the library's is destroyed at detach, because
// the loader lock is held and the host may still call in from other DLLs'
// detach code.
//
// The one exception is the runtime's pool, on the detach of a FreeLibrary
// (reserved null). __freeres frees the pool's arena but leaves the pool's
// free list pointing into it: an exception allocated from the pool afterwards
// would write into freed memory. That is harmless only because nothing in
// the module can throw after this detach: its code is about to go, and the
// host can call none of it (a call from another DLL's detach code, as above,
// would be a call into an unloaded module). At process end (reserved non-null) the system takes the whole
// address space back, and other threads may be anywhere, so nothing is done.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    g_hModule = module;
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
    return TRUE;
}
