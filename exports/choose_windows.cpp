// Velkor.dll works on the machine it runs on, through the engine; there is
// nothing to choose.
#include "choose_backend.h"
#include "backends/windows/engine_backend.h"

namespace velkor {

Backend& ChosenBackend() { return windows_backend::TheEngineBackend(); }
Backend* CurrentBackend() noexcept { return &windows_backend::TheEngineBackend(); }

}  // namespace velkor
