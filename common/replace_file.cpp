#include "replace_file.h"

#include <cerrno>
#include <random>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace velkor::files {
namespace {

// Temporary files are ".NAME.XXXXXX" beside NAME, the six characters from
// the letters and digits mkstemp picks from.
constexpr char kTemporaryLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kTemporaryTail = 6;

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TemporaryStem(const std::string& path) { return FolderOf(path) + "/." + BaseName(path) + "."; }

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
int WriteContent(int fd, const Content& content) {
    if (::fchmod(fd, content.mode) != 0) return errno;
    // Root keeps a file's owner, as an editor does; anyone else cannot.
    if (content.owner != nullptr && ::geteuid() == 0) (void)!::fchown(fd, content.owner->st_uid, content.owner->st_gid);
    errno = 0;
    if (!WriteAll(fd, content.text)) return errno != 0 ? errno : EIO;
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
    return ::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}
#endif

// A file beside path with the content in it, fsync'ed, under a name no
// other process uses: ".NAME.XXXXXX" made with O_EXCL (mkstemp), so neither
// a link nor a user's own file of a fixed name is ever followed or
// overwritten. On failure nothing is left behind.
Failure WriteTemporary(const std::string& path, const Content& content, std::string& temporary) {
    int error = 0;
#ifdef O_TMPFILE
    const int unnamed = OpenUnnamed(path);
    if (unnamed >= 0) {
        error = WriteContent(unnamed, content);
        if (error == 0) temporary = NameUnique(unnamed, path, error);
        if (::close(unnamed) != 0 && error == 0) error = errno;
        if (error == 0) return {};
        if (!temporary.empty()) ::unlink(temporary.c_str());
        temporary.clear();
        // Without /proc an unnamed file cannot be given a name: made again,
        // named from the start.
        if (error != ENOENT) return {Failure::Write, error};
    }
#endif
    std::string name = TemporaryStem(path) + std::string(kTemporaryTail, 'X');
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return {Failure::Temporary, errno};
    name = pattern.data();
    error = WriteContent(fd, content);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(name.c_str());
        return {Failure::Write, error};
    }
    temporary = name;
    return {};
}

// Makes the rename itself durable; a folder that cannot be synced is no
// reason to report a failure after the file was replaced.
void SyncFolder(const std::string& path) {
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Failure Replace(const std::string& path, const Content& content) {
    std::string temporary;
    if (const Failure failed = WriteTemporary(path, content, temporary)) return failed;
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return {Failure::Rename, error};
    }
    SyncFolder(path);
    return {};
}

Failure Create(const std::string& path, const Content& content) {
#ifdef O_TMPFILE
    // Complete before it has a name, and linked straight to path.
    const int unnamed = OpenUnnamed(path);
    if (unnamed >= 0) {
        int error = WriteContent(unnamed, content);
        const Failure::Step step = error != 0 ? Failure::Write : Failure::Rename;
        if (error == 0) error = Link(unnamed, path);
        ::close(unnamed);
        if (error == 0) return {};
        if (error != ENOENT) return {step, error};
    }
#endif
    std::string temporary;
    if (const Failure failed = WriteTemporary(path, content, temporary)) return failed;
    // link, unlike rename, never replaces: whoever comes first wins.
    const int linked = ::link(temporary.c_str(), path.c_str());
    const int error = errno;
    ::unlink(temporary.c_str());
    if (linked == 0) return {};
    // A writer of the file that got there first may have taken ours for a
    // stale temporary file.
    if (error == ENOENT && ::access(path.c_str(), F_OK) == 0) return {Failure::Rename, EEXIST};
    return {Failure::Rename, error};
}

bool IsTemporaryOf(const std::string& entry, const std::string& path) {
    const std::string prefix = "." + BaseName(path) + ".";
    if (entry.size() != prefix.size() + kTemporaryTail || entry.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string_view letters(kTemporaryLetters, sizeof kTemporaryLetters - 1);
    return entry.find_first_not_of(letters, prefix.size()) == std::string::npos;
}

}  // namespace velkor::files
