// The one place that decides which declarations of the Win32 subset the
// library is compiled against: the toolchain's own headers on Windows, our
// in-memory stand-in machine everywhere else. Nothing else in the library
// tests the platform.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#else
#include "standin/win32.h"
#endif
