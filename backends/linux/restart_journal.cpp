/*
 * Turns a restart journal into lines of text and back, and keeps that text as a file in a folder
 * it opens, checks and locks. Open comes first, since it stores the folder's descriptor in fd_;
 * without it Lock, Write and Remove answer EBADF, while Read reports no journal. Lock is a step of
 * its own, which the other methods do not check. A journal that Read returns has passed
 * ParseJournal but is not yet matched to the present: Outlived does that with the boot id and the
 * namespace cookie.
 */
#include "restart_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/replace_file.h"
#include "errno_text.h"

namespace velkor::linux_backend {
namespace {

// ParseJournal compares this line whole. A change to the lines JournalText writes needs a new
// number here, or a file of the old form would be read by the new rules.
constexpr std::string_view kFirstLine = "velkor-restart-journal 1";
// Far above any interface's configuration (a full routing table through one
// interface is a few MB); anything larger is not a journal of ours.
constexpr std::size_t kMaxJournalBytes = 64u << 20;
constexpr long kLockWaitMs = 10000;
constexpr long kLockPollMs = 20;

// Two lowercase digits a byte, high four bits first: 0x4F gives "4f". The result holds no space or
// newline, so the bytes stay one word of one line in the journal.
std::string Hex(const uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0x0F]);
    }
    return out;
}
std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }
std::string Hex(const std::string& text) { return Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// An odd length is refused first, which keeps text[i + 1] in range. An empty text is valid and
// gives no bytes. On a bad digit bytes keeps what was decoded so far, so it is of use only after
// true.
bool FromHex(std::string_view text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (text.size() % 2 != 0) return false;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

bool FromHex(std::string_view text, std::string& out) {
    std::vector<uint8_t> bytes;
    if (!FromHex(text, bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// A decimal number of the whole text.
bool Number(std::string_view text, uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        // Unsigned arithmetic wraps at 2^64, and dividing back shows it: 1844674407370955161
        // followed by a 9 wraps to 3, and 3 / 10 is 0, not the value before.
        const uint64_t next = value * 10 + static_cast<uint64_t>(c - '0');
        if (next / 10 != value) return false;
        value = next;
    }
    return true;
}

// The words of one line, split at single spaces.
std::vector<std::string_view> Words(std::string_view line) {
    // Two spaces in a row, or one at the end, yield an empty word. An interface line with an empty
    // address thus still has four words. The words are views into line and last only as long as
    // its text.
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        words.push_back(line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos) return words;
        start = space + 1;
    }
}

long MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// A folder or file no one but the effective user may touch.
bool OwnAlone(const struct stat& st) { return st.st_uid == geteuid() && (st.st_mode & 077) == 0; }

std::string Mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

// The cookies are compared only when both sides have one; where the kernel gives none (0), the
// boot id decides alone. The inode is not looked at here, as it is already part of the file name.
bool Outlived(const Journal& journal, const JournalKey& now) {
    const uint64_t cookie = journal.key.cookie;
    return journal.boot != BootId() || (cookie != 0 && now.cookie != 0 && cookie != now.cookie);
}

// ParseJournal reads the first six lines by position, so their order is part of the format. The
// saved objects follow, one a line, and "end" closes the text. For interface 3 named eth0 the
// fourth line begins "interface 3 65746830".
std::string JournalText(const Journal& journal) {
    const JournalKey& key = journal.key;
    std::string text(kFirstLine);
    text += "\nboot " + Hex(journal.boot);
    text += "\nnamespace " + std::to_string(key.space.device) + " " + std::to_string(key.space.inode) + " " +
            std::to_string(key.cookie);
    text += "\ninterface " + std::to_string(key.ifindex) + " " + Hex(key.name) + " " + Hex(key.address);
    text += "\nup " + std::string(journal.wasUp ? "1" : "0");
    text += "\nlisted " + std::to_string(journal.saved.listedMs);
    for (const auto& [word, objects] : {std::pair<const char*, const std::vector<Configuration::Object>*>{
                                            "address", &journal.saved.addresses},
                                        {"nexthop", &journal.saved.nexthops},
                                        {"route", &journal.saved.routes},
                                        {"neighbour", &journal.saved.neighbours}})
        for (const Configuration::Object& object : *objects) text += std::string("\n") + word + " " + Hex(object.message);
    text += "\nend\n";
    return text;
}

bool ParseJournal(std::string_view text, Journal& out) {
    // Every line in its place and the end last: a journal cut short, or of
    // another version, is no journal.
    if (text.size() < 2 || text.back() != '\n') return false;
    text.remove_suffix(1);
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Seven lines are the six fixed ones and "end": a journal with no saved objects. The check
    // also keeps lines[1] to lines[5] in range below.
    if (lines.size() < 7 || lines.front() != kFirstLine || lines.back() != "end") return false;

    Journal journal;
    uint64_t device = 0, inode = 0, cookie = 0, ifindex = 0, listed = 0;
    std::vector<std::string_view> w = Words(lines[1]);
    if (w.size() != 2 || w[0] != "boot" || !FromHex(w[1], journal.boot)) return false;
    w = Words(lines[2]);
    if (w.size() != 4 || w[0] != "namespace" || !Number(w[1], device) || !Number(w[2], inode) ||
        !Number(w[3], cookie))
        return false;
    w = Words(lines[3]);
    // Number reads 64 bits while ifindex is an unsigned int: the upper bound keeps the cast below
    // from turning a larger number into another interface's index.
    if (w.size() != 4 || w[0] != "interface" || !Number(w[1], ifindex) || ifindex == 0 || ifindex > 0xFFFFFFFFu ||
        !FromHex(w[2], journal.key.name) || !FromHex(w[3], journal.key.address))
        return false;
    w = Words(lines[4]);
    if (w.size() != 2 || w[0] != "up" || (w[1] != "0" && w[1] != "1")) return false;
    journal.wasUp = w[1] == "1";
    w = Words(lines[5]);
    if (w.size() != 2 || w[0] != "listed" || !Number(w[1], listed)) return false;
    journal.key.space = {device, inode};
    journal.key.cookie = cookie;
    journal.key.ifindex = static_cast<unsigned>(ifindex);
    journal.saved.listedMs = listed;

    for (std::size_t i = 6; i + 1 < lines.size(); ++i) {
        w = Words(lines[i]);
        Configuration::Object object;
        if (w.size() != 2 || !FromHex(w[1], object.message) || object.message.empty()) return false;
        if (w[0] == "address") {
            journal.saved.addresses.push_back(std::move(object));
        } else if (w[0] == "nexthop") {
            journal.saved.nexthops.push_back(std::move(object));
        } else if (w[0] == "route") {
            journal.saved.routes.push_back(std::move(object));
        } else if (w[0] == "neighbour") {
            journal.saved.neighbours.push_back(std::move(object));
        } else {
            return false;
        }
    }
    out = std::move(journal);
    return true;
}

JournalFolder::~JournalFolder() {
    // The lock goes with the descriptor.
    if (fd_ >= 0) close(fd_);
}

std::string JournalFolder::FileName(const JournalKey& key) const {
    return "restart-" + std::to_string(key.space.device) + "-" + std::to_string(key.space.inode) + "-" +
           std::to_string(key.ifindex);
}

std::string JournalFolder::FileOf(const JournalKey& key) const { return path_ + "/" + FileName(key); }

JournalError JournalFolder::Failed(int error, const std::string& doing, const std::string& file) const {
    return {error, "cannot " + doing + " " + file + ": " + ErrnoText(error)};
}

// A second call on an open folder does nothing. With make false, success may leave fd_ at -1, and
// Lock, Write and Remove then still fail.
JournalError JournalFolder::Open(bool make) {
    if (fd_ >= 0) return {};
    int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (!make) return {};
        if (mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) return Failed(errno, "make the journal folder", path_);
        fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        // A link in the folder's place is refused like a folder of someone else's.
        if (errno == ELOOP || errno == ENOTDIR)
            return {0, path_ + " is not a folder (a restart journal is kept only in a folder of its own)"};
        return Failed(errno, "open the journal folder", path_);
    }
    // The checks are made on the open descriptor, not on the path, so they hold for the very
    // folder that Lock, Read and Remove use later through fd_.
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        return Failed(error, "read the journal folder", path_);
    }
    if (!OwnAlone(st)) {
        close(fd);
        return {0, path_ + " is not this user's alone (owner " + std::to_string(st.st_uid) + ", mode " +
                       Mode(st.st_mode) + "): a restart journal is kept only in a folder no one else may use"};
    }
    fd_ = fd;
    return {};
}

JournalError JournalFolder::Lock() {
    if (fd_ < 0) return {EBADF, "the journal folder " + path_ + " is not open"};
    const long deadline = MonotonicMs() + kLockWaitMs;
    for (;;) {
        // Tried without blocking, so that the loop can end at the deadline. The kernel gives the
        // lock up when the process ends, even by a kill, so no stale lock is left to clear away.
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return {};
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return Failed(errno, "lock the journal folder", path_);
        if (MonotonicMs() >= deadline)
            return {EBUSY, "another restart is under way (it holds " + path_ + " locked)"};
        timespec pause{0, kLockPollMs * 1000000};
        nanosleep(&pause, nullptr);
    }
}

JournalError JournalFolder::Read(const JournalKey& key, std::optional<Journal>& journal) {
    journal.reset();
    if (fd_ < 0) return {};
    const std::string name = FileName(key);
    const std::string file = path_ + "/" + name;
    // openat looks the name up in the folder that Open checked, even if path_ has come to name
    // another one since. O_NOFOLLOW makes a link in the file's place an error.
    const int fd = openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? JournalError{} : Failed(errno, "open the restart journal", file);
    struct stat st{};
    std::string text;
    JournalError failure;
    if (fstat(fd, &st) != 0) {
        failure = Failed(errno, "read the restart journal", file);
    } else if (!S_ISREG(st.st_mode) || !OwnAlone(st)) {
        failure = {0, file + " is not a file of this user's alone: it is not taken for a restart journal"};
    } else if (static_cast<uint64_t>(st.st_size) > kMaxJournalBytes) {
        failure = {0, file + " is too large for a restart journal"};
    } else {
        // read may give less than was asked, so it goes on from done until the buffer is full or
        // the file ends. If the file has become shorter, the resize after the loop cuts off the
        // unread tail.
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t got = read(fd, text.data() + done, text.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                failure = Failed(errno, "read the restart journal", file);
                break;
            }
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        text.resize(done);
    }
    close(fd);
    if (failure) return failure;
    Journal parsed;
    if (!ParseJournal(text, parsed)) return {0, file + " is not a whole restart journal"};
    journal = std::move(parsed);
    return {};
}

// Goes by path through files::Replace; fd_ is used only to show that Open has checked the folder.
// Mode 0600 keeps the file within what Read accepts, since OwnAlone refuses bits for group or
// others.
JournalError JournalFolder::Write(const Journal& journal) {
    if (fd_ < 0) return {EBADF, "the journal folder " + path_ + " is not open"};
    const std::string file = FileOf(journal.key);
    // Open found the folder to be the effective user's alone: nobody else
    // can have put a link or a file of theirs beside the journal.
    if (const files::Failure failed = files::Replace(file, {JournalText(journal), 0600}))
        return Failed(failed.error, "write the restart journal", file);
    return {};
}

// A journal already gone counts as removed. The entry is part of the folder's content, so it is
// the folder that is flushed. If the flush fails, an error is returned although the entry is gone.
JournalError JournalFolder::Remove(const JournalKey& key) {
    if (fd_ < 0) return {EBADF, "the journal folder " + path_ + " is not open"};
    const std::string name = FileName(key);
    if (unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT)
        return Failed(errno, "remove the restart journal", path_ + "/" + name);
    if (fsync(fd_) != 0) return Failed(errno, "remove the restart journal", path_ + "/" + name);
    return {};
}

}  // namespace velkor::linux_backend
