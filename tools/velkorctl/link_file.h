// Settings that last on Linux: systemd .link files, which udev's
// net_setup_link applies each time an adapter appears (at every boot),
// whatever network manager runs. Only the first matching file (in lexical
// order across /etc, /run, /usr/local/lib and /usr/lib) applies, so the file
// velkorctl writes has to carry over the settings of the file it hides, and
// must not be hidden by an earlier one.
//
// Everything here works on text and facts handed in; reading the folders and
// writing the file is link_system.h's.
//
// Checked against systemd 252 (Debian 12), systemd.link(5) and what its
// udevadm test-builtin net_setup_link does with our files:
//  - [Match] Path= is a whitespace-separated list of shell globs against
//    udev's ID_PATH (fnmatch, so * ? [ and \ need a backslash);
//    PermanentMACAddress= exists since systemd 245.
//  - [Link] MTUBytes= takes bytes (a plain number, or with K, M, G to the
//    base 1024); RxBufferSize= and TxBufferSize= take 1 to 4294967295 or
//    "max".
//  - A file whose [Match] holds no valid setting is ignored (252 says so and
//    skips it), so OriginalName=* is how a file matches every adapter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkorctl::lasting {

// ----------------------------------------------------------- the syntax

// A file in systemd's unit-file syntax, as its parser reads it: sections
// of key=value assignments, comments, continuation lines joined.
struct Entry {
    std::string key;    // empty for a comment line
    std::string value;  // the comment's text, # included, for a comment
};
struct Section {
    std::string name;  // "Match", "Link"
    std::vector<Entry> entries;
};
struct UnitFile {
    std::vector<std::string> preamble;  // comment lines before the first section
    std::vector<Section> sections;
};

UnitFile ParseUnit(const std::string& text);
std::string RenderUnit(const UnitFile& unit);

// The value the last assignment of key in every section of that name left:
// nullopt when there is none or the last one was empty (which resets it).
std::optional<std::string> LastValue(const UnitFile& unit, const std::string& section, const std::string& key);

// ------------------------------------------------------------ matching

// What udev's [Match] section can ask of an adapter.
struct Adapter {
    std::string name;          // the interface name, as udev's INTERFACE
    std::string path;          // udev's ID_PATH ("pci-0000:03:00.0"); "" when none
    std::string permanentMac;  // "" when the kernel has none
    std::string mac;           // the current address
    std::string driver;
    std::string kind;  // IFLA_INFO_KIND: "" for hardware
    std::string type = "ether";
    // Renamed after the kernel named it (as udev renames eth0 to enp3s0):
    // OriginalName= sees the kernel's name at boot, which is gone.
    bool renamed = false;
};

// What the host-wide condition Host= asks.
struct Host {
    std::string hostname;
    std::string machineId;  // 32 hex digits; "" when unknown
};

enum class Verdict { No, Yes, Unknown };
struct MatchResult {
    Verdict verdict = Verdict::No;
    // For Unknown: the setting whose answer velkorctl cannot know
    // ("Property=ID_MODEL_ID=9999").
    std::string because;
};

// Whether udev would apply the file to the adapter. A file whose [Match]
// has no valid setting never applies.
MatchResult Matches(const UnitFile& file, const Adapter& adapter, const Host& host);

// Six bytes from 8c:ec:4b:5a:2e:91, 8C-EC-4B-5A-2E-91 or 8cec.4b5a.2e91;
// empty when the text is none of those.
std::vector<uint8_t> ParseMac(const std::string& text);

// ------------------------------------------------------------ the files

// A .link file as udev reads it: the one of that name with the highest
// priority, then the .conf files of its drop-in folders.
struct LinkFile {
    std::string name;  // "99-default.link"
    std::string path;  // "/usr/lib/systemd/network/99-default.link", under the root in use
    std::string systemPath;  // the same as the system it configures names it, for the files themselves
    std::vector<std::string> dropIns;
    UnitFile unit;      // the file with its drop-ins appended
    std::string text;   // the file alone, as it is on disk
    bool ours = false;  // velkorctl wrote it (name and first line say so)
};

// The first line of every file velkorctl writes; with the name's prefix it
// tells ours from everyone else's.
extern const char* const kMarker;
extern const char* const kNamePrefix;  // "70-velkor-"
bool LooksOurs(const std::string& name, const std::string& text);

// The .link keys of the NIC record's properties: jumbo packets (the MTU)
// and the ring sizes.
extern const char* const kMtuKey;  // MTUBytes
extern const char* const kRxKey;   // RxBufferSize
extern const char* const kTxKey;   // TxBufferSize

// A [Link] key with its value as the file writes it ("9000", "yes", "50us").
struct LinkValue {
    std::string key;
    std::string value;
    bool operator==(const LinkValue& other) const { return key == other.key && value == other.value; }
};
// What to make lasting, in the order it is written; keys it leaves out are
// left as the file has them.
using Values = std::vector<LinkValue>;
// What a file sets: each key of its [Link] sections once, with the value of
// its last assignment (none where that one was empty, which resets it), in
// the order the keys first come.
using Lasting = std::vector<LinkValue>;
Lasting LastingValues(const UnitFile& unit);
// The value key has among values; nullopt where it has none.
std::optional<std::string> ValueOf(const std::vector<LinkValue>& values, const std::string& key);
// MTUBytes= as a number of bytes (9000, 9K); nullopt when it is not one.
std::optional<int64_t> MtuBytes(const std::string& value);

// A property's value (on, a number, a choice's value, several spaced) as
// its key in systemd 252 takes it: a boolean as yes or no, a time with its
// unit (RxCoalesceSec=50us), a speed in megabits (BitsPerSecond=1000M),
// wake-on-LAN and link modes in systemd's words (WakeOnLan=magic unicast,
// Advertise=1000baset-full). Where the key cannot hold the value, none, and
// why in a few words ("a .link file holds no channel count of 0").
struct LinkText {
    std::optional<std::string> text;
    std::string why;
};
LinkText LinkValueText(const std::string& key, bool onOff, const std::string& value);
// The key and value another key applies only beside: speed and duplex are
// the link's own only without autonegotiation, the advertised modes only
// with it. Empty where the key stands alone.
LinkValue AppliesWith(const std::string& key);

// The file that applies to an adapter now: the first that matches, or may.
struct Applied {
    const LinkFile* file = nullptr;  // null: none
    MatchResult match;
    Lasting values;
};
Applied FindApplied(const std::vector<LinkFile>& files, const Adapter& adapter, const Host& host);

struct KeyChange {
    std::string key;
    std::optional<std::string> before, after;
};

// What persisting an adapter's values would do, or why it must not.
struct Plan {
    std::string refusal;      // non-empty: write nothing, and this is why
    std::string refusalFile;  // the file that is in the way
    // Where that file comes first: velkorctl's own file for the adapter,
    // which it shadows, so that it has no effect; "" where there is none.
    std::string shadowedOurs;
    std::string name;         // our file's name in the writable folder
    std::string oldText;      // what it holds now; empty when it does not exist
    std::string newText;
    std::string matchKey, matchValue;  // Path / PermanentMACAddress, as written
    std::string carriedFrom;           // the file whose settings ours carries over; "" for none
    std::vector<std::string> carriedKeys;
    std::vector<KeyChange> keys;  // one for each key of Values
    bool changed = false;
};

// For the header: who the file is for, already safe to put in a comment.
struct About {
    std::string adapter;  // "enp3s0 (Intel(R) Ethernet Connection I219-LM)"
    std::string removal;  // "velkorctl unpersist enp3s0"
};

// files: every .link file, sorted by name (ReadLinkFiles). others: the
// other adapters of the machine, so that a path two of them share is not
// used to match one. writableFolder: where ours lives.
Plan PlanPersist(const std::vector<LinkFile>& files, const std::string& writableFolder, const Adapter& adapter,
                 const std::vector<Adapter>& others, const Host& host, const Values& values, const About& about);

// Ours for the adapter, if any: what unpersist removes.
const LinkFile* FindOurs(const std::vector<LinkFile>& files, const std::string& writableFolder, const Adapter& adapter,
                         const Host& host);

}  // namespace velkorctl::lasting
