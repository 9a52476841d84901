// The one place that decides which machine the exports work on. CMake
// compiles choose_windows.cpp into Velkor.dll (the engine over the Win32
// APIs, always) and choose_native.cpp everywhere else, where the choice is
// made once, at the first call that needs a machine:
//
//   1. a backend a test put in place (UseBackend);
//   2. the stand-in machine, when the process has built one itself (a unit
//      test, or velkorctl with --machine or --demo): the engine over it;
//   3. VELKOR_MACHINE: "demo" the built-in demo machine, anything else a
//      machine description file, each loaded into the stand-in machine
//      (empty is unset; a privileged process ignores it, see velkor_linux.h);
//   4. otherwise the live Linux system.
//
// Loading the library builds nothing: a host that never calls in never
// reads the variable, sysfs or the kernel.
#pragma once

#include <memory>

#include "backends/backend.h"

namespace velkor {

// Never null. The first call may allocate; it throws std::bad_alloc when
// there is no memory for what it chose, and chooses again at the next call.
Backend& ChosenBackend();

// The backend chosen so far; null before the first call that needed one.
Backend* CurrentBackend() noexcept;

// For tests: backend serves every call from now on, replacing any choice;
// null forgets the choice, so the next call chooses again. The process
// keeps the backend until it is replaced.
void UseBackend(std::unique_ptr<Backend> backend);

}  // namespace velkor
