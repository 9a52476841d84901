// What the library keeps for the whole process and never frees, freed so that
// the next unit test or fuzz input meets a process that has not called in
// yet. For the programs that link the library's objects: the unit tests and
// the fuzz target.
#pragma once

#include "alloc.h"
#include "backends/windows/NICConfiguration.h"
#include "exports/choose_backend.h"
#include "backends/windows/engine_instance.h"
#include "exports/nic_list.h"
#include "backends/windows/RegOperotor.h"

namespace velkor::test {

using windows_backend::CGxNICConfiguration;
using windows_backend::CRegOperotor;
using windows_backend::g_pNICConfiguration;
using windows_backend::g_pRegOperotor;

inline void DestroyRegistryOperator() {
    if (g_pRegOperotor != nullptr) {
        g_pRegOperotor->~CRegOperotor();
        velkor::platform::Release(g_pRegOperotor);
        g_pRegOperotor = nullptr;
    }
}

// The engine, the registry operator, the exports' NIC list and the choice of
// backend (chosen again at the next call).
inline void DestroySingletons() {
    if (g_pNICConfiguration != nullptr) {
        g_pNICConfiguration->~CGxNICConfiguration();
        velkor::platform::Release(g_pNICConfiguration);
        g_pNICConfiguration = nullptr;
    }
    DestroyRegistryOperator();
    velkor::ClearNicList();
    velkor::UseBackend(nullptr);
}

}  // namespace velkor::test
