// Machine descriptions: the stand-in machine as a JSON document, so that a
// native host (velkorctl, a Python script, a C program) can run against a
// machine written down in a file instead of one scripted in C++. The format
// is documented in the README ("Machine descriptions").
//
// What a description holds: the devices, the registry below
// HKEY_LOCAL_MACHINE, the IP Helper adapter table, changes to the library's
// string table, the devmgr.dll mode and the faults. What it does not hold:
// the call records and counters, and open handles; a load starts them afresh.
#pragma once

#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace standin {

// A description that cannot be read: the text names the place in the
// document ("devices[1].status: ...") or the file.
class DescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Resets the machine and builds it from the description. On error the
// machine is left reset (empty) and DescriptionError is thrown.
void LoadMachine(const std::string& jsonText);
void LoadMachineFile(const std::string& path);

// The machine as a description that LoadMachine turns back into the same
// machine: same devices in the same order, same keys and values in the same
// enumeration order, same adapter table, strings, devmgr mode and faults.
std::string SaveMachine();
// Writes text to a new file at path unless one is there already (then
// false, and the file is left alone). Throws DescriptionError.
bool CreateMachineFile(const std::string& path, const std::string& text);

// A description file opened to be changed: the machine is loaded from it
// and Save writes the machine back. From the constructor to the end of the
// object the file is locked (flock) against every other MachineFile, so
// that commands run side by side queue rather than lose one another's
// changes. Refused (DescriptionError) when the file cannot be kept: no write
// permission, or a folder in which no file can be made.
class MachineFile {
public:
    explicit MachineFile(const std::string& path);
    ~MachineFile();
    MachineFile(const MachineFile&) = delete;
    MachineFile& operator=(const MachineFile&) = delete;

    // Writes the machine through a temporary file beside the file and renames
    // it over the file, so a reader never sees half a description; the
    // file's mode is kept. Throws DescriptionError with the system's reason;
    // the file then holds what it held.
    void Save();
    // The file written: the target of a symbolic link.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    struct stat status_ {};
};

}  // namespace standin

// For hosts that cannot call C++ (a Python test through ctypes, a C program):
// the same loads, answering NULL on success or the error text, which stays
// valid until the next call of either function on the same thread.
// (VELKOR_MACHINE is read by the library itself, at its first call.)
extern "C" {
const char* velkor_standin_load_machine(const char* jsonText);
const char* velkor_standin_load_machine_file(const char* path);
}
