// What the benchmarks under Wine share: a text written into Wine's registry
// to build a machine, and the clock and statistic of their rounds. The
// includer brings windows.h.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace velkor_bench {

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
