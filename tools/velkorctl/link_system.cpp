// The folders udev reads .link files from (systemd 252's list: /etc, /run,
// /usr/local/lib, /usr/lib, and /lib where /usr is split), ours written and
// removed safely, and NetworkManager's say over the same adapter.
#include "link_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "replace_file.h"

extern char** environ;

namespace velkorctl::lasting {
namespace {

// No .link file or profile is anywhere near this; a bigger one is not one.
constexpr off_t kMostBytes = 1 << 20;

[[noreturn]] void Fail(const std::string& path, const std::string& doing, int error) {
    throw SystemError(path + ": " + doing + ": " + std::strerror(error));
}

std::string Join(const std::string& root, const std::string& path) { return root == "/" ? path : root + path; }

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A regular file's text, or nullopt when there is none at path (or it is
// no regular file: a FIFO is never opened for reading, so never waited on).
std::optional<std::string> ReadText(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENXIO) return std::nullopt;
        Fail(path, "cannot read it", errno);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    if (status.st_size > kMostBytes) {
        ::close(fd);
        throw SystemError(path + ": cannot read it: larger than " + std::to_string(kMostBytes) + " bytes");
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            Fail(path, "cannot read it", error);
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (static_cast<off_t>(text.size()) > kMostBytes) {
            ::close(fd);
            throw SystemError(path + ": cannot read it: larger than " + std::to_string(kMostBytes) + " bytes");
        }
    }
    ::close(fd);
    return text;
}

// Names in folder ending in suffix, hidden ones left out as udev leaves
// them out; none when the folder is missing.
std::vector<std::string> Names(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR) return names;
        Fail(folder, "cannot list it", errno);
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || !EndsWith(name, suffix)) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Masked: an empty file, or a link to /dev/null, in place of a name.
bool Masked(const std::string& path) {
    char target[64];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length > 0) {
        target[length] = '\0';
        if (std::strcmp(target, "/dev/null") == 0) return true;
    }
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
}

// For each name with suffix in folders (highest priority first), the path
// of the one that counts, in name order; masked names left out.
std::vector<std::pair<std::string, std::string>> Resolve(const std::vector<std::string>& folders, const std::string& suffix) {
    std::map<std::string, std::string> chosen;  // name -> path, "" for masked
    for (const std::string& folder : folders)
        for (const std::string& name : Names(folder, suffix))
            if (chosen.find(name) == chosen.end()) chosen[name] = Masked(folder + "/" + name) ? "" : folder + "/" + name;
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, path] : chosen)
        if (!path.empty()) out.emplace_back(name, path);
    return out;
}

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The program's file on PATH; empty when there is none. A set-user-ID
// velkorctl takes no PATH from its caller (secure_getenv), only the
// system's folders.
std::string FindProgram(const std::string& program) {
    const char* path = ::secure_getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

bool OnPath(const std::string& program) { return !FindProgram(program).empty(); }

// The program's output, or nullopt when it cannot be run or fails.
std::optional<std::string> Run(std::vector<std::string> argv) {
    argv[0] = FindProgram(argv[0]);
    if (argv[0].empty()) return std::nullopt;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (out.size() < 65536) out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}


std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A positive number, else nullopt ("auto", "0", "").
std::optional<int64_t> Positive(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 10 || text->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int64_t value = std::strtoll(text->c_str(), nullptr, 10);
    return value > 0 ? std::optional<int64_t>(value) : std::nullopt;
}

// nmcli's -g output escapes a colon as \: and a backslash as \\.
std::string Unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) ++i;
        out += field[i];
    }
    return out;
}

std::optional<NetworkManagerView> AskNmcli(const std::string& ifname) {
    const auto device = Run({"nmcli", "-g", "GENERAL.STATE,GENERAL.CONNECTION", "device", "show", ifname});
    if (!device) return std::nullopt;
    const std::vector<std::string> lines = Lines(*device);
    NetworkManagerView view;
    view.source = "nmcli";
    // "10 (unmanaged)"; every state above it is NetworkManager's.
    view.manages = !lines.empty() && std::atoi(lines[0].c_str()) > 10;
    if (!view.manages || lines.size() < 2 || lines[1].empty()) return view;
    view.connection = Unescaped(lines[1]);
    const auto profile =
        Run({"nmcli", "-g", "802-3-ethernet.mtu,ethtool.ring-rx,ethtool.ring-tx", "connection", "show", "id", view.connection});
    if (!profile) return view;
    const std::vector<std::string> values = Lines(*profile);
    auto at = [&](std::size_t i) { return i < values.size() ? std::optional<std::string>(values[i]) : std::nullopt; };
    view.mtu = Positive(at(0));
    view.ringRx = Positive(at(1));
    view.ringTx = Positive(at(2));
    return view;
}

struct Profile {
    std::string path;
    UnitFile unit;
};

std::optional<std::string> Setting(const UnitFile& unit, std::initializer_list<const char*> groups, const char* key) {
    for (const char* group : groups)
        if (auto value = LastValue(unit, group, key)) return value;
    return std::nullopt;
}

// The profiles NetworkManager's keyfile plugin reads, and its record of the
// device (run/NetworkManager/devices/IFINDEX: managed=, connection-uuid=).
std::optional<NetworkManagerView> ReadNetworkManagerFiles(const std::string& root, const std::string& ifname, unsigned ifindex,
                                                          const std::string& mac) {
    std::vector<Profile> profiles;
    bool installed = false;
    for (const char* folder : {"/etc/NetworkManager/system-connections", "/run/NetworkManager/system-connections",
                               "/usr/lib/NetworkManager/system-connections"}) {
        const std::string path = Join(root, folder);
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) installed = true;
        for (const std::string& name : Names(path, ""))
            if (!EndsWith(name, "~"))
                if (auto text = ReadText(path + "/" + name)) profiles.push_back({path + "/" + name, ParseUnit(*text)});
    }
    const std::string statePath = Join(root, "/run/NetworkManager/devices/" + std::to_string(ifindex));
    const std::optional<std::string> stateText = ReadText(statePath);
    if (!installed && !stateText) return std::nullopt;

    NetworkManagerView view;
    const Profile* chosen = nullptr;
    if (stateText) {
        const UnitFile state = ParseUnit(*stateText);
        view.source = statePath;
        view.manages = LastValue(state, "device", "managed").value_or("true") != "false";
        if (!view.manages) return view;
        if (const auto uuid = LastValue(state, "device", "connection-uuid"))
            for (const Profile& profile : profiles)
                if (LastValue(profile.unit, "connection", "uuid") == uuid) chosen = &profile;
    }
    if (chosen == nullptr) {
        // Without a record of the device: a profile bound to the interface
        // by name or address is the one NetworkManager would bring up.
        const std::vector<uint8_t> address = ParseMac(mac);
        for (const Profile& profile : profiles) {
            const auto name = LastValue(profile.unit, "connection", "interface-name");
            const auto bound = Setting(profile.unit, {"ethernet", "802-3-ethernet"}, "mac-address");
            if ((name && *name == ifname) || (bound && !address.empty() && ParseMac(*bound) == address)) {
                chosen = &profile;
                break;
            }
        }
    }
    if (chosen == nullptr) return stateText ? std::optional<NetworkManagerView>(view) : std::nullopt;
    view.manages = true;
    view.source = chosen->path;
    view.connection = LastValue(chosen->unit, "connection", "id").value_or(chosen->path);
    view.mtu = Positive(Setting(chosen->unit, {"ethernet", "802-3-ethernet"}, "mtu"));
    view.ringRx = Positive(LastValue(chosen->unit, "ethtool", "ring-rx"));
    view.ringTx = Positive(LastValue(chosen->unit, "ethtool", "ring-tx"));
    return view;
}

// ".70-velkor-NAME.link.XXXXXX": the temporary files WriteLinkFile makes.
bool OurTemporary(const std::string& name) {
    const std::string prefix = std::string(".") + kNamePrefix;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 12) return false;
    const std::string tail = name.substr(name.size() - 12);
    if (tail.compare(0, 6, ".link.") != 0) return false;
    return std::all_of(tail.begin() + 6, tail.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

void MakeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? folder : folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) Fail(part, "cannot make the folder", errno);
        if (slash == std::string::npos) break;
    }
}

}  // namespace

std::string SystemRoot() {
    const char* root = ::secure_getenv("VELKOR_SYSTEM_ROOT");
    if (root == nullptr || root[0] == '\0') return "/";
    std::string text = root;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string WritableFolder(const std::string& root) { return Join(root, "/etc/systemd/network"); }

std::vector<std::string> LinkFolders(const std::string& root) {
    return {Join(root, "/etc/systemd/network"), Join(root, "/run/systemd/network"),
            Join(root, "/usr/local/lib/systemd/network"), Join(root, "/usr/lib/systemd/network"),
            Join(root, "/lib/systemd/network")};
}

std::vector<LinkFile> ReadLinkFiles(const std::string& root) {
    const std::vector<std::string> folders = LinkFolders(root);
    const std::string writable = WritableFolder(root);
    std::vector<LinkFile> files;
    for (const auto& [name, path] : Resolve(folders, ".link")) {
        const std::optional<std::string> text = ReadText(path);
        if (!text) continue;
        LinkFile file;
        file.name = name;
        file.path = path;
        file.systemPath = root == "/" ? path : path.substr(root.size());
        file.text = *text;
        file.ours = Folder(path) == writable && LooksOurs(name, *text);
        std::string whole = *text + "\n";
        std::vector<std::string> dropInFolders;
        for (const std::string& folder : folders) dropInFolders.push_back(folder + "/" + name + ".d");
        for (const auto& [conf, confPath] : Resolve(dropInFolders, ".conf")) {
            if (auto more = ReadText(confPath)) {
                whole += *more + "\n";
                file.dropIns.push_back(confPath);
            }
        }
        file.unit = ParseUnit(whole);
        files.push_back(std::move(file));
    }
    return files;
}

Host ReadHost(const std::string& root) {
    Host host;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0) host.hostname = name;
    if (auto id = ReadText(Join(root, "/etc/machine-id"))) host.machineId = id->substr(0, id->find_first_of(" \t\n"));
    return host;
}

bool Renamed(const std::string& ifname) {
    if (ifname.empty() || ifname.find('/') != std::string::npos || ifname[0] == '.') return false;
    try {
        const std::optional<std::string> type = ReadText("/sys/class/net/" + ifname + "/name_assign_type");
        return type && type->compare(0, 1, "4") == 0;
    } catch (const SystemError&) {
        return false;  // EINVAL where the kernel does not know how it was named
    }
}

bool UdevAppliesLinkFiles(const std::string& root) {
    for (const char* folder : {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"})
        if (::access(Join(root, std::string(folder) + "/80-net-setup-link.rules").c_str(), F_OK) == 0) return true;
    return false;
}

FolderLock::FolderLock(const std::string& folder) {
    MakeFolders(folder);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) Fail(folder, "cannot open the folder", errno);
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd_);
        Fail(folder, "cannot lock the folder", error);
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir))
        if (OurTemporary(entry->d_name)) stale.push_back(folder + "/" + entry->d_name);
    ::closedir(dir);
    for (const std::string& path : stale) ::unlink(path.c_str());
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

void WriteLinkFile(const std::string& folder, const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    // 0644 whatever the umask: udev runs as root, but administrators read these.
    const velkor::files::Failure failed = velkor::files::Replace(path, {text, 0644});
    if (failed.step == velkor::files::Failure::Temporary)
        Fail(path, "cannot create a temporary file in " + folder, failed.error);
    if (failed) Fail(path, "cannot write it", failed.error);
}

std::pair<std::string, int> CannotWriteIn(const std::string& folder) {
    std::string nearest = folder;
    struct stat status {};
    while (::stat(nearest.c_str(), &status) != 0 && errno == ENOENT && nearest.size() > 1) {
        const std::size_t slash = nearest.rfind('/');
        nearest = slash == 0 || slash == std::string::npos ? "/" : nearest.substr(0, slash);
    }
    if (::faccessat(AT_FDCWD, nearest.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return {nearest, errno};
    return {nearest, 0};
}

void RemoveLinkFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail(path, "cannot remove it", errno);
    const int folderFd = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)::fsync(folderFd);
        ::close(folderFd);
    }
}

NetworkManagerView NetworkManagerFor(const std::string& root, const std::string& ifname, unsigned ifindex,
                                     const std::string& mac) {
    if (root == "/" && OnPath("nmcli"))
        if (auto view = AskNmcli(ifname)) return *view;
    return ReadNetworkManagerFiles(root, ifname, ifindex, mac).value_or(NetworkManagerView{});
}

}  // namespace velkorctl::lasting
