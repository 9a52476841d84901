// The engine as a backend: CGxNICConfiguration over the registry operator
// and the Win32 device APIs, on Windows and over the stand-in machine. Its
// behaviour is the engine's own; this only hands the calls on.
#pragma once

#include "backends/backend.h"

namespace velkor::windows_backend {

class EngineBackend final : public Backend {
public:
    int Open() override;
    int Scan(std::vector<NICInfo>& records) override;
    bool Writable(unsigned int index, Property property) override;
    int Write(unsigned int index, const NICInfo& record, Property property, int32_t number) override;
    int Restart(unsigned int index) override;
    int ShowPropertySheet(void* parent, unsigned int index, const NICInfo& record) override;
};

// The one engine backend of the process; it holds nothing of its own (the
// engine is the process's one, engine_instance.h), so it never needs to be
// made.
EngineBackend& TheEngineBackend();

}  // namespace velkor::windows_backend
