// The C entry points of description.h, for hosts that load the stand-in
// without C++: NULL on success, else the error text of this thread's latest
// failed load.
#include <exception>
#include <string>

#include "description.h"

namespace {

thread_local std::string lastLoadError;

template <typename Load>
const char* LoadForC(Load&& load) noexcept {
    try {
        load();
        return nullptr;
    } catch (const std::exception& e) {
        try {
            lastLoadError = e.what();
        } catch (...) {
            return "out of memory";
        }
    } catch (...) {
        lastLoadError = "unknown error";
    }
    return lastLoadError.c_str();
}

}  // namespace

extern "C" const char* velkor_standin_load_machine(const char* jsonText) {
    return LoadForC([&] {
        if (jsonText == nullptr) throw machines::DescriptionError("no description (null pointer)");
        machines::LoadMachine(jsonText);
    });
}

extern "C" const char* velkor_standin_load_machine_file(const char* path) {
    return LoadForC([&] {
        if (path == nullptr) throw machines::DescriptionError("no file name (null pointer)");
        machines::LoadMachineFile(path);
    });
}
