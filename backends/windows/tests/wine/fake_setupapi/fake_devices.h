// What the test-only setupapi.dll and cfgmgr32.dll read and write, shared
// with the tests that script them. The devices of a test process live under
// its own key, so test processes running side by side never see each other's.
//
//   HKLM\<kFakeDevicesRoot>\<pid>            ClassDevsFlags   DWORD, written by each scan
//                                            FailClassDevs    DWORD, non-zero: the scan fails
//   HKLM\<kFakeDevicesRoot>\<pid>\<n>        n = 0, 1, ...: the n-th device of a scan
//       Enumerator  REG_SZ   SPDRP_ENUMERATOR_NAME (absent: property missing)
//       Driver      REG_SZ   SPDRP_DRIVER          (absent: property missing)
//       Status      DWORD    CM_Get_DevNode_Status  (absent: started, no problem)
//       Problem     DWORD
//       CMResult    DWORD    non-zero: CM_Get_DevNode_Status returns it
//       FailStateChange DWORD  the DICS_* change that the class installer refuses
//       StateChanges REG_SZ  written by the fake: one "<change> <scope> <profile>;"
//                            per DIF_PROPERTYCHANGE call, e.g. "disable global 0;"
#pragma once

#include <string>

#include <windows.h>

namespace velkor_fake {

constexpr char kFakeDevicesRoot[] = "Software\\VelkorFakeDevices";

// Exported by both test-only DLLs, and by no real one.
constexpr char kMarkerExport[] = "VelkorFakeDevices";

// DevInst of device n; the fake maps it back.
constexpr DWORD kFirstDevInst = 0x1000;

inline std::string ProcessRootPath(DWORD processId) {
    return std::string(kFakeDevicesRoot) + "\\" + std::to_string(processId);
}

inline std::string DevicePath(DWORD processId, DWORD index) {
    return ProcessRootPath(processId) + "\\" + std::to_string(index);
}

}  // namespace velkor_fake
