// .link files as udev reads them, and the file velkorctl writes, on text
// alone: no folder, no udev.
#include <gtest/gtest.h>

#include "link_file.h"

namespace velkorctl::lasting {
namespace {

// Builds small .link files and two made-up adapters in memory and checks how the parser, the
// matcher, the persist planner and the search for the applied file treat them. The helpers below
// make the inputs, and PlanFor passes them to PlanPersist with a fixed folder, host and header
// text. A plan's new text is parsed and matched again, so the planner is judged by what its file
// would do. Some tests also put that text back into the list as a file, then plan or search once
// more. The list has to be in file name order, since the first match wins.
constexpr char kEtc[] = "/etc/systemd/network";

// Debian 12's own files, as udev 252 ships them.
constexpr char kDefault[] =
    "# SPDX-License-Identifier: MIT-0\n"
    "[Match]\n"
    "OriginalName=*\n"
    "\n"
    "[Link]\n"
    "NamePolicy=keep kernel database onboard slot path\n"
    "AlternativeNamesPolicy=database onboard slot path\n"
    "MACAddressPolicy=persistent\n";
// The pattern fits Usb()'s path and not Pci()'s. It sets only NamePolicy, so a plan that carries
// this file over can be told from one that carries kDefault.
constexpr char kUsbByMac[] =
    "[Match]\n"
    "Path=*-usb-*\n"
    "\n"
    "[Link]\n"
    "NamePolicy=mac\n";

// The drop-ins go into the parsed unit only. The text stays the file's own, and whether the file
// is ours is judged without them.
LinkFile File(const std::string& path, const std::string& text, const std::string& dropIns = {}) {
    LinkFile file;
    file.path = path;
    file.name = path.substr(path.rfind('/') + 1);
    file.text = text;
    // Drop-ins come last so that their assignments win over the file's. The line break keeps their
    // first line apart from a text that does not end in one.
    file.unit = ParseUnit(text + "\n" + dropIns);
    // Being ours takes both the folder and the look of the file: one with our marker under /run is
    // not ours. The added slash keeps a folder whose name merely starts like kEtc from counting.
    file.ours = path.rfind(std::string(kEtc) + "/", 0) == 0 && LooksOurs(file.name, text);
    return file;
}

std::vector<LinkFile> Debian(std::vector<LinkFile> more = {}) {
    more.push_back(File("/usr/lib/systemd/network/73-usb-net-by-mac.link", kUsbByMac));
    more.push_back(File("/usr/lib/systemd/network/99-default.link", kDefault));
    // Sorted by file name without the folder, as udev orders them: 10-lan.link in /etc comes
    // before 73-usb-net-by-mac.link in /usr/lib.
    std::sort(more.begin(), more.end(), [](const LinkFile& a, const LinkFile& b) { return a.name < b.name; });
    return more;
}

// The two addresses are the same six bytes in different spellings, so a comparison of the plain
// strings would fail here.
Adapter Pci() {
    Adapter adapter;
    adapter.name = "enp3s0";
    adapter.path = "pci-0000:03:00.0";
    adapter.permanentMac = "8c:ec:4b:5a:2e:91";
    adapter.mac = "8C-EC-4B-5A-2E-91";
    adapter.driver = "e1000e";
    return adapter;
}

// Differs from Pci() in name, path, driver and address, so a setting that names one adapter must
// leave the other out. The -usb- in its path makes 73-usb-net-by-mac.link the first of Debian()'s
// files to match.
Adapter Usb() {
    Adapter adapter;
    adapter.name = "enx00e04c680001";
    adapter.path = "pci-0000:00:14.0-usb-0:2:1.0";
    adapter.permanentMac = "00:e0:4c:68:00:01";
    adapter.mac = adapter.permanentMac;
    adapter.driver = "r8152";
    return adapter;
}

// A Host= setting may match either string; kMatchCases has rows for both.
Host MyHost() { return {"build-17", "0123456789abcdef0123456789abcdef"}; }

const About kAbout{"enp3s0 (Intel(R) Ethernet Connection I219-LM)", "velkorctl unpersist enp3s0"};

// With others left out, no interface shares the adapter's path or address. Tests of what
// identifies an adapter have to pass them.
Plan PlanFor(const std::vector<LinkFile>& files, const Adapter& adapter, const Values& values,
             const std::vector<Adapter>& others = {}) {
    return PlanPersist(files, kEtc, adapter, others, MyHost(), values, kAbout);
}

// ------------------------------------------------------------ the syntax

TEST(UnitSyntax, ReadsAsUdevsParserDoes) {
    // Nearly every line stands for one rule of the syntax, and the lines' order matters: the stray
    // assignment must come before the first section, and the empty RxBufferSize after the one it
    // resets.
    const UnitFile unit = ParseUnit(
        "Stray=before any section\n"
        "[Link]\n"
        "  MTUBytes = 9000  \n"
        "no equals sign here\n"
        "NamePolicy=keep \\\n"
        "# a comment inside the continued line is skipped\n"
        "  kernel path\n"
        "; another comment\n"
        "RxBufferSize=512\n"
        "RxBufferSize=\n"
        "[Match]\n"
        "Path=a\n"
        "[Link]\n"
        "TxBufferSize=256\r\n");
    EXPECT_EQ(LastValue(unit, "Link", "MTUBytes"), "9000");
    // Four spaces: the one before the backslash, one in place of the backslash, and the two that
    // indent the next line that is not a comment.
    EXPECT_EQ(LastValue(unit, "Link", "NamePolicy"), "keep    kernel path");
    EXPECT_EQ(LastValue(unit, "Link", "RxBufferSize"), std::nullopt) << "an empty assignment resets";
    // The carriage return before the line break must be gone from the value too.
    EXPECT_EQ(LastValue(unit, "Link", "TxBufferSize"), "256") << "a section may come again";
    EXPECT_EQ(LastValue(unit, "Link", "Stray"), std::nullopt);
    EXPECT_EQ(LastValue(unit, "Match", "Path"), "a");
}

TEST(UnitSyntax, RenderedTextReadsBackTheSame) {
    // The header, the blank lines and the note set nothing, yet they must come back byte for byte.
    const std::string text = "# header\n\n[Match]\nPath=pci-0000:03:00.0\n\n[Link]\n# note\nMTUBytes=9000\n";
    EXPECT_EQ(RenderUnit(ParseUnit(text)), text);
}

TEST(UnitSyntax, MtuBytesTakesSystemdsSuffixes) {
    EXPECT_EQ(MtuBytes("9000"), 9000);
    // The suffixes count in 1024s: 9 * 1024 is 9216, and 1M is 1024 * 1024.
    EXPECT_EQ(MtuBytes("9K"), 9216);
    EXPECT_EQ(MtuBytes("1M"), 1048576);
    // Text that is no size gives no value, rather than 0 or the digits it starts with: 9000X is
    // not 9000.
    EXPECT_EQ(MtuBytes("max"), std::nullopt);
    EXPECT_EQ(MtuBytes(""), std::nullopt);
    EXPECT_EQ(MtuBytes("9000X"), std::nullopt);
}

TEST(UnitSyntax, MacAddressesInEveryFormUdevTakes) {
    // Comparing bytes leaves the letters' case and the separators out of it.
    const std::vector<uint8_t> bytes{0x8c, 0xec, 0x4b, 0x5a, 0x2e, 0x91};
    EXPECT_EQ(ParseMac("8c:ec:4b:5a:2e:91"), bytes);
    EXPECT_EQ(ParseMac("8C-EC-4B-5A-2E-91"), bytes);
    EXPECT_EQ(ParseMac("8cec.4b5a.2e91"), bytes);
    // In turn: empty, five bytes, seven bytes, a digit that is not hexadecimal, mixed separators,
    // and no separators. An empty result is how ParseMac reports failure.
    for (const char* bad : {"", "8c:ec:4b:5a:2e", "8c:ec:4b:5a:2e:91:00", "8c:ec:4b:5a:2e:9g", "8c:ec-4b:5a:2e:91", "8cec4b5a2e91"})
        EXPECT_TRUE(ParseMac(bad).empty()) << bad;
}

// ------------------------------------------------------------ matching

struct MatchCase {
    const char* match;  // the [Match] section's lines
    Verdict pci;        // for Pci()
    Verdict usb;        // for Usb()
};

// Every row's answer is the one udev 252 gives (the namespace test checks a
// veth against the same rules with udev itself).
const MatchCase kMatchCases[] = {
    {"", Verdict::No, Verdict::No},  // no valid setting: udev ignores the file
    {"Unknown=1", Verdict::No, Verdict::No},
    {"OriginalName=*", Verdict::Yes, Verdict::Yes},
    {"OriginalName=enp3s0", Verdict::Yes, Verdict::No},
    {"OriginalName=eth0 enp*", Verdict::Yes, Verdict::No},
    {"OriginalName=!enp*", Verdict::No, Verdict::Yes},
    {"Path=pci-0000:03:00.0", Verdict::Yes, Verdict::No},
    {"Path=*-usb-*", Verdict::No, Verdict::Yes},
    {"Path=!*-usb-*", Verdict::Yes, Verdict::No},
    {"Path=\"pci-0000:03:00.0\"", Verdict::Yes, Verdict::No},  // quotes go, as udev unquotes
    {"Path=pci-0000:03:00.0\nPath=", Verdict::No, Verdict::No},  // reset: nothing left, file ignored
    {"Path=pci-0000:09:00.0\nPath=pci-0000:03:00.0", Verdict::Yes, Verdict::No},  // lists add up
    {"Driver=e1000e", Verdict::Yes, Verdict::No},
    {"Driver=r81*", Verdict::No, Verdict::Yes},
    {"Type=ether", Verdict::Yes, Verdict::Yes},
    {"Type=wlan", Verdict::No, Verdict::No},
    {"Kind=*", Verdict::No, Verdict::No},  // hardware has no kind, which no pattern matches
    {"Kind=!veth", Verdict::Yes, Verdict::Yes},
    {"MACAddress=8c:ec:4b:5a:2e:91", Verdict::Yes, Verdict::No},
    {"MACAddress=00:11:22:33:44:55 8CEC.4B5A.2E91", Verdict::Yes, Verdict::No},
    {"MACAddress=192.168.0.1", Verdict::No, Verdict::No},  // a valid address of another length
    {"MACAddress=nonsense", Verdict::No, Verdict::No},     // ignored: the file has no valid setting
    {"PermanentMACAddress=00-E0-4C-68-00-01", Verdict::No, Verdict::Yes},
    {"OriginalName=*\nDriver=e1000e", Verdict::Yes, Verdict::No},  // all must hold
    {"Host=build-17", Verdict::Yes, Verdict::Yes},
    {"Host=BUILD-*", Verdict::Yes, Verdict::Yes},
    {"Host=!build-17", Verdict::No, Verdict::No},
    {"Host=other\nHost=build-17", Verdict::Yes, Verdict::Yes},  // a condition's last assignment counts
    {"Host=0123456789abcdef0123456789abcdef", Verdict::Yes, Verdict::Yes},
    {"KernelCommandLine=quiet", Verdict::Unknown, Verdict::Unknown},
    {"Property=ID_MODEL_ID=9999", Verdict::Unknown, Verdict::Unknown},
    {"Virtualization=kvm", Verdict::Unknown, Verdict::Unknown},
    {"Virtualization=kvm\nDriver=r8152", Verdict::No, Verdict::Unknown},  // a known no outweighs
};

TEST(Matching, AsUdevDecides) {
    for (const MatchCase& row : kMatchCases) {
        // A row may hold several lines, and the empty row leaves a [Match] section with nothing in
        // it. A file without the section at all has its own test below.
        const UnitFile unit = ParseUnit(std::string("[Match]\n") + row.match + "\n[Link]\nMTUBytes=1280\n");
        EXPECT_EQ(Matches(unit, Pci(), MyHost()).verdict, row.pci) << row.match;
        // Asking about both adapters shows a pattern that matches too much as well as one that
        // matches too little. For Virtualization=kvm with Driver=r8152, Pci()'s e1000e settles it
        // as No, while Usb()'s driver fits and leaves the answer Unknown.
        EXPECT_EQ(Matches(unit, Usb(), MyHost()).verdict, row.usb) << row.match;
    }
}

TEST(Matching, AnUnknownNamesTheSettingVelkorctlCannotTell) {
    const MatchResult result = Matches(ParseUnit("[Match]\nProperty=ID_BUS=pci\n"), Pci(), MyHost());
    EXPECT_EQ(result.verdict, Verdict::Unknown);
    // Only the first equals sign splits the line, into Property and ID_BUS=pci. The reason gives
    // the whole setting back, ready to be quoted in a refusal.
    EXPECT_EQ(result.because, "Property=ID_BUS=pci");
}

TEST(Matching, ARenamedAdapterMetOriginalNameUnderTheKernelsName) {
    Adapter renamed = Pci();
    renamed.renamed = true;  // eth0 at boot, enp3s0 since
    // The star fits whatever the earlier name was, so not knowing that name does no harm.
    EXPECT_EQ(Matches(ParseUnit("[Match]\nOriginalName=*\n"), renamed, MyHost()).verdict, Verdict::Yes);
    // The flag says that there was another name but not which, so eth0 can be neither confirmed
    // nor ruled out.
    const MatchResult named = Matches(ParseUnit("[Match]\nOriginalName=eth0\n"), renamed, MyHost());
    EXPECT_EQ(named.verdict, Verdict::Unknown);
    EXPECT_EQ(named.because, "OriginalName=eth0 (the kernel gave enp3s0 another name at boot)");
    // The driver is known not to fit, and one setting that fails decides the file whatever the
    // name was.
    EXPECT_EQ(Matches(ParseUnit("[Match]\nOriginalName=eth0\nDriver=igb\n"), renamed, MyHost()).verdict, Verdict::No);
}

// A missing section counts like an empty one: the file applies to no adapter, rather than to all
// of them.
TEST(Matching, NoMatchSectionNoMatch) { EXPECT_EQ(Matches(ParseUnit("[Link]\nMTUBytes=9000\n"), Pci(), MyHost()).verdict, Verdict::No); }

// ------------------------------------------------------------ persisting

// What ours must do whatever else holds: be read by udev as matching the
// adapter and no other.
void ExpectMatchesOnly(const Plan& plan, const Adapter& adapter, const std::vector<Adapter>& others) {
    const UnitFile unit = ParseUnit(plan.newText);
    EXPECT_EQ(Matches(unit, adapter, MyHost()).verdict, Verdict::Yes) << plan.newText;
    // The answer must be a definite No; Unknown fails here as well.
    for (const Adapter& other : others) EXPECT_EQ(Matches(unit, other, MyHost()).verdict, Verdict::No) << other.name;
    // A later run knows its own file by this. One that failed the check would be refused as
    // somebody else's instead of being merged into.
    EXPECT_TRUE(LooksOurs(plan.name, plan.newText)) << plan.name;
}

TEST(Persisting, ANewFileCarriesOverTheDefaultItHides) {
    // The three values are the MTU, the receive ring and the transmit ring, in that order.
    const Plan plan = PlanFor(Debian(), Pci(), {9000, 1024, 512});
    ASSERT_EQ(plan.refusal, "");
    // 70- sorts before both 73-usb-net-by-mac.link and 99-default.link. udev applies only the
    // first file that matches, so ours takes effect and hides the default, whose settings must
    // therefore be copied.
    EXPECT_EQ(plan.name, "70-velkor-pci-0000:03:00.0.link");
    EXPECT_EQ(plan.carriedFrom, "/usr/lib/systemd/network/99-default.link");
    EXPECT_EQ(plan.carriedKeys, (std::vector<std::string>{"NamePolicy", "AlternativeNamesPolicy", "MACAddressPolicy"}));
    EXPECT_TRUE(plan.changed);
    EXPECT_EQ(plan.oldText, "");
    const UnitFile unit = ParseUnit(plan.newText);
    EXPECT_EQ(LastValue(unit, "Match", "Path"), "pci-0000:03:00.0");
    EXPECT_EQ(LastValue(unit, "Link", "NamePolicy"), "keep kernel database onboard slot path");
    EXPECT_EQ(LastValue(unit, "Link", "AlternativeNamesPolicy"), "database onboard slot path");
    EXPECT_EQ(LastValue(unit, "Link", "MACAddressPolicy"), "persistent");
    EXPECT_EQ(LastValue(unit, "Link", "MTUBytes"), "9000");
    EXPECT_EQ(LastValue(unit, "Link", "RxBufferSize"), "1024");
    EXPECT_EQ(LastValue(unit, "Link", "TxBufferSize"), "512");
    EXPECT_NE(plan.newText.find("velkorctl unpersist enp3s0"), std::string::npos) << "the header says how to remove it";
    // One entry for each value asked for; the carried settings are listed in carriedKeys instead.
    // With no earlier file of ours, there is no value before.
    ASSERT_EQ(plan.keys.size(), 3u);
    EXPECT_EQ(plan.keys[0].key, "MTUBytes");
    EXPECT_EQ(plan.keys[0].before, std::nullopt);
    EXPECT_EQ(plan.keys[0].after, "9000");
    ExpectMatchesOnly(plan, Pci(), {Usb()});
    // udev would now apply ours to the adapter, and still 99-default to the others.
    std::vector<LinkFile> after = Debian({File(std::string(kEtc) + "/" + plan.name, plan.newText)});
    EXPECT_EQ(FindApplied(after, Pci(), MyHost()).file->name, plan.name);
    // Usb() meets its own file before 99-default.link, and ours names Pci()'s path, so nothing
    // changes for it.
    EXPECT_EQ(FindApplied(after, Usb(), MyHost()).file->name, "73-usb-net-by-mac.link");
}

TEST(Persisting, AUsbAdapterCarriesOverTheFileThatAppliesToIt) {
    const Plan plan = PlanFor(Debian(), Usb(), {1500, {}, {}});
    ASSERT_EQ(plan.refusal, "");
    EXPECT_EQ(plan.carriedFrom, "/usr/lib/systemd/network/73-usb-net-by-mac.link");
    const UnitFile unit = ParseUnit(plan.newText);
    EXPECT_EQ(LastValue(unit, "Link", "NamePolicy"), "mac");
    // 99-default.link matches this adapter too, but it was not in effect behind the 73- file.
    // Carrying its MACAddressPolicy over would add a setting the adapter never had from udev.
    EXPECT_EQ(LastValue(unit, "Link", "MACAddressPolicy"), std::nullopt);
    EXPECT_EQ(LastValue(unit, "Link", "RxBufferSize"), std::nullopt) << "only the values asked for";
    ExpectMatchesOnly(plan, Usb(), {Pci()});
}

TEST(Persisting, CarriesWhatTheDropInsOfTheHiddenFileMakeOfIt) {
    std::vector<LinkFile> files = {File("/usr/lib/systemd/network/99-default.link", kDefault,
                                        "[Link]\nMACAddressPolicy=none\nAlternativeName=uplink\n")};
    const Plan plan = PlanFor(files, Pci(), {9000, {}, {}});
    const UnitFile unit = ParseUnit(plan.newText);
    // The file itself says persistent and the drop-in's later assignment says none.
    // AlternativeName is set in the drop-in alone.
    EXPECT_EQ(LastValue(unit, "Link", "MACAddressPolicy"), "none");
    EXPECT_EQ(LastValue(unit, "Link", "AlternativeName"), "uplink");
}

// The keys velkorctl writes take only the values it was asked to make last;
// the hidden file's own, for them, are not carried into it.
TEST(Persisting, TheHiddenFilesMtuAndRingSizesAreNotCarriedOver) {
    const std::vector<LinkFile> files = {File("/usr/lib/systemd/network/99-default.link",
                                              "[Match]\nOriginalName=*\n[Link]\nNamePolicy=path\nMTUBytes=1400\n"
                                              "RxBufferSize=128\nTxBufferSize=128\n")};
    // Only the MTU is asked for, so the hidden file's 1400 must give way to 9000 and its ring
    // sizes must vanish rather than stay at 128.
    const Plan plan = PlanFor(files, Pci(), {9000, {}, {}});
    ASSERT_EQ(plan.refusal, "");
    EXPECT_EQ(plan.carriedKeys, std::vector<std::string>{"NamePolicy"});
    const UnitFile unit = ParseUnit(plan.newText);
    EXPECT_EQ(LastValue(unit, "Link", "NamePolicy"), "path");
    EXPECT_EQ(LastValue(unit, "Link", "MTUBytes"), "9000");
    for (const char* key : {"RxBufferSize", "TxBufferSize"}) EXPECT_EQ(LastValue(unit, "Link", key), std::nullopt) << key;
    // The first and the last place are the same, so the key is written once and no second MTUBytes
    // line is left to compete.
    EXPECT_EQ(plan.newText.find("MTUBytes"), plan.newText.rfind("MTUBytes")) << plan.newText;
}

TEST(Persisting, NothingToCarryWhereNoFileMatches) {
    const Plan plan = PlanFor({}, Pci(), {9000, {}, {}});  // 99-default.link masked, say
    ASSERT_EQ(plan.refusal, "");
    EXPECT_EQ(plan.carriedFrom, "");
    EXPECT_TRUE(plan.carriedKeys.empty());
    const UnitFile unit = ParseUnit(plan.newText);
    // [Match] comes first and [Link] second. The MTU is then the only entry in [Link].
    ASSERT_EQ(unit.sections.size(), 2u);
    EXPECT_EQ(unit.sections[1].entries.size(), 1u) << plan.newText;
}

TEST(Persisting, AnEarlierFileOfSomeoneElsesIsRefusedByName) {
    struct Case {
        const char* path;
        const char* text;
        const char* says;
    };
    // The first two match and sort before 70-, so ours would never be applied. The third might
    // match, which is reason enough to refuse. The last two already hold the name ours would get:
    // one lacks the marker, and the other has it but lies under /run.
    const Case cases[] = {
        {"/etc/systemd/network/10-lan.link", "[Match]\nOriginalName=enp3s0\n[Link]\nMTUBytes=1500\n", "already matches enp3s0"},
        {"/run/systemd/network/50-any.link", "[Match]\nDriver=e1000e\n[Link]\nName=lan0\n", "already matches enp3s0"},
        {"/etc/systemd/network/20-prop.link", "[Match]\nProperty=ID_VENDOR_ID=8086\n", "cannot tell whether Property=ID_VENDOR_ID=8086 holds"},
        {"/etc/systemd/network/70-velkor-pci-0000:03:00.0.link", "[Match]\nOriginalName=*\n", "has the name velkorctl would give"},
        {"/run/systemd/network/70-velkor-pci-0000:03:00.0.link", "# Written by velkorctl\n[Match]\nPath=x\n", "has the name velkorctl would give"},
    };
    for (const Case& c : cases) {
        const Plan plan = PlanFor(Debian({File(c.path, c.text)}), Pci(), {9000, {}, {}});
        EXPECT_NE(plan.refusal.find(c.says), std::string::npos) << c.path << ": " << plan.refusal;
        EXPECT_NE(plan.refusal.find(c.path), std::string::npos) << plan.refusal;
        EXPECT_EQ(plan.refusalFile, c.path);
        // A refused plan carries no text, so there is nothing that could be written by mistake.
        EXPECT_EQ(plan.newText, "");
    }
    // One that matches another adapter is no hindrance.
    const Plan fine = PlanFor(Debian({File("/etc/systemd/network/10-usb.link", "[Match]\nDriver=r8152\n")}), Pci(), {9000, {}, {}});
    EXPECT_EQ(fine.refusal, "");
}

TEST(Persisting, AHiddenFileVelkorctlCannotJudgeIsRefused) {
    // 80- sorts after ours and before 99-default.link. Whether this file or the default is in
    // effect now depends on the virtualization, so it is unknown whose settings ours would hide.
    const Plan plan = PlanFor(Debian({File("/usr/lib/systemd/network/80-virt.link", "[Match]\nVirtualization=kvm\n[Link]\nNamePolicy=path\n")}),
                              Pci(), {9000, {}, {}});
    EXPECT_NE(plan.refusal.find("cannot tell which settings to carry over"), std::string::npos) << plan.refusal;
    EXPECT_EQ(plan.refusalFile, "/usr/lib/systemd/network/80-virt.link");
}

TEST(Persisting, ASecondTimeMergesIntoOurs) {
    const Plan first = PlanFor(Debian(), Pci(), {9000, 1024, {}});
    // An administrator's addition to our file stays.
    std::string text = first.newText;
    // Placed right before the MTU line, the addition falls inside the [Link] section.
    text.insert(text.find("MTUBytes"), "WakeOnLan=magic\n");
    const std::vector<LinkFile> files = Debian({File(std::string(kEtc) + "/" + first.name, text)});
    // Ours is at index 0 because 70- sorts before 73- and 99-.
    ASSERT_TRUE(files[0].ours);

    // A value left empty means leave it as it is, not remove it: the MTU of 9000 from the first
    // plan must still be there.
    const Plan second = PlanFor(files, Pci(), {{}, 2048, 256});
    ASSERT_EQ(second.refusal, "");
    EXPECT_EQ(second.name, first.name);
    EXPECT_EQ(second.oldText, text);
    EXPECT_TRUE(second.changed);
    EXPECT_EQ(second.carriedFrom, "") << "carried over once, when the file was made";
    const UnitFile unit = ParseUnit(second.newText);
    EXPECT_EQ(LastValue(unit, "Link", "MTUBytes"), "9000");
    EXPECT_EQ(LastValue(unit, "Link", "RxBufferSize"), "2048");
    EXPECT_EQ(LastValue(unit, "Link", "TxBufferSize"), "256");
    EXPECT_EQ(LastValue(unit, "Link", "WakeOnLan"), "magic");
    EXPECT_EQ(LastValue(unit, "Link", "NamePolicy"), "keep kernel database onboard slot path");
    EXPECT_EQ(second.newText.find("RxBufferSize"), second.newText.rfind("RxBufferSize")) << "one assignment per key";
    // Only the two values asked for are reported: the receive ring goes from 1024 to 2048, and the
    // transmit ring from unset to 256.
    ASSERT_EQ(second.keys.size(), 2u);
    EXPECT_EQ(second.keys[0].before, "1024");
    EXPECT_EQ(second.keys[0].after, "2048");
    EXPECT_EQ(second.keys[1].before, std::nullopt);
    EXPECT_EQ(second.newText.rfind(kMarker, 0), 0u) << "our header stays";
    ExpectMatchesOnly(second, Pci(), {Usb()});

    // The same values again: nothing to write.
    const std::vector<LinkFile> now = Debian({File(std::string(kEtc) + "/" + second.name, second.newText)});
    // All three values are given, but each equals what the file holds, so the plan must come out
    // unchanged, text included.
    const Plan third = PlanFor(now, Pci(), {9000, 2048, 256});
    EXPECT_FALSE(third.changed);
    EXPECT_EQ(third.newText, second.newText);
}

TEST(Persisting, OursUnderAnotherNameIsReused) {
    // Written by MAC address when the adapter had no path; now it has one.
    Adapter before = Pci();
    before.path.clear();
    const Plan byMac = PlanFor(Debian(), before, {9000, {}, {}});
    ASSERT_EQ(byMac.name, "70-velkor-mac-8c:ec:4b:5a:2e:91.link");
    const Plan byPath = PlanFor(Debian({File(std::string(kEtc) + "/" + byMac.name, byMac.newText)}), Pci(), {9000, {}, {}});
    ASSERT_EQ(byPath.refusal, "");
    // The old name is kept although a new file would be named after the path. Otherwise two files
    // of ours would match the same adapter.
    EXPECT_EQ(byPath.name, byMac.name);
    // The MTU is the same as before; it is the [Match] section that differs.
    EXPECT_TRUE(byPath.changed);
    EXPECT_EQ(LastValue(ParseUnit(byPath.newText), "Match", "Path"), "pci-0000:03:00.0");
    // All settings in [Match] must hold, so an address left beside the path would tie the file to
    // both.
    EXPECT_EQ(LastValue(ParseUnit(byPath.newText), "Match", "PermanentMACAddress"), std::nullopt);
}

TEST(Persisting, ThePathWhereItIsTheAdaptersOwnElseThePermanentAddress) {
    Adapter port0 = Pci(), port1 = Pci();  // two ports of one PCI function
    port1.name = "enp3s0d1";
    port1.permanentMac = "8c:ec:4b:5a:2e:92";
    // Both ports have the same path, so a file that matches by path would change port1 as well.
    // The permanent addresses end in 91 and 92 and tell them apart.
    const Plan shared = PlanFor(Debian(), port0, {9000, {}, {}}, {port1});
    EXPECT_EQ(shared.matchKey, "PermanentMACAddress");
    EXPECT_EQ(shared.matchValue, "8c:ec:4b:5a:2e:91");
    ExpectMatchesOnly(shared, port0, {port1});

    Adapter noPath = Pci();
    noPath.path.clear();
    noPath.permanentMac = "8C-EC-4B-5A-2E-91";
    // The address is written in lower case with colons, whatever form the adapter reports.
    EXPECT_EQ(PlanFor(Debian(), noPath, {9000, {}, {}}).matchValue, "8c:ec:4b:5a:2e:91");

    Adapter nothing = noPath;
    // The current address in mac is still set, but it can be changed at run time and so does not
    // identify the adapter.
    nothing.permanentMac.clear();
    const Plan refused = PlanFor(Debian(), nothing, {9000, {}, {}});
    EXPECT_NE(refused.refusal.find("no bus path and no permanent MAC address"), std::string::npos) << refused.refusal;

    Adapter twin = port1;
    twin.permanentMac = "8C-EC-4B-5A-2E-91";  // port0's, written otherwise
    // Path and address are both shared here. The addresses must be compared as bytes, since as
    // strings they differ.
    EXPECT_NE(PlanFor(Debian(), port0, {9000, {}, {}}, {twin}).refusal.find("shares with another interface"), std::string::npos);
}

TEST(Persisting, GlobCharactersInAPathAreTakenLiterally) {
    Adapter odd = Pci();
    odd.path = "platform-soc[1]-eth*";
    Adapter near = odd;
    near.name = "eth9";
    // This is what the path of odd would match if taken as a pattern: [1] stands for the single
    // character 1, and the star for the 0. The same pattern would not match odd's own path, which
    // has real brackets.
    near.path = "platform-soc1-eth0";
    const Plan plan = PlanFor(Debian(), odd, {1500, {}, {}}, {near});
    // Each bracket and the star get one backslash, doubled here only for the C++ literal. In the
    // file name below, the same characters become underscores.
    EXPECT_EQ(plan.matchValue, "platform-soc\\[1\\]-eth\\*");
    EXPECT_EQ(plan.name, "70-velkor-platform-soc_1_-eth_.link");
    ExpectMatchesOnly(plan, odd, {near});
}

TEST(Persisting, RefusesValuesNoLinkFileHolds) {
    EXPECT_NE(PlanFor(Debian(), Pci(), {}).refusal.find("nothing of enp3s0 to make lasting"), std::string::npos);
    EXPECT_NE(PlanFor(Debian(), Pci(), {0, {}, {}}).refusal.find("cannot hold an MTU of 0"), std::string::npos);
    // 1 << 32 is 4294967296, one more than 32 unsigned bits can hold. The int64_t keeps the shift
    // itself from overflowing.
    EXPECT_NE(PlanFor(Debian(), Pci(), {{}, int64_t{1} << 32, {}}).refusal.find("receive buffers"), std::string::npos);
}

TEST(Applying, TheFirstFileThatMatchesWithWhatItSets) {
    const std::vector<LinkFile> files =
        Debian({File("/etc/systemd/network/10-lan.link", "[Match]\nOriginalName=enp3s0\n[Link]\nMTUBytes=9K\nRxBufferSize=max\n")});
    const Applied applied = FindApplied(files, Pci(), MyHost());
    ASSERT_NE(applied.file, nullptr);
    EXPECT_EQ(applied.file->path, "/etc/systemd/network/10-lan.link");
    // Values are reported as the file spells them: 9K is not turned into 9216, and max, which is
    // no number, is kept.
    EXPECT_EQ(applied.values.mtu, "9K");
    EXPECT_EQ(applied.values.rx, "max");
    // 99-default.link matches as well, but nothing is merged in from later files; what the first
    // match leaves out is unset.
    EXPECT_EQ(applied.values.tx, std::nullopt);
    // No match gives a null file, so callers must check the pointer before using it.
    EXPECT_EQ(FindApplied({}, Pci(), MyHost()).file, nullptr);
}

// A file whose [Match] velkorctl cannot judge may be the one udev applies:
// the search stops there, uncertain, rather than name a later file.
TEST(Applying, AFileVelkorctlCannotJudgeStopsTheSearchUncertain) {
    struct Case {
        const char* text;
        const char* applied;
        Verdict verdict;
    };
    // The third case is the contrast: r8152 is known not to be this adapter's driver, so the
    // search passes that file and the 73- one and ends at 99-default.link with a definite Yes.
    const Case cases[] = {
        {"[Match]\nVirtualization=kvm\n[Link]\nMTUBytes=9000\n", "10-first.link", Verdict::Unknown},
        {"[Match]\nProperty=ID_MODEL_ID=9999\n[Link]\nMTUBytes=9000\n", "10-first.link", Verdict::Unknown},
        {"[Match]\nDriver=r8152\n[Link]\nMTUBytes=9000\n", "99-default.link", Verdict::Yes},
    };
    for (const Case& c : cases) {
        const std::vector<LinkFile> files = Debian({File("/etc/systemd/network/10-first.link", c.text)});
        const Applied applied = FindApplied(files, Pci(), MyHost());
        ASSERT_NE(applied.file, nullptr) << c.text;
        EXPECT_EQ(applied.file->name, c.applied) << c.text;
        // The file alone does not tell a certain answer from an uncertain one, so a caller has to
        // look at the verdict too.
        EXPECT_EQ(applied.match.verdict, c.verdict) << c.text;
    }
}

}  // namespace
}  // namespace velkorctl::lasting
