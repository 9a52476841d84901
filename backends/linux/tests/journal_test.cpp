// The restart journal: its text, its folder and files (which no one else
// may use), and the restart through the Linux backend on the fake kernel:
// written before the link goes down, gone once all is back, and a restart
// cut short finished by the next one, only ever on the interface it was
// written for.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "backends/linux/restart_journal.h"
#include "linux_support.h"
#include "velkor.h"
#include "velkor_linux.h"

namespace velkor::test {
namespace {

namespace fs = std::filesystem;
using linux_backend::Journal;
using linux_backend::JournalError;
using linux_backend::JournalKey;

// A journal of eth0 at index 4 (LinuxTest's AddIntel) in the calling
// thread's namespace, written now.
Journal Eth0Journal() {
    // The same index, name and address as the fake adapter's, so that a restart accepts this
    // journal as its own. The tests change one field at a time to see which of them matter.
    Journal journal;
    EXPECT_EQ(linux_backend::ThreadNamespace(journal.key.space), 0);
    journal.key.cookie = linux_backend::ThreadNamespaceCookie();
    journal.key.ifindex = 4;
    journal.key.name = "eth0";
    journal.key.address = {0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c};
    journal.boot = linux_backend::BootId();
    // These counts equal those RestartJournalTest gives eth0, so putting back either set is logged
    // as "restore 4 2 3": index, addresses, routes.
    journal.saved.addresses = Objects(2);
    journal.saved.nexthops = Objects(1);
    journal.saved.routes = Objects(3);
    journal.saved.neighbours = Objects(2);
    journal.saved.listedMs = 123456;
    return journal;
}

// lstat does not follow a link, so a link in place of the folder would be judged itself. The mask
// drops the file type and keeps the permission, set-id and sticky bits.
mode_t Mode(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(JournalText, ReadsBackWhatWasWrittenAndNothingCutShort) {
    Journal journal = Eth0Journal();
    // The journal is made of lines, so a space or newline written as it is would break the name's
    // line.
    journal.key.name = "odd name\n";  // whatever the bytes, they come back
    journal.wasUp = false;
    const std::string text = linux_backend::JournalText(journal);
    Journal read;
    ASSERT_TRUE(linux_backend::ParseJournal(text, read));
    EXPECT_EQ(read.key.space, journal.key.space);
    EXPECT_EQ(read.key.cookie, journal.key.cookie);
    EXPECT_EQ(read.key.ifindex, 4u);
    EXPECT_EQ(read.key.name, journal.key.name);
    EXPECT_EQ(read.key.address, journal.key.address);
    EXPECT_EQ(read.boot, journal.boot);
    EXPECT_FALSE(read.wasUp);
    EXPECT_EQ(read.saved.listedMs, 123456u);
    // The first element spells out std::pair so that the list's type can be deduced; the bare
    // braces after it take that type.
    for (const auto& [got, wrote] : {std::pair{&read.saved.addresses, &journal.saved.addresses},
                                     {&read.saved.nexthops, &journal.saved.nexthops},
                                     {&read.saved.routes, &journal.saved.routes},
                                     {&read.saved.neighbours, &journal.saved.neighbours}}) {
        // The sizes are asserted first, as the loop indexes both vectors by the length of one.
        ASSERT_EQ(got->size(), wrote->size());
        for (std::size_t i = 0; i < got->size(); ++i) EXPECT_EQ((*got)[i].message, (*wrote)[i].message);
    }

    // Whatever is cut off, it is no journal; nor is another version's.
    for (std::size_t length = 0; length < text.size(); ++length)
        EXPECT_FALSE(linux_backend::ParseJournal(text.substr(0, length), read)) << length;
    // Only the first " 1\n" is changed, three bytes for three, so the text keeps its length and
    // its closing line and is refused for the number alone.
    std::string other = text;
    other.replace(other.find(" 1\n"), 3, " 2\n");
    EXPECT_FALSE(linux_backend::ParseJournal(other, read));
    // The line goes in just before the closing "end", so the text is complete but for a word the
    // parser does not know. It must refuse the whole text, not skip the line.
    std::string unknown = text;
    unknown.insert(unknown.rfind("end\n"), "rule 0a0b\n");
    EXPECT_FALSE(linux_backend::ParseJournal(unknown, read));
}

// path is built from scratch.root(), so scratch has to be declared before it. The journal folder
// itself is not made here, which lets each test choose what it finds there.
class JournalFolderTest : public ::testing::Test {
protected:
    SysfsTree scratch;  // only for a folder of the test's own
    std::string path = scratch.root() + "/journal";
};

TEST_F(JournalFolderTest, IsMadeForTheUserAloneAndItsFilesReplacedWhole) {
    linux_backend::JournalFolder folder(path);
    // A JournalError is true when something failed, so ASSERT_FALSE asserts success here and
    // below. The argument true allows the folder to be made.
    ASSERT_FALSE(folder.Open(true));
    EXPECT_EQ(Mode(path), 0700u);
    const Journal journal = Eth0Journal();
    ASSERT_FALSE(folder.Write(journal));
    const std::string file = folder.FileOf(journal.key);
    EXPECT_EQ(Mode(file), 0600u);
    // Counts the folder's entries: a temporary file left over from the writing would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(path), fs::directory_iterator{}), 1) << "nothing beside it";

    std::optional<Journal> read;
    // Read answers two things: an error, and whether there is a journal. None is no error but an
    // empty optional. As read holds a value from here on, the lookups below also show that it is
    // emptied when nothing is found.
    ASSERT_FALSE(folder.Read(journal.key, read));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->saved.routes.size(), 3u);
    // Another index of the namespace, or the same index of another, has none.
    JournalKey other = journal.key;
    other.ifindex = 5;
    ASSERT_FALSE(folder.Read(other, read));
    EXPECT_FALSE(read);
    other = journal.key;
    // The namespace's inode is part of what finds the file, so the same index in two namespaces
    // never shares a journal.
    other.space.inode += 1;
    ASSERT_FALSE(folder.Read(other, read));
    EXPECT_FALSE(read);

    ASSERT_FALSE(folder.Remove(journal.key));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(folder.Remove(journal.key)) << "nothing to remove is no failure";

    // Without making it, a folder that is not there holds no journal.
    linux_backend::JournalFolder missing(path + "-missing");
    EXPECT_FALSE(missing.Open(false));
    EXPECT_FALSE(missing.Read(journal.key, read));
    EXPECT_FALSE(read);
    EXPECT_FALSE(fs::exists(path + "-missing"));
}

TEST_F(JournalFolderTest, OneAnyoneElseMayUseIsRefusedAndSoIsAFileInIt) {
    const Journal journal = Eth0Journal();
    // spoil brings about the one fault the case is named for. onlyRoot marks those that give the
    // file or folder to another user, which takes root.
    struct Case {
        const char* what;
        std::function<void()> spoil;
        bool onlyRoot;
    };
    // Each mode is set by chmod after the folder is made, since the umask would take bits away
    // from a mode given at creation.
    const std::vector<Case> folders = {
        {"readable by others", [&] { fs::create_directory(path), chmod(path.c_str(), 0755); }, false},
        {"writable by its group", [&] { fs::create_directory(path), chmod(path.c_str(), 0770); }, false},
        {"someone else's", [&] { fs::create_directory(path), chmod(path.c_str(), 0700), chown(path.c_str(), 65534, 65534); },
         true},
        {"a link to a folder of ours", [&] {
             // The folder behind the link is ours and has mode 0700, so the link itself is the
             // only thing left to refuse.
             fs::create_directory(path + "-real"), chmod((path + "-real").c_str(), 0700);
             fs::create_directory_symlink(path + "-real", path);
         }, false},
        {"a file", [&] { std::ofstream(path) << "x"; }, false},
    };
    for (const Case& c : folders) {
        SCOPED_TRACE(c.what);
        if (c.onlyRoot && geteuid() != 0) continue;
        // remove_all removes a link but not what it points to, so the "-real" folder is removed
        // separately.
        fs::remove_all(path);
        fs::remove_all(path + "-real");
        c.spoil();
        linux_backend::JournalFolder folder(path);
        // Being allowed to make the folder does not mean repairing one that exists: it is refused,
        // with its path in the reason, and the Write after it fails as well.
        const JournalError refused = folder.Open(true);
        EXPECT_TRUE(refused);
        EXPECT_NE(refused.reason.find(path), std::string::npos) << refused.reason;
        EXPECT_TRUE(folder.Write(journal)) << "nothing is written through it";
    }

    // Here the folder is in order and the file is spoilt after it was written. The JournalFolder
    // made in each case is never opened; it only works out the file's path.
    const std::vector<Case> files = {
        {"readable by others", [&] { chmod(linux_backend::JournalFolder(path).FileOf(journal.key).c_str(), 0644); }, false},
        {"someone else's", [&] { chown(linux_backend::JournalFolder(path).FileOf(journal.key).c_str(), 65534, 65534); }, true},
        {"cut short", [&] { fs::resize_file(linux_backend::JournalFolder(path).FileOf(journal.key), 40); }, false},
    };
    for (const Case& c : files) {
        SCOPED_TRACE(c.what);
        if (c.onlyRoot && geteuid() != 0) continue;
        fs::remove_all(path);
        linux_backend::JournalFolder folder(path);
        ASSERT_FALSE(folder.Open(true));
        ASSERT_FALSE(folder.Write(journal));
        c.spoil();
        std::optional<Journal> read;
        // Both answers matter: the error sets a spoilt file apart from a missing one, for which
        // Read gives no error and an empty optional.
        const JournalError refused = folder.Read(journal.key, read);
        EXPECT_TRUE(refused) << "a file that is no journal of ours is not taken for none";
        EXPECT_FALSE(read);
    }
}

// ------------------------------------------- the restart, on the fake kernel

class RestartJournalTest : public LinuxTest {
protected:
    // The interface and its configuration are put in place before Use and Enumerate, so that
    // number 0 is eth0. The calls made until then are cleared, so a test's expected list starts
    // with its own.
    void SetUp() override {
        LinuxTest::SetUp();
        AddIntel();
        eth0().saved.addresses = Objects(2);
        eth0().saved.nexthops = Objects(1);
        eth0().saved.routes = Objects(3);
        eth0().saved.neighbours = Objects(2);
        Use();
        ASSERT_EQ(Enumerate().size(), 1u);
        kernel->calls.clear();
        file = JournalFile(tree, 4);
    }
    // A reference into the fake kernel, so what a test sets through it holds from the next call
    // on.
    FakeKernel::Interface& eth0() { return kernel->interfaces[4]; }
    // Leaves a journal as an earlier, unfinished restart would. JournalFolder(tree) is the test
    // support's path for it, linux_backend::JournalFolder the class that writes there.
    void Write(const Journal& journal) {
        linux_backend::JournalFolder folder(JournalFolder(tree));
        ASSERT_FALSE(folder.Open(true));
        ASSERT_FALSE(folder.Write(journal));
    }
    // The plan succeeds even when it foretells a refusal, which it tells in pending: 0 for no
    // journal to finish, 1 for one the restart will finish first, 2 for something it will stop at.
    // The calls are cleared so that only those of the restart are compared afterwards.
    VelkorRestartPlan Plan() {
        VelkorRestartPlan plan{};
        plan.size = sizeof plan;
        EXPECT_EQ(velkor_restart_plan(0, &plan), NIC_SUCCESS);
        kernel->calls.clear();
        return plan;
    }

    std::string file;
};

TEST_F(RestartJournalTest, HoldsWhatIsPutBackFromBeforeTheLinkGoesDownUntilItIsBack) {
    std::optional<Journal> atDown;
    // The hook runs inside the restart, so the journal is read from disk at the very moment the
    // link is taken down. After the restart it would be too late, as the file is gone by then.
    kernel->onSetUp = [&](unsigned, bool up) {
        if (up) return;
        linux_backend::JournalFolder folder(JournalFolder(tree));
        ASSERT_FALSE(folder.Open(false));
        // Namespace and index are enough to find the file. Name and address stay unset in this
        // key, so those checked below can only come from the journal.
        JournalKey key;
        linux_backend::ThreadNamespace(key.space);
        key.ifindex = 4;
        ASSERT_FALSE(folder.Read(key, atDown));
    };
    const VelkorRestartPlan plan = Plan();
    EXPECT_EQ(plan.pending, 0);
    EXPECT_EQ(std::string(plan.journal), file);
    ASSERT_EQ(ResetNIC(0), NIC_SUCCESS) << velkor_last_reason();
    ASSERT_TRUE(atDown) << "no journal when the link went down";
    EXPECT_EQ(atDown->key.name, "eth0");
    EXPECT_EQ(atDown->key.address, Link(4, "eth0").address);
    EXPECT_TRUE(atDown->wasUp);
    EXPECT_EQ(atDown->saved.addresses.size(), 2u);
    EXPECT_EQ(atDown->saved.nexthops.size(), 1u);
    EXPECT_EQ(atDown->saved.routes.size(), 3u);
    EXPECT_EQ(atDown->saved.neighbours.size(), 2u);
    EXPECT_FALSE(fs::exists(file)) << "a restart that put everything back leaves no journal";
    EXPECT_EQ(Mode(JournalFolder(tree)), 0700u);
}

TEST_F(RestartJournalTest, ARestartCutShortIsFinishedByTheNextOneFirst) {
    // The error stops the link from coming up but not from going down, which leaves what a restart
    // cut short leaves: the link down and the journal in place.
    eth0().setUpError = EBUSY;
    EXPECT_EQ(ResetNIC(0), NIC_ERR_RESTART);
    ASSERT_FALSE(eth0().link.up);
    ASSERT_TRUE(fs::exists(file));

    // What is left on the interface now is less than what the journal holds.
    eth0().setUpError = 0;
    // With one address and no nexthops left on eth0, the plan's 2 addresses and 1 nexthop below
    // can only have been read from the journal.
    eth0().saved.addresses = Objects(1);
    eth0().saved.nexthops.clear();
    const VelkorRestartPlan plan = Plan();
    EXPECT_EQ(plan.pending, 1);
    EXPECT_EQ((std::array<uint32_t, 4>{plan.pendingAddresses, plan.pendingRoutes, plan.pendingNexthops,
                                       plan.pendingNeighbours}),
              (std::array<uint32_t, 4>{2, 3, 1, 2}));
    ASSERT_EQ(ResetNIC(0), NIC_SUCCESS) << velkor_last_reason();
    // The first "up" and "restore 4 2 3" finish the old journal with its two addresses. Only then
    // does the new restart save, take the link down and up, and put back the one address eth0 has
    // now. Saving first would have lost what only the journal still held.
    EXPECT_EQ(kernel->calls, (std::vector<std::string>{"may", "up 4 1", "restore 4 2 3", "save 4", "up 4 0", "up 4 1",
                                                       "restore 4 1 3"}));
    EXPECT_TRUE(eth0().link.up);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(Plan().pending, 0);
}

TEST_F(RestartJournalTest, AJournalThatCannotBeFinishedStaysAndStopsTheRestart) {
    Write(Eth0Journal());
    // Only the putting back fails, so the link is brought up and the old journal tried, but no
    // "save" or "up 4 0" follows. The journal has to stay, and the reason names its path.
    eth0().restoreError = ENETUNREACH;
    EXPECT_EQ(ResetNIC(0), NIC_ERR_RESTART);
    EXPECT_EQ(kernel->calls, (std::vector<std::string>{"may", "up 4 1", "restore 4 2 3"})) << "no new restart";
    EXPECT_EQ(velkor_last_errno(), ENETUNREACH);
    EXPECT_NE(std::string(velkor_last_reason()).find("they stay in " + file), std::string::npos) << velkor_last_reason();
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(RestartJournalTest, OnlyTheInterfaceItWasWrittenForFinishesIt) {
    // change makes one field of a fitting journal differ. kept says whether the file must survive
    // with the restart refused, or be dropped with the restart going ahead.
    struct Case {
        const char* what;
        std::function<void(Journal&)> change;
        bool kept;  // and the restart refused
        bool needsCookies = false;
    };
    // A journal of this start and namespace that names another interface is kept; the address case
    // flips one bit, 0x0c to 0x0d. One from another boot or namespace cookie can no longer apply,
    // so it does not stand in the way.
    const std::vector<Case> cases = {
        {"another interface at that index now", [](Journal& j) { j.key.name = "eth9"; }, true},
        {"another address", [](Journal& j) { j.key.address[5] ^= 1; }, true},
        // Taken for none, and dropped.
        {"an earlier start of the machine", [](Journal& j) { j.boot = "0f0e"; }, false},
        {"a namespace gone, whose inode this one was given",
         [](Journal& j) { j.key.cookie = linux_backend::ThreadNamespaceCookie() + 1; }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsCookies && linux_backend::ThreadNamespaceCookie() == 0) continue;  // a kernel before 5.14
        Journal journal = Eth0Journal();
        c.change(journal);
        Write(journal);
        // The plan tells beforehand what the restart will stop at.
        const VelkorRestartPlan plan = Plan();
        EXPECT_EQ(plan.pending, c.kept ? 2 : 0);
        if (c.kept) {
            EXPECT_NE(std::string(velkor_last_reason()).find(file), std::string::npos) << velkor_last_reason();
        }
        const int status = ResetNIC(0);
        EXPECT_EQ(fs::exists(file), c.kept);
        if (c.kept) {
            EXPECT_EQ(status, NIC_ERR_RESTART);
            EXPECT_EQ(kernel->calls, std::vector<std::string>{"may"}) << "neither the journal nor a restart applied";
            EXPECT_NE(std::string(velkor_last_reason()).find(file), std::string::npos) << velkor_last_reason();
        } else {
            EXPECT_EQ(status, NIC_SUCCESS) << velkor_last_reason();
            // No "restore" comes before "save": the dropped journal was not applied, and what is
            // put back is what this restart saved itself.
            EXPECT_EQ(kernel->calls, (std::vector<std::string>{"may", "save 4", "up 4 0", "up 4 1", "restore 4 2 3"}));
        }
        // A kept journal would still lie there for the next case. Removing a file that is already
        // gone is no error.
        fs::remove(file);
    }
}

// The folder is checked before the link is touched: "may" is the only call, and eth0 is still up
// at the end.
TEST_F(RestartJournalTest, WithoutAFolderOfItsOwnNothingIsRestarted) {
    fs::create_directory(JournalFolder(tree));
    chmod(JournalFolder(tree).c_str(), 0777);
    EXPECT_EQ(Plan().pending, 2) << "the plan tells beforehand";
    EXPECT_EQ(ResetNIC(0), NIC_ERR_RESTART);
    EXPECT_EQ(kernel->calls, std::vector<std::string>{"may"});
    EXPECT_EQ(velkor_last_errno(), 0) << "the folder's fault, not the system's";
    // rfind with position 0 can match only at the start, so the reason has to begin with these
    // words and the folder's path.
    EXPECT_EQ(std::string(velkor_last_reason()).rfind("cannot keep a journal of the restart: " + JournalFolder(tree), 0),
              0u)
        << velkor_last_reason();
    EXPECT_TRUE(eth0().link.up);
}

}  // namespace
}  // namespace velkor::test
