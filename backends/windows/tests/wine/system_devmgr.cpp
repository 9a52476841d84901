/*
 * Puts the test-only devmgr.dll into the system folder for the life of an InstalledDevmgr and
 * takes it out again. A devmgr.dll without the test marker is neither overwritten nor deleted.
 * RemoveLeftoverDevmgr clears a copy that an earlier run left there.
 */
#include "system_devmgr.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "fake_devmgr/fake_devmgr.h"

namespace velkor_test {

std::wstring SystemDevmgrPath() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, not a length. Callers get an empty path on
    // failure.
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    return std::wstring(folder, length) + L"\\devmgr.dll";
}

// Searches the raw bytes for the marker export's name, so the DLL is never loaded and none of its
// code runs. A file that cannot be opened gives false.
bool IsTestOnlyDevmgr(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file) return false;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const char* marker = velkor_fake::kDevmgrMarkerExport;
    return std::search(bytes.begin(), bytes.end(), marker, marker + std::strlen(marker)) != bytes.end();
}

void RemoveLeftoverDevmgr() {
    const std::wstring path = SystemDevmgrPath();
    if (IsTestOnlyDevmgr(path) && !DeleteFileW(path.c_str()))
        ADD_FAILURE() << "cannot delete the test-only devmgr.dll left in the system folder, error " << GetLastError();
}

InstalledDevmgr::InstalledDevmgr() : path_(SystemDevmgrPath()) {
    if (path_.empty()) {
        ADD_FAILURE() << "GetSystemDirectoryW failed";
        return;
    }
    if (GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES && !IsTestOnlyDevmgr(path_)) {
        foreign_ = true;
        return;
    }
    const std::wstring source = ProgramFolder() + L"devmgr.dll";
    // FALSE lets the copy replace an existing file, which the check above has shown to be a
    // test-only one.
    if (!CopyFileW(source.c_str(), path_.c_str(), FALSE)) {
        ADD_FAILURE() << "cannot copy the test-only devmgr.dll into the system folder, error " << GetLastError();
        return;
    }
    installed_ = true;
}

InstalledDevmgr::~InstalledDevmgr() {
    if (!installed_) return;
    // A module still mapped cannot be deleted on Windows; the tests check
    // that the library freed it before this runs.
    if (!DeleteFileW(path_.c_str()))
        ADD_FAILURE() << "the test-only devmgr.dll stays in the system folder, error " << GetLastError();
}

}  // namespace velkor_test
