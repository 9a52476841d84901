#include "demo_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/status_text.h"
#include "escape.h"
#include "failure.h"
#include "machines/description.h"

namespace velkorctl::demo_state {
namespace {

constexpr char kFileName[] = "demo-machine.json";

// The folder the environment names, and the folders below it that hold the
// state file.
struct Place {
    std::string base;
    std::vector<std::string> below;
};

std::optional<Place> Where() {
    const char* state = ::secure_getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return Place{state, {"velkor"}};
    const char* home = ::secure_getenv("HOME");
    if (home != nullptr && home[0] != '\0') return Place{home, {".local", "state", "velkor"}};
    return std::nullopt;
}

std::string Below(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

// The folder above path ("." above a bare name), trailing slashes aside.
std::string Parent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string Shown(const std::string& path) { return velkor::text::Escaped(path); }

std::string User(uid_t uid) {
    if (const passwd* entry = ::getpwuid(uid)) return velkor::text::Escaped(entry->pw_name);
    return "uid " + std::to_string(uid);
}

[[noreturn]] void Refuse(const std::string& what, const std::string& advice) {
    throw CommandError(VELKOR_EXIT_MACHINE_FILE, "cannot use the demo machine's saved state: " + what, advice);
}

[[noreturn]] void FailSystem(const std::string& path, const std::string& doing, int error) {
    throw machines::DescriptionError(Shown(path) + ": " + doing + ": " + std::strerror(error), error);
}

[[noreturn]] void NotOwn(const std::string& path, uid_t owner) {
    const uid_t me = ::geteuid();
    std::string advice = "The demo machine keeps its state only in folders of the user velkorctl runs as: run it as " +
                         User(owner) + ", or set XDG_STATE_HOME to a folder of " + User(me) + "'s own.";
    if (me == 0)
        advice += " As root, sudo -E and su without - keep the user's HOME; sudo -H and su - give root's own.";
    Refuse(Shown(path) + " belongs to " + User(owner) + ", not to " + User(me) + ", who runs velkorctl", advice);
}

[[noreturn]] void WritableByOthers(const std::string& path, const struct stat& status) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    Refuse(Shown(path) + " can be written by other users (mode " + mode + ")",
           "Take their write permission away (chmod go-w " + Shown(path) +
               "), or set XDG_STATE_HOME to a folder of your own.");
}

[[noreturn]] void Link(const std::string& path) {
    Refuse(Shown(path) + " is a symbolic link, and the demo machine's state is never read or written through one",
           "Remove the link (rm " + Shown(path) +
               ") to let the demo machine keep its state there afresh, or set XDG_STATE_HOME to another folder.");
}

// The owner's private group (its name, no other member), as a umask of
// 002 gives a user's files: its write permission is the owner's alone.
bool PrivateGroup(const struct stat& status) {
    const passwd* owner = ::getpwuid(status.st_uid);
    if (owner == nullptr) return false;
    const std::string name = owner->pw_name;
    const group* entry = ::getgrgid(status.st_gid);
    if (entry == nullptr || name != entry->gr_name) return false;
    for (char** member = entry->gr_mem; *member != nullptr; ++member)
        if (name != *member) return false;
    return true;
}

bool OthersMayWrite(const struct stat& status) {
    if (status.st_mode & S_IWOTH) return true;
    return (status.st_mode & S_IWGRP) && !PrivateGroup(status);
}

// A folder above the state: no one but the user and root may rename or
// replace what is in it, which a sticky bit ensures too.
void CheckAbove(const std::string& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) FailSystem(folder, "cannot read the folder", errno);
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) NotOwn(folder, status.st_uid);
    if (OthersMayWrite(status) && !(status.st_mode & S_ISVTX)) WritableByOthers(folder, status);
}

// Every folder of resolved (absolute, without links) from / down.
void CheckChain(const std::string& resolved) {
    CheckAbove("/");
    for (std::size_t slash = resolved.find('/', 1);; slash = resolved.find('/', slash + 1)) {
        if (resolved.size() > 1) CheckAbove(resolved.substr(0, slash));
        if (slash == std::string::npos) break;
    }
}

// The folder the environment names, through its links, checked; made first
// when missing and make, below a folder already checked. Empty when it is
// missing and not made.
std::string Base(const std::string& base, bool make) {
    if (char* resolved = ::realpath(base.c_str(), nullptr)) {
        const std::string folder = resolved;
        std::free(resolved);
        CheckChain(folder);
        return folder;
    }
    // Nothing to read where there is no such folder, nor can there be.
    if (!make && (errno == ENOENT || errno == ENOTDIR)) return {};
    if (errno != ENOENT) FailSystem(base, "cannot open the folder", errno);
    const std::string parent = Parent(base);
    if (parent == base) FailSystem(base, "cannot open the folder", ENOENT);
    Base(parent, true);
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) FailSystem(base, "cannot make the folder", errno);
    return Base(base, false);
}

}  // namespace

std::string Path() {
    const std::optional<Place> place = Where();
    if (!place) return {};
    std::string path = place->base;
    for (const std::string& name : place->below) path += "/" + name;
    return path + "/" + kFileName;
}

State Find(bool make) {
    const std::optional<Place> place = Where();
    if (!place) return {};
    // The textual path names the places in messages; what is checked, and
    // then used, is the folder the base resolved to.
    std::string shown = place->base;
    std::string folder = Base(place->base, make);
    State state;
    for (const std::string& name : place->below) {
        shown += "/" + name;
        if (folder.empty()) continue;
        folder = Below(folder, name);
        struct stat status {};
        if (::lstat(folder.c_str(), &status) != 0) {
            if (errno != ENOENT) FailSystem(shown, "cannot read the folder", errno);
            if (!make) {
                folder.clear();
                continue;
            }
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
                FailSystem(shown, "cannot make the folder", errno);
            if (::lstat(folder.c_str(), &status) != 0) FailSystem(shown, "cannot read the folder", errno);
        }
        if (S_ISLNK(status.st_mode)) Link(shown);
        if (!S_ISDIR(status.st_mode)) FailSystem(shown, "cannot keep the state there", ENOTDIR);
        if (status.st_uid != ::geteuid()) NotOwn(shown, status.st_uid);
        if (OthersMayWrite(status)) WritableByOthers(shown, status);
    }
    shown += std::string("/") + kFileName;
    if (folder.empty()) {
        state.path = shown;
        return state;
    }
    state.path = Below(folder, kFileName);
    struct stat status {};
    if (::lstat(state.path.c_str(), &status) != 0) {
        if (errno != ENOENT) FailSystem(shown, "cannot read the demo machine's state", errno);
        return state;
    }
    if (S_ISLNK(status.st_mode)) Link(shown);
    if (status.st_uid != ::geteuid()) NotOwn(shown, status.st_uid);
    if (S_ISREG(status.st_mode) && OthersMayWrite(status)) WritableByOthers(shown, status);
    state.exists = true;
    return state;
}

}  // namespace velkorctl::demo_state
