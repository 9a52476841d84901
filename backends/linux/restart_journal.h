// The journal of a restart: what taking one interface down and up will put
// back, written before the link goes down so that a restart cut short (the
// process killed, the machine's power kept) can be finished by the next one.
//
// One file per interface in a folder of the effective user's alone (0700;
// /run/velkor for the library), named by the network namespace and the
// interface index: /run is shared by every namespace of the machine, and a
// journal is only ever applied in the namespace it was written in, to the
// interface of that index, name and address. Each file is written beside its
// place, flushed to disk and renamed over it (common/replace_file.h), so that
// a reader sees a whole journal or the one before; a lock on the folder keeps two restarts of the
// machine from running at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel_interface.h"
#include "network_namespace.h"

namespace velkor::linux_backend {

// Which interface a journal is for.
struct JournalKey {
    NamespaceId space;
    uint64_t cookie = 0;  // the namespace's cookie; 0 where the kernel gives none
    unsigned ifindex = 0;
    std::string name;
    std::vector<uint8_t> address;  // the link's address (IFLA_ADDRESS)
};

struct Journal {
    JournalKey key;
    std::string boot;  // BootId() when written
    bool wasUp = true;
    Configuration saved;
};

// Whether journal was written before the machine last started, or in a
// namespace that is gone and whose inode a new one was given (now is the
// key of the interface there is now): it is of nothing there is now.
bool Outlived(const Journal& journal, const JournalKey& now);

// The journal as its file holds it, and back; false for a text that is not
// one whole journal of this version.
std::string JournalText(const Journal& journal);
bool ParseJournal(std::string_view text, Journal& journal);

// What a journal operation met: the errno (0 where the folder itself is at
// fault, not the system) and one phrase for a person.
struct JournalError {
    int error = 0;
    std::string reason;
    explicit operator bool() const { return error != 0 || !reason.empty(); }
};

class JournalFolder {
public:
    explicit JournalFolder(std::string path) : path_(std::move(path)) {}
    ~JournalFolder();
    JournalFolder(const JournalFolder&) = delete;
    JournalFolder& operator=(const JournalFolder&) = delete;

    const std::string& path() const { return path_; }
    // The file a journal of that namespace and index is kept in.
    std::string FileOf(const JournalKey& key) const;

    // Opens the folder, making it (0700) when missing if make; refused when
    // it is not a folder of the effective user's that nobody else may use.
    // Without make, a missing folder is no error: Read finds no journal.
    JournalError Open(bool make);
    // Holds the folder for this restart until the object goes; another
    // restart waits for it, 10 s at most (EBUSY).
    JournalError Lock();

    // The journal kept for key's namespace and index, if there is one,
    // whichever interface it names. A file that cannot be read as a journal
    // is an error, not an absent journal.
    JournalError Read(const JournalKey& key, std::optional<Journal>& journal);
    JournalError Write(const Journal& journal);
    JournalError Remove(const JournalKey& key);

private:
    std::string FileName(const JournalKey& key) const;
    JournalError Failed(int error, const std::string& doing, const std::string& file) const;

    std::string path_;
    int fd_ = -1;
};

}  // namespace velkor::linux_backend
