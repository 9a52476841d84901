// The platform calls of the documented enumeration sequence that both floors
// make, natively on the stand-in machine (velkor_bench.cpp) and under Wine
// (wine_bench.cpp). The includer brings the Win32 declarations: the stand-in's
// through platform.h, or the toolchain's windows.h and setupapi.h.
#pragma once

#include <string>

namespace velkor_bench {

// One adapter's driver key and the keys below it, built once, outside the
// timed region.
struct FloorKeys {
    std::string classKey, interfaces, jumboEnum, receiveParams, transmitParams;
};

constexpr REGSAM kFloorRead = KEY_READ | KEY_WOW64_64KEY;
// The documented first buffer for the adapter table, retried once with the
// size the call asks for.
constexpr ULONG kFirstAdapterGuess = 440;

inline FloorKeys FloorKeysFor(const std::string& classKey) {
    FloorKeys k;
    k.classKey = classKey;
    k.interfaces = classKey + "\\Ndi\\Interfaces";
    k.jumboEnum = classKey + "\\Ndi\\Params\\*JumboPacket\\Enum";
    k.receiveParams = classKey + "\\Ndi\\Params\\*ReceiveBuffers";
    k.transmitParams = classKey + "\\Ndi\\Params\\*TransmitBuffers";
    return k;
}

inline void QueryValue(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, kFloorRead, &key) != ERROR_SUCCESS) return;
    BYTE data[256];
    DWORD type = 0, size = sizeof data;
    RegQueryValueExA(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
}

inline void ValueNames(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, kFloorRead, &key) != ERROR_SUCCESS) return;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
}

// A size query, then the read when the value fits.
inline void DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD required = 0;
    SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr, nullptr, 0, &required);
    GetLastError();
    BYTE text[4096];
    if (required <= sizeof text)
        SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr, text, required, nullptr);
}

// The registry reads of one record, in the library's order.
inline void ReadRecordKeys(const FloorKeys& k) {
    QueryValue(k.interfaces, "LowerRange");
    QueryValue(k.classKey, "DeviceInstanceID");
    QueryValue(k.classKey, "NetCfgInstanceId");
    QueryValue(k.classKey, "*JumboPacket");
    ValueNames(k.jumboEnum);
    QueryValue(k.classKey, "*ReceiveBuffers");
    for (const char* name : {"max", "min", "step"}) QueryValue(k.receiveParams, name);
    QueryValue(k.classKey, "*TransmitBuffers");
    for (const char* name : {"max", "min", "step"}) QueryValue(k.transmitParams, name);
}

}  // namespace velkor_bench
