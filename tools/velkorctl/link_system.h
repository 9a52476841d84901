// The system's side of settings that last: the folders udev reads .link
// files from, writing and removing ours, and what NetworkManager will do
// to the same adapter after udev.
//
// Every path is taken under a root: "/" unless VELKOR_SYSTEM_ROOT names
// another (for tests, and for image builders that prepare a system they do
// not run). nmcli, which speaks of the running system, is asked only when
// the root is "/".
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "link_file.h"

namespace velkorctl::lasting {

// A file or folder that cannot be read or written: the path, what was
// being done and the system's reason.
class SystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string SystemRoot();
// ROOT/etc/systemd/network: where ours is written.
std::string WritableFolder(const std::string& root);
// The folders udev reads .link files from, highest priority first.
std::vector<std::string> LinkFolders(const std::string& root);

// Every .link file udev would read, sorted by name as udev sorts them:
// for each name the one of the highest priority, with its drop-ins; a
// masked name (an empty file, or a link to /dev/null) left out. Throws
// SystemError for a file that cannot be read, since a file velkorctl cannot
// see might be the one that applies.
std::vector<LinkFile> ReadLinkFiles(const std::string& root);

Host ReadHost(const std::string& root);

// Whether the interface has a name other than the one the kernel gave it
// (sysfs name_assign_type 4, as after udev's renaming at boot).
bool Renamed(const std::string& ifname);

// Whether udev's net_setup_link rule is installed, without which no .link
// file is applied at boot.
bool UdevAppliesLinkFiles(const std::string& root);

// An exclusive lock on the writable folder (made when missing) from reading
// the .link files to writing ours, so that two velkorctl commands queue
// rather than lose one another's changes. A temporary file of ours that a
// killed command left behind is removed once the lock is held.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// Writes text to folder/name, mode 0644, as every file of the project is
// written (common/replace_file.h); a link of that name is replaced, not
// followed. On failure the file is as it was and no temporary file is left.
// Throws SystemError.
void WriteLinkFile(const std::string& folder, const std::string& name, const std::string& text);

// Whether this process could make and remove files in folder, or make it
// where it is missing: {the folder that refuses, its errno}, errno 0 when
// nothing would. By the effective ids and capabilities, as the writes are.
std::pair<std::string, int> CannotWriteIn(const std::string& folder);
// Throws SystemError.
void RemoveLinkFile(const std::string& path);

// What NetworkManager does to an adapter after udev has applied .link files.
struct NetworkManagerView {
    bool manages = false;
    std::string connection;  // the profile's name, or its file
    std::optional<int64_t> mtu;
    std::optional<int64_t> ringRx, ringTx;
    std::string source;  // how velkorctl knows: "nmcli", or the files read
};
NetworkManagerView NetworkManagerFor(const std::string& root, const std::string& ifname, unsigned ifindex,
                                     const std::string& mac);

}  // namespace velkorctl::lasting
