// velkorctl.exe's text in a Windows console and in a pipe, checked from the
// console's side: this program runs in a console (under Wine: started on a
// pseudo-terminal, where Wine's conhost keeps a real screen buffer), starts
// the velkorctl.exe beside it there, and reads back what the console holds;
// then starts it again with pipes and compares the bytes. The text beyond
// ASCII is an adapter pattern that velkorctl quotes back in its error: the
// em dash, the ellipsis and U+1F50C, which UTF-16 writes as a surrogate
// pair (argv carries it as UTF-8: the manifest makes that the code page).
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

namespace {

const std::wstring kPattern = L"x\u2014\u2026\U0001F50C";
const std::string kPatternUtf8 = "x\xE2\x80\x94\xE2\x80\xA6\xF0\x9F\x94\x8C";

std::wstring Velkorctl() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"velkorctl.exe";
}

struct Outcome {
    DWORD status = 0;
    std::string out, err;
};

// Starts velkorctl with arguments; with pipes for standard output and
// error, or else in this program's console.
Outcome Start(const std::wstring& arguments, bool pipes) {
    std::wstring command = L"\"" + Velkorctl() + L"\" " + arguments;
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
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, pipes, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start velkorctl.exe: error " << GetLastError();
        return run;
    }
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
    return run;
}

// The console's screen from its top down to the cursor's line, cell by
// cell, after velkorctl ran on a cleared screen.
std::wstring InConsole(const std::wstring& arguments, DWORD& status) {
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
    status = Start(arguments, false).status;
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
