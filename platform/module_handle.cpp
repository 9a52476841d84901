/*
 * Holds the module handle, null until other code assigns it.
 */
#include "module_handle.h"

HINSTANCE g_hModule = nullptr;
