// Description files kept up to date as the machine changes, the way an
// editor saves a file: velkorctl's --machine FILE and the demo machine's
// state. Loading a description: description.h.
#pragma once

#include <string>

#include <sys/stat.h>

#include "description.h"

namespace machines {

// Writes text to a new file at path, with that mode, unless one is there
// already (then false, and the file, or a link, is left alone). The file
// appears complete or not at all. Throws DescriptionError.
bool CreateMachineFile(const std::string& path, const std::string& text, mode_t mode);

// Replaces the file at path (through any links, unless links refuses them)
// with text, under the lock a MachineFile takes, so that no MachineFile open
// at that moment writes the old machine back over it; whatever the file
// held, a broken description included. False when there is no file. Throws
// DescriptionError.
bool ResetMachineFile(const std::string& path, const std::string& text, Links links = Links::Follow);

// A description file opened to be changed: the machine is loaded from it
// and Save writes the machine back. From the constructor to the end of the
// object the file is locked (flock) against every other MachineFile and
// ResetMachineFile, so that commands run side by side queue rather than lose
// one another's changes. Refused (DescriptionError) when the file cannot be
// kept: no write permission, or a folder in which no file can be made; and
// with Links::Refuse, a link at path.
class MachineFile {
public:
    explicit MachineFile(const std::string& path, Links links = Links::Follow);
    ~MachineFile();
    MachineFile(const MachineFile&) = delete;
    MachineFile& operator=(const MachineFile&) = delete;

    // Writes the machine through a temporary file beside the file and renames
    // it over the file, so a reader never sees half a description; the
    // file's mode is kept. A temporary file an earlier writer was killed
    // before renaming is removed first. Throws DescriptionError with the
    // system's reason; the file then holds what it held.
    void Save();
    // The file written: the target of a symbolic link that was followed.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    struct stat status_ {};
};

}  // namespace machines
