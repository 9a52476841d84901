// On the stand-in machine nothing loads the library the way the Windows
// loader does, so its module entry is called here, as the library is mapped,
// with the handle the machine knows it by.
#include "machine.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

namespace {

__attribute__((constructor)) void AttachLibrary() { DllMain(standin::LibraryModule(), DLL_PROCESS_ATTACH, nullptr); }

}  // namespace
