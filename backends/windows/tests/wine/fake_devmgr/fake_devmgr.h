// What the test-only devmgr.dll records for the tests that read it. It keeps
// to the per-process key of the fake device list (fake_setupapi/
// fake_devices.h) and records nothing when that key is missing, so a process
// that did not ask for a record leaves no trace.
//
//   HKLM\<kFakeDevicesRoot>\<pid>
//       SheetCalls        DWORD   DeviceProperties_RunDLLA calls so far
//       SheetWindow       QWORD   the latest call's window handle
//       SheetInstance     QWORD   its instance handle
//       SheetCommandLine  REG_SZ  its command line
//       SheetShowCommand  DWORD   its show command
//       SheetModule       REG_SZ  the full path the fake was loaded from
#pragma once

namespace velkor_fake {

// Exported by the test-only devmgr.dll and by no real one. The name also
// appears as text in the file, which is how a leftover copy is recognised
// without loading it.
constexpr char kDevmgrMarkerExport[] = "VelkorFakeDevmgr";

constexpr char kSheetCalls[] = "SheetCalls";
constexpr char kSheetWindow[] = "SheetWindow";
constexpr char kSheetInstance[] = "SheetInstance";
constexpr char kSheetCommandLine[] = "SheetCommandLine";
constexpr char kSheetShowCommand[] = "SheetShowCommand";
constexpr char kSheetModule[] = "SheetModule";

}  // namespace velkor_fake
