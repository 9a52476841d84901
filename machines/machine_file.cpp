// Description files written back safely (machine_file.h): lock, then
// replace the target as every file of the project is replaced
// (common/replace_file.h).
#include "machine_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/replace_file.h"
#include "description.h"
#include "description_input.h"

namespace machines {

namespace {

using detail::InFile;

[[noreturn]] void FailSystem(const std::string& path, const std::string& doing, int error) {
    throw DescriptionError(detail::CannotOpen(path, doing, error), error);
}

std::string Folder(const std::string& path) { return velkor::files::FolderOf(path); }

// A writer killed between naming its complete temporary file and the rename
// leaves the file behind. Whoever holds the lock next is the only one who
// may write beside the target, so every temporary file of the target's is
// stale then: those that are regular files of this user's are removed, and
// nothing else is touched, a link least of all. Best effort: a file that
// cannot be removed costs nothing but its room.
void RemoveStaleTemporaries(const std::string& path) {
    const int folder = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    DIR* entries = ::fdopendir(folder);
    if (entries == nullptr) {
        ::close(folder);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!velkor::files::IsTemporaryOf(entry->d_name, path)) continue;
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) (void)::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

// The machine written over the file at path, as an editor saves it
// (replace_file.h).
void Replace(const std::string& path, const std::string& text, mode_t mode, const struct stat* owner) {
    const velkor::files::Failure failed = velkor::files::Replace(path, {text, mode, owner});
    switch (failed.step) {
    case velkor::files::Failure::None:
        return;
    case velkor::files::Failure::Temporary:
        FailSystem(path, "cannot create a temporary file in " + Folder(path), failed.error);
    case velkor::files::Failure::Write:
        FailSystem(path, "cannot write the machine description", failed.error);
    case velkor::files::Failure::Rename:
        break;
    }
    FailSystem(path, "cannot replace the machine description", failed.error);
}

mode_t DefaultMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The file a path names, through any symbolic links unless links refuses
// them: what has to be replaced so that every name of the file sees the
// change. Empty when there is no file and missing allows it.
std::string Resolve(const std::string& path, Links links, bool missing = false) {
    if (links == Links::Refuse) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0) return path;
        if (missing && errno == ENOENT) return {};
        FailSystem(path, "cannot open the machine description", errno);
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        if (missing && errno == ENOENT) return {};
        FailSystem(path, "cannot open the machine description", errno);
    }
    std::string result = resolved;
    std::free(resolved);
    return result;
}

// The file at path (already resolved) open and locked, with its status:
// the file the name leads to at the moment the lock is held. flock is on the
// file itself: once a holder renames a new file over the old one, a waiter
// holds the lock of a file no name leads to any more, so it opens the name
// again. -1 when missing allows a file that has gone.
int OpenLocked(const std::string& path, Links links, struct stat& status, bool missing = false) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                                (links == Links::Refuse ? O_NOFOLLOW : 0));
        if (fd < 0) {
            if (missing && errno == ENOENT) return -1;
            FailSystem(path, "cannot open the machine description", errno);
        }
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            FailSystem(path, "cannot lock the machine description", error);
        }
        struct stat named {};
        const int found = links == Links::Refuse ? ::lstat(path.c_str(), &named) : ::stat(path.c_str(), &named);
        if (::fstat(fd, &status) == 0 && found == 0) {
            if (status.st_dev == named.st_dev && status.st_ino == named.st_ino) return fd;
        } else if (errno != ENOENT) {
            const int error = errno;
            ::close(fd);
            FailSystem(path, "cannot open the machine description", error);
        }
        ::close(fd);
    }
}

}  // namespace

bool CreateMachineFile(const std::string& path, const std::string& text, mode_t mode) {
    const velkor::files::Failure failed = velkor::files::Create(path, {text, mode});
    if (!failed) return true;
    if (failed.step == velkor::files::Failure::Rename && failed.error == EEXIST) return false;
    if (failed.step == velkor::files::Failure::Temporary)
        FailSystem(path, "cannot create a temporary file in " + Folder(path), failed.error);
    FailSystem(path, "cannot create the machine description", failed.error);
}

bool ResetMachineFile(const std::string& path, const std::string& text, Links links) {
    const std::string target = Resolve(path, links, true);
    if (target.empty()) return false;
    struct stat status {};
    const int fd = OpenLocked(target, links, status, true);
    if (fd < 0) return false;
    try {
        if (S_ISDIR(status.st_mode)) FailSystem(target, "cannot replace the machine description", EISDIR);
        RemoveStaleTemporaries(target);
        Replace(target, text, S_ISREG(status.st_mode) ? status.st_mode & 07777 : DefaultMode(), &status);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return true;
}

MachineFile::MachineFile(const std::string& path, Links links) : path_(Resolve(path, links)) {
    fd_ = OpenLocked(path_, links, status_);
    try {
        // A FIFO or a device opened without blocking is no description, nor
        // is a file too large.
        detail::CheckDescription(fd_, path_);
        // A file without any write permission was made read-only on
        // purpose; replacing it would undo that, root or not.
        if ((status_.st_mode & 0222) == 0)
            throw DescriptionError(InFile(path_, "the machine description is read-only (no write permission); "
                                                 "nothing can be kept in it"),
                                   EACCES);
        if (::access(path_.c_str(), W_OK) != 0) FailSystem(path_, "cannot change the machine description", errno);
        const std::string folder = Folder(path_);
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            FailSystem(folder, "cannot replace files in the machine description's folder", errno);
        detail::LoadMachineFromFile(fd_, path_);
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

MachineFile::~MachineFile() { ::close(fd_); }

void MachineFile::Save() {
    RemoveStaleTemporaries(path_);
    Replace(path_, SaveMachine(), status_.st_mode & 07777, &status_);
}

}  // namespace machines
