// Machine descriptions: the stand-in machine as a JSON document, so that a
// native host (velkorctl, a Python script, a C program) can run against a
// machine written down in a file instead of one scripted in C++. The format
// is documented in docs/machine-descriptions.md.
//
// What a description holds: the devices, the registry below
// HKEY_LOCAL_MACHINE, the IP Helper adapter table, changes to the library's
// string table, the devmgr.dll mode and the faults. What it does not hold:
// the call records and counters, and open handles; a load starts them afresh.
//
// Files that are kept up to date as the machine changes: machine_file.h.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace machines {

// The most a description file may hold. The demo machine takes 29 KB, a
// machine of 300 adapters well under 1 MB: anything near this is not a
// machine but a mistake (a log, a disk image), refused before it is read.
constexpr std::uint64_t kMaxDescriptionBytes = 64ull * 1024 * 1024;

// A description that cannot be used: the text names the place in the
// document ("devices[1].status: ...") or the file and the system's reason.
// Names and text from the file are escaped (\x1B, \u202E), so the message
// is safe to print.
class DescriptionError : public std::runtime_error {
public:
    explicit DescriptionError(const std::string& what, int error = 0) : std::runtime_error(what), error_(error) {}
    // The errno of the system call that failed reading or writing a file;
    // 0 when the description itself is at fault.
    int error() const noexcept { return error_; }

private:
    int error_;
};

// How a file's name is taken, each caller's rule: a description the user
// names (--machine, VELKOR_MACHINE) is followed through any links to the
// file they lead to; a file in a folder the caller has checked, the demo
// machine's state in a user's folder, is never (Refuse): a link there is
// refused with ELOOP, as a file another user planted it to lead elsewhere.
enum class Links { Follow, Refuse };

// Resets the machine and builds it from the description. On error the
// machine is left reset (empty) and DescriptionError is thrown.
void LoadMachine(std::string_view jsonText);
// The same from a file, which must be a regular file of at most
// kMaxDescriptionBytes; anything else (a folder, a FIFO, a device, a file
// too large) is refused before it is read.
void LoadMachineFile(const std::string& path, Links links = Links::Follow);

// The machine as a description that LoadMachine turns back into the same
// machine: same devices in the same order, same keys and values in the same
// enumeration order, same adapter table, strings, devmgr mode and faults.
std::string SaveMachine();

// The built-in demo machine's description, for VELKOR_MACHINE=demo.
const char* DemoMachine();

}  // namespace machines

// For hosts that cannot call C++ (a Python test through ctypes, a C program):
// the same loads, answering NULL on success or the error text, which stays
// valid until the next call of either function on the same thread.
// (VELKOR_MACHINE is read by the library itself, at its first call.)
extern "C" {
const char* velkor_standin_load_machine(const char* jsonText);
const char* velkor_standin_load_machine_file(const char* path);
}
