// Description files written back safely (machine_file.h): lock, write beside
// the target under a name no one else uses, fsync, rename.
#include "machine_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "description.h"
#include "description_input.h"

namespace standin {

namespace {

using detail::InFile;

[[noreturn]] void FailSystem(const std::string& path, const std::string& doing, int error) {
    throw DescriptionError(InFile(path, doing + ": " + std::strerror(error)), error);
}

std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files are ".NAME.XXXXXX" beside NAME, the six characters from
// the letters and digits mkstemp picks from.
constexpr char kTemporaryLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kTemporaryTail = 6;

std::string TemporaryStem(const std::string& path) { return Folder(path) + "/." + BaseName(path) + "."; }

bool IsTemporaryOf(const std::string& entry, const std::string& base) {
    const std::string prefix = "." + base + ".";
    if (entry.size() != prefix.size() + kTemporaryTail || entry.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string_view letters(kTemporaryLetters, sizeof kTemporaryLetters - 1);
    return entry.find_first_not_of(letters, prefix.size()) == std::string::npos;
}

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
    const std::string base = BaseName(path);
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsTemporaryOf(entry->d_name, base)) continue;
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) (void)::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// The file's content and mode, on disk before anything names it as the
// target: 0, or the errno of what failed.
int WriteContent(int fd, const std::string& text, mode_t mode, const struct stat* owner) {
    if (::fchmod(fd, mode) != 0) return errno;
    // Root keeps a file's owner, as an editor does; anyone else cannot.
    if (owner != nullptr && ::geteuid() == 0) (void)!::fchown(fd, owner->st_uid, owner->st_gid);
    errno = 0;
    if (!WriteAll(fd, text)) return errno != 0 ? errno : EIO;
    if (::fsync(fd) != 0) return errno;
    return 0;
}

// The unnamed file fd under name, with a link that never replaces a file:
// 0, or the errno.
int Link(int fd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Gives the complete unnamed file fd a name of the temporary pattern no
// other file has; linkat never replaces one. Returns the name, or empty
// with error set.
std::string NameUnique(int fd, const std::string& path, int& error) {
    std::random_device random;
    const std::string stem = TemporaryStem(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = stem;
        for (std::size_t i = 0; i < kTemporaryTail; ++i)
            candidate += kTemporaryLetters[random() % (sizeof kTemporaryLetters - 1)];
        error = Link(fd, candidate);
        if (error == 0) return candidate;
        if (error != EEXIST) return {};
    }
    error = EEXIST;
    return {};
}

#ifdef O_TMPFILE
// An unnamed file in path's folder, or -1 where the file system (or the
// kernel) has none.
int OpenUnnamed(const std::string& path) {
    return ::open(Folder(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}
#endif

// A file beside path with text in it, fsync'ed, under a name no other
// process uses: ".NAME.XXXXXX" made with O_EXCL (mkstemp), so neither a link
// nor a user's own file of a fixed name is ever followed or overwritten.
// Where the file system allows it the file has no name at all until it is
// complete (O_TMPFILE), so a process killed while writing leaves nothing.
// Returns the temporary's name; on failure nothing is left behind.
std::string WriteTemporary(const std::string& path, const std::string& text, mode_t mode, const struct stat* owner) {
    int error = 0;
#ifdef O_TMPFILE
    const int unnamed = OpenUnnamed(path);
    if (unnamed >= 0) {
        error = WriteContent(unnamed, text, mode, owner);
        std::string name;
        if (error == 0) name = NameUnique(unnamed, path, error);
        if (::close(unnamed) != 0 && error == 0) error = errno;
        if (error == 0) return name;
        if (!name.empty()) ::unlink(name.c_str());
        // Without /proc an unnamed file cannot be given a name: made again,
        // named from the start.
        if (error != ENOENT) FailSystem(path, "cannot write the machine description", error);
    }
#endif
    std::string name = TemporaryStem(path) + std::string(kTemporaryTail, 'X');
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) FailSystem(path, "cannot create a temporary file in " + Folder(path), errno);
    name = pattern.data();
    error = WriteContent(fd, text, mode, owner);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(name.c_str());
        FailSystem(path, "cannot write the machine description", error);
    }
    return name;
}

// Makes the rename itself durable; a folder that cannot be synced is no
// reason to report a failure after the file was replaced.
void SyncFolder(const std::string& path) {
    const int fd = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

void Replace(const std::string& path, const std::string& text, mode_t mode, const struct stat* owner) {
    const std::string temporary = WriteTemporary(path, text, mode, owner);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        FailSystem(path, "cannot replace the machine description", error);
    }
    SyncFolder(path);
}

mode_t DefaultMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The file a path names, through any symbolic links: what has to be
// replaced so that every name of the file sees the change. Empty when there
// is no file and missing allows it.
std::string Resolve(const std::string& path, bool missing = false) {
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
int OpenLocked(const std::string& path, struct stat& status, bool missing = false) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
        if (::fstat(fd, &status) == 0 && ::stat(path.c_str(), &named) == 0) {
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

bool CreateMachineFile(const std::string& path, const std::string& text) {
    int error = 0;
#ifdef O_TMPFILE
    // Complete before it has a name, and linked straight to path.
    const int unnamed = OpenUnnamed(path);
    if (unnamed >= 0) {
        error = WriteContent(unnamed, text, DefaultMode(), nullptr);
        if (error == 0) error = Link(unnamed, path);
        ::close(unnamed);
        if (error == 0) return true;
        if (error == EEXIST) return false;
        if (error != ENOENT) FailSystem(path, "cannot create the machine description", error);
    }
#endif
    const std::string temporary = WriteTemporary(path, text, DefaultMode(), nullptr);
    // link, unlike rename, never replaces: whoever comes first wins.
    const int linked = ::link(temporary.c_str(), path.c_str());
    error = errno;
    ::unlink(temporary.c_str());
    if (linked == 0) return true;
    // A writer of the file that got there first may have taken ours for a
    // stale temporary file.
    if (error == EEXIST || (error == ENOENT && ::access(path.c_str(), F_OK) == 0)) return false;
    FailSystem(path, "cannot create the machine description", error);
}

bool ResetMachineFile(const std::string& path, const std::string& text) {
    const std::string target = Resolve(path, true);
    if (target.empty()) return false;
    struct stat status {};
    const int fd = OpenLocked(target, status, true);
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

MachineFile::MachineFile(const std::string& path) : path_(Resolve(path)) {
    fd_ = OpenLocked(path_, status_);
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

}  // namespace standin
