// What the benchmarks under Wine share: a text written into Wine's registry
// to build a machine, the clock and statistic of their rounds, and the
// test-only device list of the discovery tests (fake_setupapi/) taken in
// place of Wine's by a DllOverrides entry of the program's own. The
// includer brings windows.h.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_setupapi/fake_devices.h"

namespace velkor_bench {

// True when the program's entry, which Wine reads as the program starts,
// was there already; otherwise writes it for the next start.
inline bool EnsureOverrides(const char* program) {
    const std::string path = std::string("Software\\Wine\\AppDefaults\\") + program + "\\DllOverrides";
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool present = true;
    for (const char* dll : {"setupapi", "cfgmgr32"}) {
        char value[32] = {};
        DWORD size = sizeof value;
        if (RegQueryValueExA(key, dll, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
            std::string(value) != "native") {
            present = false;
            RegSetValueExA(key, dll, 0, REG_SZ, reinterpret_cast<const BYTE*>("native"), 7);
        }
    }
    RegCloseKey(key);
    return present;
}

inline bool TestOnlyDevicesLoaded() {
    HMODULE setupapi = GetModuleHandleA("setupapi.dll");
    return setupapi != nullptr && GetProcAddress(setupapi, velkor_fake::kMarkerExport) != nullptr;
}

// The same command line once more, in a process that starts with the entry.
inline int RunAgain() {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring commandLine = GetCommandLineW();
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<int>(code);
}

// A REG_SZ below HKEY_LOCAL_MACHINE (64-bit view), its key made as needed;
// a machine that cannot be built ends the benchmark.
inline void WriteText(const std::string& path, const std::string& name, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot create HKLM\\%s\n", path.c_str());
        std::exit(1);
    }
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

// Milliseconds.
inline double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The command line both take: [rounds] [--json].
struct Arguments {
    int rounds = 11;
    bool json = false;  // a JSON document in place of the table
};
inline Arguments ReadArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0)
            arguments.json = true;
        else
            arguments.rounds = std::max(1, std::atoi(argv[i]));
    }
    return arguments;
}

}  // namespace velkor_bench
