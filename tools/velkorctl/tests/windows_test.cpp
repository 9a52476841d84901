// velkorctl.exe as Windows sees it: its version block and manifest, and its
// text in a console and in a pipe. The text is checked from the console's
// side: this program runs in a console (under Wine: started on a
// pseudo-terminal, where Wine's conhost keeps a real screen buffer), starts
// velkorctl.exe there, and reads back what the console holds; then starts it
// again with pipes and compares the bytes. The text beyond ASCII is an
// adapter's description (from the test-only iphlpapi.dll, see
// fake_adapter.h), cut with the ellipsis and with the em dash for values not
// offered, and an adapter pattern that velkorctl quotes back in its error
// (argv carries it as UTF-8: the manifest makes that the code page). Both
// hold U+1F50C, which UTF-16 writes as a surrogate pair.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "fake_adapter.h"

namespace {

const std::wstring kPattern = L"x\u2014\u2026\U0001F50C";
const std::string kPatternUtf8 = "x\xE2\x80\x94\xE2\x80\xA6\xF0\x9F\x94\x8C";

// A file beside this program: velkorctl.exe and the Velkor.dll it loads.
std::wstring Beside(const wchar_t* name) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

std::wstring Velkorctl() { return Beside(L"velkorctl.exe"); }

struct Version {
    DWORD ms = 0, ls = 0;
    std::wstring description, fileVersion, language;
};

Version VersionOf(const std::wstring& file) {
    Version version;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) {
        ADD_FAILURE() << "no version block in " << testing::PrintToString(file);
        return version;
    }
    std::vector<BYTE> block(size);
    EXPECT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        version.ms = static_cast<VS_FIXEDFILEINFO*>(value)->dwFileVersionMS;
        version.ls = static_cast<VS_FIXEDFILEINFO*>(value)->dwFileVersionLS;
    }
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        const auto* pair = static_cast<const WORD*>(value);
        wchar_t language[9];
        swprintf(language, 9, L"%04x%04x", pair[0], pair[1]);
        version.language = language;
        for (auto [name, into] : {std::pair{L"FileDescription", &version.description},
                                  std::pair{L"FileVersion", &version.fileVersion}}) {
            const std::wstring query = L"\\StringFileInfo\\" + version.language + L"\\" + name;
            if (VerQueryValueW(block.data(), query.c_str(), &value, &length) && length > 0)
                *into = static_cast<const wchar_t*>(value);
        }
    }
    return version;
}

TEST(Identity, VersionOfTheModuleWithADescriptionOfItsOwn) {
    const Version tool = VersionOf(Velkorctl());
    const Version module = VersionOf(Beside(L"Velkor.dll"));
    EXPECT_EQ(tool.ms, module.ms);
    EXPECT_EQ(tool.ls, module.ls);
    EXPECT_EQ(tool.fileVersion, module.fileVersion);
    EXPECT_EQ(tool.language, L"040904b0");
    EXPECT_EQ(tool.description, L"Velkor command-line tool");
    EXPECT_NE(tool.description, module.description);
}

TEST(Identity, Manifest) {
    const HMODULE file =
        LoadLibraryExW(Velkorctl().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(file, nullptr);
    // 1: the manifest the loader reads when the program starts.
    const HRSRC found = FindResourceW(file, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const auto* data = static_cast<const char*>(LockResource(LoadResource(file, found)));
    const std::string manifest(data, SizeofResource(file, found));
    FreeLibrary(file);
    for (const char* part : {"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
                             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
                             "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>",
                             "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>",
                             "processorArchitecture=\"amd64\""})
        EXPECT_NE(manifest.find(part), std::string::npos) << part << " is not in\n" << manifest;
}

constexpr char kNetClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr char kFakeDevices[] = "Software\\VelkorFakeDevices";

bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

void SetValue(const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS) << path;
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS) << name;
    RegCloseKey(key);
}
void SetString(const std::string& path, const char* name, const std::string& text) {
    SetValue(path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}
void SetDword(const std::string& path, const char* name, DWORD value) {
    SetValue(path, name, REG_DWORD, &value, sizeof value);
}

// Three keywords of the adapter's driver key, as a driver describes them in
// Ndi\Params (a choice, a number the driver writes in hexadecimal, a text),
// with their current values: relative key, value name, text.
struct Keyword {
    const char* key;
    const char* name;
    const char* text;
};
const Keyword kKeywords[] = {
    {"", "*FlowControl", "3"},
    {"", "ITR", "81A0"},
    {"", "NetworkAddress", "02E04C36A1B2"},
    {"Ndi\\Params\\*FlowControl", "default", "3"},
    {"Ndi\\Params\\*FlowControl", "ParamDesc", "Flow Control"},
    {"Ndi\\Params\\*FlowControl", "type", "enum"},
    {"Ndi\\Params\\*FlowControl\\enum", "0", "Disabled"},
    {"Ndi\\Params\\*FlowControl\\enum", "1", "Tx Enabled"},
    {"Ndi\\Params\\*FlowControl\\enum", "2", "Rx Enabled"},
    {"Ndi\\Params\\*FlowControl\\enum", "3", "Rx & Tx Enabled"},
    {"Ndi\\Params\\ITR", "base", "16"},
    {"Ndi\\Params\\ITR", "max", "FFFF"},
    {"Ndi\\Params\\ITR", "min", "10"},
    {"Ndi\\Params\\ITR", "ParamDesc", "Interrupt Throttle Rate"},
    {"Ndi\\Params\\ITR", "step", "10"},
    {"Ndi\\Params\\ITR", "type", "dword"},
    {"Ndi\\Params\\NetworkAddress", "LimitText", "12"},
    {"Ndi\\Params\\NetworkAddress", "Optional", "1"},
    {"Ndi\\Params\\NetworkAddress", "ParamDesc", "Locally Administered Address"},
    {"Ndi\\Params\\NetworkAddress", "type", "edit"},
    {"Ndi\\Params\\NetworkAddress", "UpperCase", "1"},
};

// The test-only iphlpapi.dll's adapter, as the test-only setupapi.dll lists
// it to the process given (its devices live under that process's key) and
// as its class key describes it; removed again, with the parents made for it.
class FakeAdapter {
public:
    explicit FakeAdapter(DWORD process)
        : classExisted_(KeyExists(kNetClassKey)),
          devices_(std::string(kFakeDevices) + "\\" + std::to_string(process)),
          driver_("{4d36e972-e325-11ce-bfc1-08002be10318}\\VelkorConsole-" + std::to_string(process)) {
        const std::string device = devices_ + "\\0";
        SetString(device, "Enumerator", "PCI");
        SetString(device, "Driver", driver_);
        SetDword(device, "Status", 0x0000000A);  // DN_DRIVER_LOADED | DN_STARTED
        SetDword(device, "Problem", 0);
        SetDword(device, "CMResult", 0);
        SetString(ClassKey(), "DeviceInstanceID", "PCI\\VEN_8086&DEV_10D3&SUBSYS_00008086&REV_00\\3&11583659&0&C8");
        SetString(ClassKey(), "NetCfgInstanceId", velkorctl_fake::kInterface);
        for (const Keyword& keyword : kKeywords)
            SetString(ClassKey() + (*keyword.key == '\0' ? "" : "\\" + std::string(keyword.key)), keyword.name,
                      keyword.text);
    }
    // What the driver key holds under keyword, as the driver reads it: a
    // REG_SZ text; "(none)" where there is no such value.
    std::string Stored(const char* keyword) const {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ClassKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
        char text[256] = {};
        DWORD type = 0, size = sizeof text - 1;
        const LSTATUS result = RegQueryValueExA(key, keyword, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS) return "(none)";
        return type == REG_SZ ? std::string(text) : "(not REG_SZ)";
    }
    ~FakeAdapter() {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, ClassKey().c_str());
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, devices_.c_str());
        // Each only when empty: another test's keys may be there.
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kFakeDevices, KEY_WOW64_64KEY, 0);
        if (!classExisted_) RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kNetClassKey, KEY_WOW64_64KEY, 0);
        EXPECT_FALSE(KeyExists(ClassKey()));
        EXPECT_EQ(KeyExists(kNetClassKey), classExisted_);
    }
    FakeAdapter(const FakeAdapter&) = delete;
    FakeAdapter& operator=(const FakeAdapter&) = delete;

private:
    std::string ClassKey() const { return "SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver_; }

    bool classExisted_;
    std::string devices_, driver_;
};

// Which velkorctl.exe: the one beside this program on Wine's own DLLs, or its
// copy beside the test-only ones, which list the one adapter of FakeAdapter.
enum class Machine { Wine, FakeAdapter };

struct Outcome {
    DWORD status = 0;
    std::string out, err;
    std::map<std::string, std::string> stored;  // the keywords asked for, as the driver key then held them
};

// Starts velkorctl with arguments; with pipes for standard output and
// error, or else in this program's console. The keywords named in
// readBack are read from the adapter's driver key after velkorctl ended.
Outcome Start(const std::wstring& arguments, bool pipes, Machine machine = Machine::Wine,
              const std::vector<const char*>& readBack = {}) {
    const std::wstring program = machine == Machine::Wine ? Velkorctl() : Beside(L"fakes\\velkorctl_fakes.exe");
    std::wstring command = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (pipes) {
        EXPECT_TRUE(CreatePipe(&outRead, &outWrite, &inherit, 0));
        EXPECT_TRUE(CreatePipe(&errRead, &errWrite, &inherit, 0));
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
    }
    PROCESS_INFORMATION process{};
    Outcome run;
    // Suspended until its adapter is there, which is keyed by its process ID.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, pipes, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start " << testing::PrintToString(program) << ": error " << GetLastError();
        return run;
    }
    std::optional<FakeAdapter> adapter;
    if (machine == Machine::FakeAdapter) adapter.emplace(process.dwProcessId);
    ResumeThread(process.hThread);
    if (pipes) {
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        // Small outputs: one pipe drained after the other cannot fill either.
        for (auto [from, into] : {std::pair{outRead, &run.out}, std::pair{errRead, &run.err}}) {
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into->append(buffer, got);
            CloseHandle(from);
        }
    }
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (adapter)
        for (const char* keyword : readBack) run.stored[keyword] = adapter->Stored(keyword);
    return run;
}

// The console's screen from its top down to the cursor's line, cell by
// cell, after velkorctl ran on a cleared screen.
std::wstring InConsole(const std::wstring& arguments, DWORD& status, Machine machine = Machine::Wine) {
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console, &info)) {
        ADD_FAILURE() << "standard output is no console (error " << GetLastError()
                      << "); run this program in one, under Wine on a pseudo-terminal";
        return {};
    }
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(console, L' ', cells, COORD{0, 0}, &done);
    SetConsoleCursorPosition(console, COORD{0, 0});
    status = Start(arguments, false, machine).status;
    GetConsoleScreenBufferInfo(console, &info);
    const DWORD used = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwCursorPosition.Y + 1);
    std::wstring screen(used, L'\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadConsoleOutputCharacterW(console, screen.data(), used, COORD{0, 0}, &read));
    screen.resize(read);
    // Written afresh for the next run and for GoogleTest's own report.
    FillConsoleOutputCharacterW(console, L' ', cells, COORD{0, 0}, &done);
    SetConsoleCursorPosition(console, COORD{0, 0});
    return screen;
}

TEST(Console, TextBeyondAsciiIsWholeOnTheScreen) {
    DWORD status = 0;
    const std::wstring screen = InConsole(L"show \"" + kPattern + L"\"", status);
    EXPECT_NE(status, 0u);
    const std::wstring said = L"velkorctl: no adapter matches \"" + kPattern + L"\"";
    EXPECT_NE(screen.find(said), std::wstring::npos) << "the console shows: " << testing::PrintToString(screen);
    // What UTF-8 bytes read as Windows-1252 would show, or a lost character.
    EXPECT_EQ(screen.find_first_of(L"\u00E2\u00F0\uFFFD?"), std::wstring::npos) << testing::PrintToString(screen);
}

TEST(Console, StandardOutputReachesTheScreen) {
    DWORD status = 0;
    const std::wstring screen = InConsole(L"list", status);
    EXPECT_EQ(status, 0u);
    EXPECT_NE(screen.find(L"No wired adapters found."), std::wstring::npos) << testing::PrintToString(screen);
}

TEST(Pipe, TextBeyondAsciiIsTheUtf8Bytes) {
    const Outcome run = Start(L"show \"" + kPattern + L"\"", true);
    EXPECT_NE(run.status, 0u);
    EXPECT_EQ(run.out, "");
    const std::string said = "velkorctl: no adapter matches \"" + kPatternUtf8 + "\"\r\n";
    EXPECT_EQ(run.err.substr(0, said.size()), said);
    EXPECT_EQ(Start(L"list", true).out, "No wired adapters found.\r\n");
}

}  // namespace

namespace {

std::string Utf8(std::wstring_view text) {
    std::string bytes(text.size() * 3, '\0');
    bytes.resize(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                                     static_cast<int>(bytes.size()), nullptr, nullptr));
    return bytes;
}

const std::wstring kDescription = velkorctl_fake::kDescription;
const std::string kConnection = Utf8(velkorctl_fake::kConnection);

TEST(Adapter, DescriptionWholeInTheConsole) {
    DWORD status = 0;
    const std::wstring shown = InConsole(L"show 0", status, Machine::FakeAdapter);
    EXPECT_EQ(status, 0u);
    // A line longer than the console continues on the next row, so the
    // cells read on as the text does.
    EXPECT_NE(shown.find(L"Adapter 0: " + kDescription), std::wstring::npos) << testing::PrintToString(shown);
    const std::wstring listed = InConsole(L"list", status, Machine::FakeAdapter);
    EXPECT_EQ(status, 0u);
    // Cut to the console's width, ending in the ellipsis: the description
    // first, as far as its header's width.
    const std::wstring head = kDescription.substr(0, std::wstring(L"Description").size() - 1);
    const std::size_t at = listed.find(head + L"\u2026");
    ASSERT_NE(at, std::wstring::npos) << testing::PrintToString(listed);
    EXPECT_EQ(listed.find(kDescription), std::wstring::npos) << testing::PrintToString(listed);
    EXPECT_EQ(listed.find_first_of(L"\u00E2\u00F0\uFFFD?"), std::wstring::npos) << testing::PrintToString(listed);
}

TEST(Adapter, DescriptionByteForByteInAPipe) {
    const Outcome shown = Start(L"show 0", true, Machine::FakeAdapter);
    EXPECT_EQ(shown.status, 0u) << shown.err;
    EXPECT_NE(shown.out.find("Adapter 0: " + Utf8(kDescription) + "\r\n"), std::string::npos) << shown.out;
    // Into a pipe nothing is cut.
    const Outcome listed = Start(L"list", true, Machine::FakeAdapter);
    EXPECT_EQ(listed.status, 0u) << listed.err;
    EXPECT_NE(listed.out.find(Utf8(kDescription)), std::string::npos) << listed.out;
}

// The adapter by its connection's name, as Windows' own commands take -Name:
// in the table, in JSON, and by a pattern, which names alone match.
TEST(Adapter, NamedByItsConnection) {
    const Outcome listed = Start(L"list", true, Machine::FakeAdapter);
    EXPECT_EQ(listed.status, 0u) << listed.err;
    const std::size_t header = listed.out.find("Name");
    ASSERT_NE(header, std::string::npos) << listed.out;
    const std::size_t row = listed.out.find("\r\n0  ");
    ASSERT_NE(row, std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.compare(row + 2 + header, kConnection.size(), kConnection), 0) << listed.out;
    const Outcome json = Start(L"-j list", true, Machine::FakeAdapter);
    EXPECT_NE(json.out.find("\"name\":\"" + kConnection + "\""), std::string::npos) << json.out;
    const Outcome byName = Start(L"-j show \"kamera*2\"", true, Machine::FakeAdapter);
    EXPECT_EQ(byName.status, 0u) << byName.err;
    EXPECT_NE(byName.out.find(velkorctl_fake::kInterface), std::string::npos) << byName.out;
    const Outcome exact = Start(L"-j show \"" + std::wstring(velkorctl_fake::kConnection) + L"\"", true,
                                Machine::FakeAdapter);
    EXPECT_EQ(exact.status, 0u) << exact.err;
}

// A pattern of the description chooses nothing, and says how to; with
// --description it chooses the adapter.
TEST(Adapter, ByDescriptionOnRequest) {
    const Outcome bare = Start(L"-j list \"*test*\"", true, Machine::FakeAdapter);
    EXPECT_EQ(bare.status, 3u);
    EXPECT_EQ(bare.out, "");
    EXPECT_NE(bare.err.find("no adapter's name matches \"*test*\"; 1 adapter's description matches it"),
              std::string::npos) << bare.err;
    EXPECT_NE(bare.err.find("--description"), std::string::npos) << bare.err;
    const Outcome described = Start(L"-j list --description \"*test*\"", true, Machine::FakeAdapter);
    EXPECT_EQ(described.status, 0u) << described.err;
    EXPECT_NE(described.out.find(velkorctl_fake::kInterface), std::string::npos) << described.out;
}

}  // namespace

namespace {

// Every keyword of the driver key through VelkorProperties.dll, as
// velkorctl.exe shows, gets and sets them: by keyword or display name, a
// value by its number or its text, in the driver's base; what it wrote read
// back with RegQueryValueExA.
TEST(Properties, ShownWithWhatEachTakes) {
    const Outcome shown = Start(L"show 0", true, Machine::FakeAdapter);
    ASSERT_EQ(shown.status, 0u) << shown.err;
    for (const char* words : {"*FlowControl    Flow Control                  3 (Rx & Tx Enabled)",
                              "0 (Disabled), 1 (Tx Enabled), 2 (Rx Enabled), 3 (Rx & Tx Enabled); default 3",
                              "ITR             Interrupt Throttle Rate       81A0", "10 to FFFF, step 10 (hexadecimal)",
                              "up to 12 characters, stored in capitals"})
        EXPECT_NE(shown.out.find(words), std::string::npos) << words << " is not in\n" << shown.out;
    const Outcome got = Start(L"get 0 \"flow control\" ITR", true, Machine::FakeAdapter);
    EXPECT_EQ(got.status, 0u) << got.err;
    EXPECT_EQ(got.out, "3\r\n81A0\r\n");
}

TEST(Properties, SetByKeywordOrDisplayNameAndValueByNumberOrText) {
    const Outcome set = Start(L"set 0 \"Flow Control\" \"Rx Enabled\" ITR 0x1F0 NetworkAddress 02aabbccddef -j", true,
                              Machine::FakeAdapter, {"*FlowControl", "ITR", "NetworkAddress"});
    EXPECT_EQ(set.status, 0u) << set.err;
    EXPECT_NE(set.out.find("\"property\":\"Flow Control\",\"asked\":\"Rx Enabled\",\"before\":\"3\",\"after\":\"2\","
                           "\"changed\":true"),
              std::string::npos)
        << set.out;
    EXPECT_EQ(set.stored, (std::map<std::string, std::string>{
                              {"*FlowControl", "2"}, {"ITR", "1F0"}, {"NetworkAddress", "02AABBCCDDEF"}}));
    // Checked before anything is written: one value out of range writes none.
    const Outcome refused = Start(L"set 0 *FlowControl 0 ITR 5", true, Machine::FakeAdapter, {"*FlowControl", "ITR"});
    EXPECT_EQ(refused.status, 4u) << refused.err;
    EXPECT_NE(refused.err.find("10 to FFFF, step 10 (hexadecimal); you asked for 5."), std::string::npos) << refused.err;
    EXPECT_EQ(refused.stored, (std::map<std::string, std::string>{{"*FlowControl", "3"}, {"ITR", "81A0"}}));
    // An optional keyword without a default goes, as the system's own reset
    // of an advanced property does.
    const Outcome reset = Start(L"set 0 NetworkAddress default", true, Machine::FakeAdapter, {"NetworkAddress"});
    EXPECT_EQ(reset.status, 0u) << reset.err;
    EXPECT_EQ(reset.stored.at("NetworkAddress"), "(none)");
}

}  // namespace
