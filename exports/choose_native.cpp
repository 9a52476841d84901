#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

#include "choose_backend.h"
#include "choose_properties.h"
#include "backends/windows/engine_backend.h"
#include "backends/windows/properties/keyword_backend.h"
#include "backends/linux/linux_backend.h"
#include "machines/description.h"
#include "standin/machine.h"

namespace velkor {
namespace {

// VELKOR_MACHINE named a machine that cannot be loaded: every scan fails as
// a refused device scan would, with the reason, so that a host never takes
// a broken file for an empty machine.
class UnusableMachine final : public Backend, public LinuxExtras, public PropertyBackend {
public:
    UnusableMachine(std::string reason, int error) {
        failure_.reason = std::move(reason);
        failure_.error = error;
    }
    int Open() override {
        reported_ = {};
        return NIC_SUCCESS;
    }
    int Scan(std::vector<NICInfo>& records) override {
        records.clear();
        reported_ = failure_;
        return NIC_ERR_DEVICE_SCAN;
    }
    bool Writable(unsigned int, Property) override { return false; }
    int Write(unsigned int, const NICInfo&, Property, int32_t) override { return NIC_ERR_INDEX; }
    int Restart(unsigned int) override { return NIC_ERR_INDEX; }
    int ShowPropertySheet(void*, unsigned int, const NICInfo&) override { return NIC_ERR_INDEX; }
    LinuxExtras* Linux() override { return this; }
    const Failure* LastFailure() const override { return &reported_; }

    // Its adapter list fails as its scan does; there is nothing to name.
    PropertyBackend* Properties() override { return this; }
    int ListAdapters(std::vector<AdapterIdentity>& adapters, Failure& failure) override {
        adapters.clear();
        failure = failure_;
        return NIC_ERR_DEVICE_SCAN;
    }
    int ReadProperties(std::size_t, Failure&) override { return NIC_ERR_INDEX; }
    int ReadAllProperties(Failure&) override { return NIC_SUCCESS; }
    std::size_t PropertyCount(std::size_t) const override { return 0; }
    void Describe(std::size_t, std::size_t, PropertyDescription&) const override {}
    int Find(std::size_t, std::string_view, std::size_t&, Failure&) const override { return NIC_ERR_INDEX; }
    int Change(std::size_t, std::string_view, const PropertyValue&, bool, bool&, Failure&) override {
        return NIC_ERR_INDEX;
    }

private:
    Failure failure_;
    Failure reported_;
};

// Held for the rest of the process once chosen; never destroyed, since a
// host may call in while it exits.
Backend*& Chosen() {
    static Backend* chosen = nullptr;
    return chosen;
}

// VELKOR_MACHINE, unless the process is privileged beyond its caller: a
// set-user-ID or file-capability program (secure_getenv), or one whose real
// and effective ids differ now. Such a process would otherwise open a file
// of the caller's choosing with its own rights, and quote it in its reasons.
const char* MachineVariable() {
    if (getuid() != geteuid() || getgid() != getegid()) return nullptr;
    return secure_getenv("VELKOR_MACHINE");
}

Backend* Choose() {
    if (standin::Scripted()) return &windows_backend::TheEngineBackend();
    const char* variable = MachineVariable();
    // Empty names no file: it is the variable unset.
    if (variable == nullptr || *variable == '\0') return linux_backend::MakeLinuxBackend().release();
    try {
        if (std::string_view(variable) == "demo") {
            machines::LoadMachine(machines::DemoMachine());
        } else {
            machines::LoadMachineFile(variable);
        }
    } catch (const machines::DescriptionError& e) {
        return new UnusableMachine(std::string("VELKOR_MACHINE: ") + e.what(), e.error());
    }
    return &windows_backend::TheEngineBackend();
}

}  // namespace

Backend& ChosenBackend() {
    if (Chosen() == nullptr) Chosen() = Choose();
    return *Chosen();
}

Backend* CurrentBackend() noexcept { return Chosen(); }

PropertyBackend& ChosenProperties() {
    if (PropertyBackend* own = ChosenBackend().Properties()) return *own;
    return windows_backend::properties::TheKeywordBackend();
}

void UseBackend(std::unique_ptr<Backend> backend) {
    // A backend a test put in place before is the test's to lose; the
    // process-wide ones are never freed.
    static std::unique_ptr<Backend> owned;
    owned = std::move(backend);
    Chosen() = owned.get();
}

}  // namespace velkor
