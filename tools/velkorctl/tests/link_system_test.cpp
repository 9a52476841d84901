// The folders udev reads, ours written and removed, and NetworkManager's
// files, under a root of the test's own (VELKOR_SYSTEM_ROOT's use).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "link_system.h"

namespace velkorctl::lasting {
namespace {

namespace fs = std::filesystem;

// Each test gets an empty folder of its own. Paths given to the helpers start with a slash and are
// joined to root as plain strings; fs::path's operator/ would drop root before an absolute path.
class SystemRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/velkor-root-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // Set only once the folder exists: if mkdtemp fails, root stays empty and TearDown has
        // nothing to remove.
        root = pattern;
    }
    // remove_all deletes a symlink itself, not its target, so the link to /dev/null made below is
    // harmless here.
    void TearDown() override { fs::remove_all(root); }

    // Writes text at path under the root, making its folders.
    void Put(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(root + path).parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next line runs. A second Put at the same path replaces the content.
        std::ofstream(root + path) << text;
    }
    std::string Read(const std::string& path) {
        // A missing file reads as an empty string, the same as an empty one.
        std::ifstream in(root + path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Listing(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root + folder)) names.push_back(entry.path().filename());
        // directory_iterator gives no fixed order. Names starting with a dot are listed too, which
        // the checks for leftover temporaries rely on.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string root;
};

TEST_F(SystemRootTest, ReadsTheFilesUdevWouldReadAsItWouldReadThem) {
    Put("/usr/lib/systemd/network/99-default.link", "[Match]\nOriginalName=*\n[Link]\nNamePolicy=kernel\n");
    Put("/etc/systemd/network/99-default.link", "[Match]\nOriginalName=*\n[Link]\nNamePolicy=path\n");  // the /etc one wins
    Put("/usr/lib/systemd/network/73-usb-net-by-mac.link", "[Match]\nPath=*-usb-*\n");
    Put("/etc/systemd/network/73-usb-net-by-mac.link", "");  // masked
    Put("/usr/lib/systemd/network/80-masked.link", "[Match]\nOriginalName=*\n");
    fs::create_directories(root + "/run/systemd/network");
    fs::create_symlink("/dev/null", root + "/run/systemd/network/80-masked.link");
    Put("/etc/systemd/network/.hidden.link", "[Match]\nOriginalName=*\n");
    Put("/etc/systemd/network/10-eth.network", "[Match]\nName=*\n");
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that did not
    // pass over it would hang the test.
    ASSERT_EQ(::mkfifo((root + "/etc/systemd/network/20-fifo.link").c_str(), 0644), 0);  // never waited on
    // Drop-ins: by name across the folders, /etc first, in name order.
    Put("/usr/lib/systemd/network/99-default.link.d/20-mac.conf", "[Link]\nMACAddressPolicy=random\n");
    Put("/etc/systemd/network/99-default.link.d/20-mac.conf", "[Link]\nMACAddressPolicy=none\n");
    Put("/run/systemd/network/99-default.link.d/10-alt.conf", "[Link]\nAlternativeNamesPolicy=mac\n");
    // Were this suffix accepted, NamePolicy would end as mac instead of path.
    Put("/run/systemd/network/99-default.link.d/30-notconf.txt", "[Link]\nNamePolicy=mac\n");

    const std::vector<LinkFile> files = ReadLinkFiles(root);
    // Of five .link names one is left: 73-usb and 80 are masked, .hidden is a dot file and 20-fifo
    // is no regular file. An assertion, since files[0] follows.
    ASSERT_EQ(files.size(), 1u);
    const LinkFile& file = files[0];
    EXPECT_EQ(file.path, root + "/etc/systemd/network/99-default.link");
    // The file name decides the order, not the folder: 10-alt from /run comes before 20-mac from
    // /etc.
    EXPECT_EQ(file.dropIns, (std::vector<std::string>{root + "/run/systemd/network/99-default.link.d/10-alt.conf",
                                                      root + "/etc/systemd/network/99-default.link.d/20-mac.conf"}));
    // unit is the merged view: NamePolicy comes from the file, the next two values from its
    // drop-ins.
    EXPECT_EQ(LastValue(file.unit, "Link", "NamePolicy"), "path");
    EXPECT_EQ(LastValue(file.unit, "Link", "MACAddressPolicy"), "none");
    EXPECT_EQ(LastValue(file.unit, "Link", "AlternativeNamesPolicy"), "mac");
    EXPECT_EQ(file.text, "[Match]\nOriginalName=*\n[Link]\nNamePolicy=path\n") << "the file alone";
    EXPECT_EQ(file.systemPath, "/etc/systemd/network/99-default.link");
    EXPECT_FALSE(file.ours);
}

TEST_F(SystemRootTest, OursOnlyInTheWritableFolderWithOurFirstLine) {
    // Each file after the first breaks one condition: b has another first line, c a name without
    // 70-velkor-, d lies in /run.
    const std::string ours = std::string(kMarker) + ": x\n[Match]\nPath=a\n";
    Put("/etc/systemd/network/70-velkor-a.link", ours);
    Put("/etc/systemd/network/70-velkor-b.link", "# Written by someone\n[Match]\nPath=b\n");
    Put("/etc/systemd/network/71-c.link", ours);
    Put("/run/systemd/network/70-velkor-d.link", ours);
    std::vector<std::string> mine;
    for (const LinkFile& file : ReadLinkFiles(root))
        if (file.ours) mine.push_back(file.name);
    EXPECT_EQ(mine, std::vector<std::string>{"70-velkor-a.link"});
}

TEST_F(SystemRootTest, AFileThatCannotBeReadStopsTheReading) {
    // One comment line of 1048577 bytes, a byte over 1 MiB, so the size is at fault and not the
    // syntax. The whole reading throws; the file is not just skipped.
    Put("/etc/systemd/network/10-big.link", std::string((1 << 20) + 1, '#'));
    EXPECT_THROW(ReadLinkFiles(root), SystemError);
}

TEST_F(SystemRootTest, WritesAsAnEditorSavesWhateverTheUmask) {
    const std::string folder = WritableFolder(root);
    // Under this mask a plain create with 0644 would end as 0600. The mask belongs to the whole
    // process, so it is put back before the first assertion can leave the test.
    const mode_t mask = ::umask(077);
    {
        FolderLock lock(folder);  // makes the folder
        WriteLinkFile(folder, "70-velkor-x.link", "first\n");
        WriteLinkFile(folder, "70-velkor-x.link", "second\n");
    }
    ::umask(mask);
    EXPECT_EQ(Read("/etc/systemd/network/70-velkor-x.link"), "second\n");
    struct stat status {};
    ASSERT_EQ(::stat((folder + "/70-velkor-x.link").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(Listing("/etc/systemd/network"), std::vector<std::string>{"70-velkor-x.link"}) << "no temporary file left";

    RemoveLinkFile(folder + "/70-velkor-x.link");
    EXPECT_TRUE(Listing("/etc/systemd/network").empty());
}

TEST_F(SystemRootTest, AFailedWriteLeavesTheFileAndNoTemporary) {
    const std::string folder = WritableFolder(root);
    // Also makes the folder, which create_directory below needs: it makes one level only.
    Put("/etc/systemd/network/70-velkor-x.link", "kept\n");
    fs::create_directory(folder + "/70-velkor-dir.link");  // rename cannot put a file over a folder
    Put("/etc/systemd/network/70-velkor-dir.link/inside", "");
    EXPECT_THROW(WriteLinkFile(folder, "70-velkor-dir.link", "new\n"), SystemError);
    EXPECT_EQ(Read("/etc/systemd/network/70-velkor-x.link"), "kept\n");
    EXPECT_EQ(Listing("/etc/systemd/network"), (std::vector<std::string>{"70-velkor-dir.link", "70-velkor-x.link"}));
}

TEST_F(SystemRootTest, TheLockClearsOnlyTemporariesOfOurs) {
    // The three names differ in one part each: this has our prefix and six characters after
    // .link., the next ends in swp, the last has a foreign prefix.
    Put("/etc/systemd/network/.70-velkor-pci-0000:03:00.0.link.a1B2c3", "left by a killed velkorctl\n");
    Put("/etc/systemd/network/.70-velkor-pci-0000:03:00.0.link.swp", "an editor's\n");
    Put("/etc/systemd/network/.10-lan.link.a1B2c3", "someone else's\n");
    // The constructor does the clearing. The lock is still held during the listing, which shows no
    // lock file either.
    FolderLock lock(WritableFolder(root));
    EXPECT_EQ(Listing("/etc/systemd/network"),
              (std::vector<std::string>{".10-lan.link.a1B2c3", ".70-velkor-pci-0000:03:00.0.link.swp"}));
}

TEST_F(SystemRootTest, TheHostsFacts) {
    Put("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    const Host host = ReadHost(root);
    EXPECT_EQ(host.machineId, "0123456789abcdef0123456789abcdef");
    // The root holds no host name, so the value depends on the machine and can only be checked for
    // not being empty.
    EXPECT_FALSE(host.hostname.empty());
    EXPECT_FALSE(UdevAppliesLinkFiles(root));
    Put("/usr/lib/udev/rules.d/80-net-setup-link.rules", "");
    EXPECT_TRUE(UdevAppliesLinkFiles(root));
}

// The first and third %s take a whole key=value line or nothing, the others a bare value. There is
// no ring-tx key, so ringTx stays unset below.
constexpr char kProfile[] =
    "[connection]\nid=Wired 1\nuuid=5b7a2c1e-0000-4000-8000-000000000001\ntype=ethernet\n%s\n"
    "[ethernet]\nmtu=%s\n%s\n[ethtool]\nring-rx=%s\n";

std::string Profile(const char* bind, const char* mtu, const char* mac = "", const char* ringRx = "") {
    char text[512];
    std::snprintf(text, sizeof text, kProfile, bind, mtu, mac, ringRx);
    return text;
}

TEST_F(SystemRootTest, NetworkManagerFromItsFiles) {
    const std::string profiles = "/etc/NetworkManager/system-connections/";
    EXPECT_FALSE(NetworkManagerFor(root, "enp3s0", 3, "8c:ec:4b:5a:2e:91").manages) << "not installed";

    // Its record of the device names the profile in use.
    Put(profiles + "wired.nmconnection", Profile("", "9000", "", "1024"));
    // The file is named after the interface index, the 3 passed below. The uuid must equal the one
    // in kProfile, as this profile is bound to no interface.
    Put("/run/NetworkManager/devices/3", "[device]\nmanaged=true\nconnection-uuid=5b7a2c1e-0000-4000-8000-000000000001\n");
    NetworkManagerView view = NetworkManagerFor(root, "enp3s0", 3, "8c:ec:4b:5a:2e:91");
    EXPECT_TRUE(view.manages);
    EXPECT_EQ(view.connection, "Wired 1");
    EXPECT_EQ(view.mtu, 9000);
    EXPECT_EQ(view.ringRx, 1024);
    EXPECT_EQ(view.ringTx, std::nullopt);
    EXPECT_EQ(view.source, root + profiles + "wired.nmconnection");

    Put("/run/NetworkManager/devices/3", "[device]\nmanaged=false\n");
    EXPECT_FALSE(NetworkManagerFor(root, "enp3s0", 3, "8c:ec:4b:5a:2e:91").manages);

    // No record: a profile bound by name or by address is the one it would use.
    fs::remove(root + "/run/NetworkManager/devices/3");
    // The profile from the first step is still there, but has neither interface-name nor
    // mac-address.
    EXPECT_FALSE(NetworkManagerFor(root, "enp3s0", 3, "8c:ec:4b:5a:2e:91").manages) << "bound to nothing";
    Put(profiles + "wired.nmconnection", Profile("interface-name=enp3s0", "auto"));
    view = NetworkManagerFor(root, "enp3s0", 3, "8c:ec:4b:5a:2e:91");
    EXPECT_TRUE(view.manages);
    EXPECT_EQ(view.mtu, std::nullopt) << "auto sets none";
    Put(profiles + "wired.nmconnection", Profile("", "1400", "mac-address=8C:EC:4B:5A:2E:91"));
    // The profile has capitals and colons, the call small letters and dashes: addresses are
    // compared by value, not as text.
    EXPECT_EQ(NetworkManagerFor(root, "enp3s0", 3, "8c-ec-4b-5a-2e-91").mtu, 1400);
    EXPECT_FALSE(NetworkManagerFor(root, "enp4s0", 4, "8c:ec:4b:5a:2e:92").manages);
}

// nmcli, where it is installed, speaks for the running system: a fake one
// first on PATH answers as nmcli -g does (a colon in a value escaped).
TEST_F(SystemRootTest, NetworkManagerFromNmcli) {
    // "$*" joins the arguments, so each pattern fixes their exact order. The four backslashes
    // become two in the script and one in printf's output: Wired\: 1. The third pattern expects
    // the name with that escape undone.
    Put("/bin/nmcli",
        "#!/bin/sh\n"
        "case \"$*\" in\n"
        "  '-g GENERAL.STATE,GENERAL.CONNECTION device show enp3s0') printf '100 (connected)\\nWired\\\\: 1\\n' ;;\n"
        "  '-g GENERAL.STATE,GENERAL.CONNECTION device show enp4s0') printf '10 (unmanaged)\\n\\n' ;;\n"
        "  '-g 802-3-ethernet.mtu,ethtool.ring-rx,ethtool.ring-tx connection show id Wired: 1') printf '9000\\n2048\\n\\n' ;;\n"
        "  *) echo 'Error: NetworkManager is not running.' >&2; exit 8 ;;\n"
        "esac\n");
    ASSERT_EQ(::chmod((root + "/bin/nmcli").c_str(), 0755), 0);
    // Copied into a string, because setenv may invalidate what getenv returned. PATH is restored
    // before the checks.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (root + "/bin:" + path).c_str(), 1);
    const NetworkManagerView managed = NetworkManagerFor("/", "enp3s0", 3, "8c:ec:4b:5a:2e:91");
    const NetworkManagerView unmanaged = NetworkManagerFor("/", "enp4s0", 4, "8c:ec:4b:5a:2e:92");
    const NetworkManagerView notRunning = NetworkManagerFor("/", "enp5s0", 5, "8c:ec:4b:5a:2e:93");
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(managed.manages);
    EXPECT_EQ(managed.connection, "Wired: 1");
    EXPECT_EQ(managed.mtu, 9000);
    EXPECT_EQ(managed.ringRx, 2048);
    EXPECT_EQ(managed.ringTx, std::nullopt);
    EXPECT_EQ(managed.source, "nmcli");
    EXPECT_FALSE(unmanaged.manages);
    // Unmanaged is an answer too, so the files are not asked.
    EXPECT_EQ(unmanaged.source, "nmcli");
    // What the files then say depends on the machine, so just the source is checked.
    EXPECT_NE(notRunning.source, "nmcli") << "a NetworkManager that does not answer leaves its files to tell";
}

}  // namespace
}  // namespace velkorctl::lasting
