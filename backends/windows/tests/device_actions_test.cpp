// ResetNIC, ShowNICPropDialog and ShowIPv4PropDialog.
#include <climits>

#include "testing/support.h"

namespace velkor::test {
namespace {

using namespace windows_backend;

using DeviceActionsTest = VelkorTest;

// A reference into the machine, not a copy: one taken early also sees the calls made later and the
// emptying by calls = {}.
const standin::Calls& Calls() { return standin::machine().calls; }

// After one device lookup a restart is two equal halves, disable and enable, each setting its
// parameters before it calls the class installer with them.
TEST_F(DeviceActionsTest, RestartDisablesThenEnablesWithThePropertyChangeParameters) {
    auto adapter = AddAdapter();
    Enumerate();
    // Drops the calls of the enumeration, so that the exact log below is that of ResetNIC alone.
    standin::machine().calls = {};
    EXPECT_EQ(ResetNIC(0), NIC_SUCCESS);

    EXPECT_EQ(Calls().log, (std::vector<std::string_view>{"SetupDiEnumDeviceInfo", "SetupDiSetClassInstallParamsA",
                                                      "SetupDiCallClassInstaller", "SetupDiSetClassInstallParamsA",
                                                      "SetupDiCallClassInstaller"}));
    ASSERT_EQ(Calls().classInstallParams.size(), 2u);
    const DWORD states[] = {DICS_DISABLE, DICS_ENABLE};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& call = Calls().classInstallParams[i];
        EXPECT_EQ(call.devInst, adapter.devInst);
        // The size handed over is the whole structure, an 8-byte header and three DWORDs, 8 + 12 =
        // 20. cbSize covers the header alone, as SetupAPI requires.
        EXPECT_EQ(call.size, 20u);
        EXPECT_EQ(call.params.ClassInstallHeader.cbSize, 8u);
        EXPECT_EQ(call.params.ClassInstallHeader.InstallFunction, static_cast<DI_FUNCTION>(DIF_PROPERTYCHANGE));
        EXPECT_EQ(call.params.StateChange, states[i]);
        EXPECT_EQ(call.params.Scope, static_cast<DWORD>(DICS_FLAG_GLOBAL));
        EXPECT_EQ(call.params.HwProfile, 0u);
    }
    for (const auto& call : Calls().classInstaller) {
        EXPECT_EQ(call.function, static_cast<DI_FUNCTION>(DIF_PROPERTYCHANGE));
        EXPECT_EQ(call.devInst, adapter.devInst);
    }
    EXPECT_FALSE(standin::IsDisabled(standin::GetDevice(adapter.devInst)));
}

// Each row fails one of the five calls of a restart. The error is the same for all, so the calls
// made and the device's state show where it stopped.
TEST_F(DeviceActionsTest, RestartStopsAtTheFirstFailingCall) {
    // Fault numbers count calls since Reset(); enumDone is how many device
    // lookups the enumeration already made.
    struct Case {
        const char* what;
        void (*arrange)(unsigned enumDone);
        // Counts the failing request too: a refused disable request gives 1, a refused enable
        // request 2.
        std::size_t installerCalls;
        // True once the disable has gone through: a failure in the enable half does not undo it.
        bool leftDisabled;
    };
    const Case cases[] = {
        {"device lookup", [](unsigned enumDone) { standin::machine().faults.failEnumDeviceInfoCall = enumDone + 1; },
         0, false},
        {"disable parameters", [](unsigned) { standin::machine().faults.failSetClassInstallParamsCall = 1; }, 0, false},
        {"disable request", [](unsigned) { standin::machine().faults.failCallClassInstallerCall = 1; }, 1, false},
        {"enable parameters", [](unsigned) { standin::machine().faults.failSetClassInstallParamsCall = 2; }, 1, true},
        {"enable request", [](unsigned) { standin::machine().faults.failCallClassInstallerCall = 2; }, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DestroySingletons();
        standin::Reset();
        auto adapter = AddAdapter();
        Enumerate();
        const auto& log = Calls().log;
        // Must run before the calls are cleared: log is a reference and would be empty by then,
        // while the fault numbering goes on. With one lookup made by the scan, the fault falls on
        // lookup 2, the restart's own.
        c.arrange(static_cast<unsigned>(std::count(log.begin(), log.end(), "SetupDiEnumDeviceInfo")));
        standin::machine().calls = {};
        EXPECT_EQ(ResetNIC(0), NIC_ERR_RESTART);
        EXPECT_EQ(Calls().classInstaller.size(), c.installerCalls);
        EXPECT_EQ(standin::IsDisabled(standin::GetDevice(adapter.devInst)), c.leftDisabled);
        standin::machine().faults = {};
    }
}

TEST_F(DeviceActionsTest, RestartCountsTheNicListAndMakesNoCallForABadIndex) {
    EXPECT_EQ(ResetNIC(0), NIC_ERR_INDEX) << "before any enumeration";
    AddAdapter({.number = 1});
    AddAdapter({.number = 2, .lowerRange = "wifi,ethernet"});
    auto third = AddAdapter({.number = 3});
    Enumerate();
    standin::machine().calls = {};
    // Three devices exist but two NICs are listed, so 2 is the first index past the end. UINT_MAX
    // would turn into -1 if the index were compared as a signed int.
    for (unsigned index : {2u, UINT_MAX}) EXPECT_EQ(ResetNIC(index), NIC_ERR_INDEX);
    EXPECT_TRUE(Calls().log.empty());

    // NIC 1 is the third device: the wireless one in between is not counted.
    EXPECT_EQ(ResetNIC(1), NIC_SUCCESS);
    ASSERT_FALSE(Calls().classInstaller.empty());
    EXPECT_EQ(Calls().classInstaller[0].devInst, third.devInst);
}

// The enumeration fails in two ways, at opening the device set and at loading string 103, one of
// the keyword lists. Index 0 was good before, so its refusal shows that the earlier list is gone.
TEST_F(DeviceActionsTest, AfterAFailedEnumerationEveryIndexIsRefused) {
    AddAdapter();
    Enumerate();
    const std::function<void()> failures[] = {
        [] { standin::machine().faults.classDevsFail = true; },
        [] { standin::machine().strings.erase(103); },
    };
    for (const auto& fail : failures) {
        fail();
        int count = 0;
        EXPECT_NE(EnumNIC(&count), NIC_SUCCESS);
        standin::machine().calls = {};
        EXPECT_EQ(ResetNIC(0), NIC_ERR_INDEX);
        EXPECT_TRUE(Calls().classInstaller.empty());
        DestroySingletons();
        standin::Reset();
        AddAdapter();
        Enumerate();
    }
}

TEST_F(DeviceActionsTest, RestartLeavesTheSnapshotAsTheScanSawIt) {
    auto adapter = AddAdapter();
    // The flag and the problem code are both needed for the scan to record the device as disabled.
    standin::GetDevice(adapter.devInst).status |= DN_HAS_PROBLEM;
    standin::GetDevice(adapter.devInst).problem = CM_PROB_DISABLED;
    const NICInfo before = Enumerate().at(0);
    ASSERT_EQ(before.Enabled, 0);
    ASSERT_EQ(ResetNIC(0), NIC_SUCCESS);
    const NICInfo after = Record(0);
    // The restart enabled the device, yet the record still says 0 in Enabled; the next enumeration
    // is what reads 1.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(Enumerate().at(0).Enabled, 1);
}

TEST_F(DeviceActionsTest, PropertySheetGetsTheWindowThisModuleAndTheDeviceId) {
    auto adapter = AddAdapter();
    Enumerate();
    // Any value other than null serves, as the handle is only compared below.
    HWND parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xBEEF));
    EXPECT_EQ(ShowNICPropDialog(nullptr, 0), NIC_SUCCESS);
    EXPECT_EQ(ShowNICPropDialog(parent, 0), NIC_SUCCESS);

    const auto& sheets = Calls().propertySheets;
    ASSERT_EQ(sheets.size(), 2u);
    // A null parent is replaced by the desktop window; a given one is passed on as it is.
    EXPECT_EQ(sheets[0].window, standin::DesktopWindow());
    EXPECT_EQ(sheets[1].window, parent);
    for (const auto& sheet : sheets) {
        EXPECT_EQ(sheet.instance, standin::LibraryModule());
        EXPECT_EQ(sheet.commandLine, "/DeviceID " + adapter.deviceInstanceId);
        EXPECT_EQ(sheet.showCommand, SW_SHOW);
    }
    // The full path matters: for a bare name the loader could take a devmgr.dll from the
    // application's directory first.
    for (const std::string& file : Calls().loadLibrary) EXPECT_EQ(file, standin::SystemDirectory() + "\\devmgr.dll");
    // Two sheets give two loads and two frees, so the module is not kept between calls.
    EXPECT_EQ(standin::machine().counters.moduleLoads, 2u);
    EXPECT_EQ(standin::machine().counters.moduleFrees, 2u);
}

TEST_F(DeviceActionsTest, PropertySheetReleasesDevmgrOnEveryPathThatLoadedIt) {
    struct Case {
        standin::DevmgrMode mode;
        // 0 where the load itself failed and there is nothing to free, 1 where the module loaded
        // but lacks the entry point.
        unsigned frees;
    };
    const Case cases[] = {{standin::DevmgrMode::Absent, 0}, {standin::DevmgrMode::NoEntry, 1}};
    AddAdapter();
    Enumerate();
    for (const Case& c : cases) {
        standin::machine().devmgr = c.mode;
        standin::machine().counters.moduleFrees = 0;
        EXPECT_EQ(ShowNICPropDialog(nullptr, 0), NIC_ERR_PROP_DIALOG);
        EXPECT_EQ(standin::machine().counters.moduleFrees, c.frees);
    }
    EXPECT_TRUE(Calls().propertySheets.empty());
}

TEST_F(DeviceActionsTest, PropertySheetRefusesBadIndexesAndUnsafeIdsWithoutLoading) {
    EXPECT_EQ(ShowNICPropDialog(nullptr, 0), NIC_ERR_INDEX) << "before any enumeration";
    auto adapter = AddAdapter();
    Enumerate();
    EXPECT_EQ(ShowNICPropDialog(nullptr, 1), NIC_ERR_INDEX);
    EXPECT_EQ(ShowNICPropDialog(nullptr, UINT_MAX), NIC_ERR_INDEX);
    // The id goes unquoted into the command line, where a blank, tab or line break could end it
    // early and turn the rest into arguments, such as /enable here; a quote could change how it is
    // split.
    for (const char* id : {"PCI\\VEN_1 /enable", "PCI\\\"x\"", "PCI\\a\tb", "PCI\\a\nb"}) {
        standin::SetString(adapter.classKey, "DeviceInstanceID", id);
        Enumerate();
        EXPECT_EQ(ShowNICPropDialog(nullptr, 0), NIC_ERR_PROP_DIALOG) << id;
    }
    // The calls were not cleared in this test, so this covers the bad indexes as well as the ids.
    EXPECT_TRUE(Calls().loadLibrary.empty());
}

// A missing value reads as an empty id, which passes the check that refuses blanks and quotes; the
// command line then ends at its own blank.
TEST_F(DeviceActionsTest, EmptyDeviceIdStillOpensTheSheet) {
    auto adapter = AddAdapter();
    standin::DeleteValue(adapter.classKey, "DeviceInstanceID");
    Enumerate();
    EXPECT_EQ(ShowNICPropDialog(nullptr, 0), NIC_SUCCESS);
    ASSERT_EQ(Calls().propertySheets.size(), 1u);
    EXPECT_EQ(Calls().propertySheets[0].commandLine, "/DeviceID ");
}

TEST_F(DeviceActionsTest, EngineCreationFailure) {
    // With every allocation failing no engine can be made. The calls that need one report memory,
    // not the index error of an engine without a list, while ShowIPv4PropDialog succeeds without
    // it.
    standin::machine().faults.failAllocation = [](std::size_t) { return true; };
    EXPECT_EQ(ResetNIC(0), NIC_ERR_NO_MEMORY);
    EXPECT_EQ(ShowNICPropDialog(nullptr, 0), NIC_ERR_NO_MEMORY);
    EXPECT_EQ(ShowIPv4PropDialog(), NIC_SUCCESS);
    EXPECT_EQ(g_pNICConfiguration, nullptr);
    EXPECT_TRUE(Calls().loadLibrary.empty());
}

}  // namespace
}  // namespace velkor::test
