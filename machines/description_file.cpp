// Machine descriptions read from files, under the rules every file of a
// description follows, whoever names it (VELKOR_MACHINE, velkorctl
// --machine, the demo machine's state): a regular file of at most
// kMaxDescriptionBytes, checked before anything is read, and read a block at
// a time as the parser goes.
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "description.h"
#include "description_input.h"
#include "escape.h"
#include "standin/machine.h"

namespace machines {

using namespace standin;
namespace detail {
namespace {

std::string Reason(int error) { return std::strerror(error); }

std::string Limit() { return std::to_string(kMaxDescriptionBytes / (1024 * 1024)) + " MiB"; }

[[noreturn]] void TooLarge(const std::string& path, const std::string& detail) {
    throw DescriptionError(InFile(path, "the machine description is too large (" + detail +
                                            "); a description holds at most " + Limit() + " (" +
                                            std::to_string(kMaxDescriptionBytes) + " bytes)"));
}

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The file a block at a time, never past the limit and one byte more, which
// is how a file that grew while it was read is caught.
class FileInput final : public DescriptionInput {
public:
    explicit FileInput(int fd) : fd_(fd), buffer_(new char[kBlock]) {}

    std::string_view NextBlock() override {
        while (!ended_) {
            const uint64_t room = kMaxDescriptionBytes + 1 - read_;
            const ssize_t got = ::read(fd_, buffer_.get(), room < kBlock ? static_cast<std::size_t>(room) : kBlock);
            if (got > 0) {
                read_ += static_cast<uint64_t>(got);
                if (read_ > kMaxDescriptionBytes) break;
                return {buffer_.get(), static_cast<std::size_t>(got)};
            }
            if (got == 0) break;
            if (errno != EINTR) {
                error_ = errno;
                break;
            }
        }
        ended_ = true;
        return {};
    }
    int error() const { return error_; }
    bool tooLarge() const { return read_ > kMaxDescriptionBytes; }

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    int fd_;
    std::unique_ptr<char[]> buffer_;
    uint64_t read_ = 0;
    bool ended_ = false;
    int error_ = 0;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string InFile(const std::string& path, const std::string& message) {
    return velkor::text::Escaped(path) + ": " + message;
}

std::string CannotOpen(const std::string& path, const std::string& doing, int error) {
    // O_NOFOLLOW's answer to a link.
    if (error == ELOOP) return InFile(path, "is a symbolic link, which is not followed here");
    return InFile(path, doing + ": " + Reason(error));
}

int OpenDescription(const std::string& path, Links links) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                            (links == Links::Refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
        const int error = errno;
        throw DescriptionError(CannotOpen(path, "cannot open the machine description", error), error);
    }
    return fd;
}

void CheckDescription(int fd, const std::string& path) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        throw DescriptionError(InFile(path, "cannot read the machine description: " + Reason(error)), error);
    }
    if (S_ISDIR(status.st_mode))
        throw DescriptionError(InFile(path, "cannot read the machine description: " + Reason(EISDIR)), EISDIR);
    if (!S_ISREG(status.st_mode))
        throw DescriptionError(InFile(path, std::string("is ") + KindOf(status.st_mode) +
                                                ", not a file; a machine description is a regular file"));
    if (static_cast<uint64_t>(status.st_size) > kMaxDescriptionBytes)
        TooLarge(path, std::to_string(status.st_size) + " bytes");
}

void LoadMachineFromFile(int fd, const std::string& path) {
    FileInput input(fd);
    try {
        LoadMachineFrom(input);
    } catch (const DescriptionError& e) {
        // A document cut short by a failing read is the read's fault.
        if (input.error() == 0 && !input.tooLarge()) throw DescriptionError(InFile(path, e.what()), e.error());
    }
    if (input.error() == 0 && !input.tooLarge()) return;
    Reset();
    if (input.tooLarge()) TooLarge(path, "it grew past the limit as it was read");
    throw DescriptionError(InFile(path, "cannot read the machine description: " + Reason(input.error())),
                           input.error());
}

}  // namespace detail

void LoadMachineFile(const std::string& path, Links links) {
    const detail::Descriptor file(detail::OpenDescription(path, links));
    detail::CheckDescription(file.get(), path);
    detail::LoadMachineFromFile(file.get(), path);
}

}  // namespace machines
