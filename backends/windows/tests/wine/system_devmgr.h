// The test-only devmgr.dll (fake_devmgr/) where Velkor.dll looks for the
// system's: the prefix's system folder. Wine has no devmgr.dll of its own,
// so a test copies the fake in and removes it again. Only the copy in the
// system folder counts; the one beside the program is where the build puts
// it, and the library must never take that one.
#pragma once

#include <string>

#include "support.h"

namespace velkor_test {

// GetSystemDirectory() + "\devmgr.dll", as the library builds it.
std::wstring SystemDevmgrPath();

// True when the file exists and is the test-only devmgr.dll, told by the
// marker export's name in its bytes: recognising it must not load it.
bool IsTestOnlyDevmgr(const std::wstring& path);

// Deletes a test-only copy that a run which died midway left in the system
// folder; a devmgr.dll of any other origin stays.
void RemoveLeftoverDevmgr();

// Copies the fake into the system folder for this object's lifetime. When
// the system folder already holds a devmgr.dll of another origin, nothing is
// copied and foreign() is true.
class InstalledDevmgr {
public:
    InstalledDevmgr();
    ~InstalledDevmgr();
    InstalledDevmgr(const InstalledDevmgr&) = delete;
    InstalledDevmgr& operator=(const InstalledDevmgr&) = delete;

    bool installed() const { return installed_; }
    bool foreign() const { return foreign_; }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
    bool installed_ = false;
    bool foreign_ = false;
};

}  // namespace velkor_test
